// The shared file opener (share mode carried in the flags word), the raw writer, and the
// mapping of a failed file call's error to a program message.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int FILENAMEMAX = 500;   // the opener's name buffer, NUL included

// Flag words in use: 0x8042 read-write deny none, 0x8040 read-only deny none, 0x8010 read-only
// deny all; tables 0x8002 with 0x10 or 0x40.
enum : int {
  FO_RDONLY = 0,
  FO_RDWR = 2,
  FO_DENYALL = 0x10,
  FO_DENYWRITE = 0x20,
  FO_DENYNONE = 0x40,
  FO_BINARY = 0x8000,
};

// Opens an existing file: the first of 0x10, 0x20, 0x40 set in flags is the sharing mode, the
// rest the open mode. The handle, or -1 with errno set (ENAMETOOLONG for a name of
// FILENAMEMAX characters or more).
int fileopen(const char* name, int flags);
// Writes n bytes at the handle's position: the count written, or -1.
int64_t filewrite(int h, const void* bytes, size_t n);

// Message number of an errno value: 71 missing, 77 busy, 74 refused, 76 no room,
// 73 too many open files, 78 anything else.
int fileerrornum(int err);
// Reports the failed file call in errno with the file name (errorreport), or, while the quiet
// cell is set, only stores the number there. Returns the message number.
int fileerror(const char* name);

// The quiet file-error cell: non-zero keeps fileerror silent; it then holds the last number.
int fileerrorquiet();
void fileerrorquietset(int v);
