// Heap blocks of the system's own values. The wrappers never return null: running out of
// memory reports message 70 (fatal) instead.
#pragma once
#include <cstddef>
#include <cstdint>

void* memalloc(size_t n);
void* memresize(void* p, size_t n);   // null p behaves as memalloc
void memfree(void* p);                // null accepted

uint64_t freememory();                // free physical memory estimate in bytes
unsigned freememkb();                 // freememory / 1024, at most 65535
// The estimate from a total and a load percentage: total * (100 - load) / 100 + 65536.
uint64_t freememoryof(uint64_t total, unsigned load);
