// Data built-ins of the application language: MEMOSUM adds amounts up in the lines of a text
// variable, SEPASEEK looks up the pieces of a key list, PEEK and POKE read and write the
// program's own byte area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// PEEK and POKE reach a private zeroed area of this many bytes (segments 0 to 15 of 65536
// bytes), made at the first POKE; an address outside it reads 0 and is never written.
constexpr size_t PEEKAREASIZE = size_t(16) * 65536;

// Binds MEMOSUM, SEPASEEK, PEEK and POKE to their rows.
void databiinstall();
// Tests: the byte area back to none.
void peekareareset();
