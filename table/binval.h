// Binary values ("B" fields) in ".DBX" memo files: storing from memory and from files,
// reading back, writing to files, copying between memo files, and the compressed form of
// values stored from large files.
//
// A binary value at block a of a ".DBX" file (byte a * B): a 4-byte length L (little-endian,
// above 0), then the L data bytes, in (L + 3) / B + 1 consecutive blocks of one group. A value
// stored from a file of BINPACKMIN bytes or more holds the compressed form:
//   0  4  "LZSS"
//   4  4  uncompressed length N (little-endian)
//   8  .  the LZSS bit stream (core/lzss.h)
// and any value whose data starts with "LZSS" (and holds the length word) is expanded when it
// is read into memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "table/dbfrec.h"
#include "table/memo.h"
#include "table/workarea.h"

constexpr int64_t BINPACKMIN = 10000;   // files of this size or more are stored compressed
constexpr int BINPIECE = 65500;         // bytes moved between a file and a memo file at a time

// A block of value memory handed between the table layer, pictures and the clipboard: a
// zero-filled heap block and its size. Taking one may fail (null) instead of ending the
// program, so that a large file is refused with a status.
struct GBLOCK {
  uint8_t* bytes = nullptr;
  size_t size = 0;
};
GBLOCK* gblocknew(size_t n);   // zero-filled; null when the memory cannot be had
void gblockfree(GBLOCK* g);    // null accepted

// ---- binary fields of the current record (i 0-based). Each reads the current record first
// and refuses a field that is not "B" with message 145 and the field's name; a store into a
// table that may not be written is message 126 with the record number. 0 or the error.

int dbfbinimport(WORKAREA* w, int i, const char* file);
int dbfbinexport(WORKAREA* w, int i, const char* file);   // nothing for a field without a value
int dbfbinput(WORKAREA* w, int i, const void* bytes, int64_t n);
// The memo file handle, the data's offset and length (0 for a field without a value).
int dbfbinlocate(WORKAREA* w, int i, int* handle, int64_t* offset, int64_t* length);
int64_t dbfbinsize(WORKAREA* w, int i);                   // L, 0 without a value

// ---- memo-file level (".DBX" only; a ".DBT"-style file is message 132)

// Stores the file's bytes as a new value and sets the 10-character reference; the old value
// waits on the pending list (memo.h); an empty file blanks the reference. 0 or the error.
int memoimportfile(MEMOFILE* m, char* ref, const char* file);
// Stores n bytes as a new value and sets the reference, the old value on the pending list;
// n <= 0 does nothing. The caller's buffer is only read. 0 or the error.
int memoputbuffer(MEMOFILE* m, char* ref, const void* bytes, int64_t n);
// Creates the file and copies the value at block a into it. 0 or the error.
int memoexportfile(MEMOFILE* m, uint32_t a, const char* file);
// The handle, data offset and length of the value at block a (length 0 after an error).
int memovaluepos(MEMOFILE* m, uint32_t a, int* handle, int64_t* offset, int64_t* length);
// The length word of the value at block a into *out: 0, or 139 (unreadable, not positive, or
// running past its group or the end of the file) or 132 (not a ".DBX" file).
int memovaluelen(MEMOFILE* m, uint32_t a, int64_t* out);
// Copies the value of srcref from m into target t and sets dstref (a blank source blanks it).
// Within one file (t == m) the value moves to free blocks below it, the old blocks going on the
// pending list, and it stays where it is when there are none. buf carries the bytes. 0 or the error.
int memocopyvalue(MEMOFILE* m, MEMOFILE* t, char* dstref, const char* srcref, MEMOBUF* buf);
// A second copy of the value of ref in new blocks of the same file (a duplicated record); ref
// is set to it, or blanked when it cannot be made. 0 or the error.
int memodupvalue(MEMOFILE* m, char* ref, MEMOBUF* buf);

// ---- fields by reference ("NAME", "A->NAME", "ALIAS->NAME"), current record of that area.
// A bad reference sets lasterror to 135 or 137 and reports it with the reference.

void fieldimport(const char* ref, const char* file);
void fieldexport(const char* ref, const char* file);
int fieldputbin(const char* ref, const void* bytes, int64_t n);
int fieldgetbin(const char* ref, int* handle, int64_t* offset, int64_t* length);

// Stores the file as the field's value (BINREAD), compressed from BINPACKMIN bytes on:
// 0 stored; 1 the file cannot be opened; 2 it is empty; 3 no memory for it; 5 it could be
// read only partly; 6 storing failed; 7 no memory for the compressed form; 9 storing the
// compressed form failed. (4 and 8, memory that cannot be locked, do not arise here.) A file
// that cannot be opened or read is reported (filefailed), as storing reports its own failures.
int binstorefile(const char* ref, const char* file);
// The field's value, expanded, in a new block; *n its length. Null when the field has no value
// or anything fails (a damaged compressed form is message 139).
GBLOCK* binloadvalue(const char* ref, int64_t* n);
// Writes the expanded value into a new file (BINWRITE): false when the file cannot be created
// or the write is short, both reported (filefailed), and a file written short is removed; true
// otherwise (nothing is written for a field without a value).
bool binsavefile(const char* ref, const char* file);

// ---- BTYPE values and binary fields

// The field's stored bytes (not expanded) into b, replacing its data; no value leaves b empty.
// 0, or 139 ("BTYPE") when they cannot be read, 106 ("_BTYPE") when they exceed BTYPEMAX.
int btypeload(BTYPE& b, const char* ref);
// Stores b as the field's value; an empty value stores nothing. 0 or the error.
int btypestore(const BTYPE& b, const char* ref);
