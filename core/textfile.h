// Whole text files in the system's form: Big5 lines ending in CR LF or LF, one 0x1A at the
// end of the file; readers stop at the first 0x1A. Whole-file reads hold at most 65530 bytes.
#pragma once
#include <cstdint>
#include <string>

#include "langcore/coreset.h"
#include "core/ctype.h"

constexpr int64_t TEXTFILEMAX = 65530;   // longest file filereadtext reads
// Appenders on every station hold an exclusive lock on this byte while they append.
constexpr int64_t TEXTAPPENDLOCK = 0x7FFFFFF0;

// Reads one line from the handle's position into buf (at most length - 1 bytes, then a NUL;
// the CR before a LF is dropped). A line ends at a LF, at the 0x1A that ends the text, or at
// the end of the bytes read; a buffer that begins with the form-feed code is a line of that
// one byte.
// Answers the bytes the line took (its break included) and leaves the position behind them;
// 0 at the 0x1A or the end of the file.
int filereadline(char* buf, int length, int h, const CORESET& set = coreset);

// The whole file up to its first 0x1A: its length, or -1 after the failure is reported
// (fileerror; message 106 for a file longer than TEXTFILEMAX). out is empty on failure.
int64_t filereadtext(const char* name, CTYPE& out);
// Creates or truncates the file with the text and one 0x1A: 0, or -1 after fileerror.
int filewritetext(const char* name, const char* text);
// Replaces the file by the bytes as they are: written to a new file beside it (keeping the old
// one's permission), on disk before it takes the old one's name, so that a failed write leaves
// the old file whole. 0, or -1 after fileerror.
int filereplacebytes(const char* name, const std::string& bytes);
// Appends the text as a new record (below the last one, CR LF between), then one 0x1A,
// holding an exclusive lock on the file meanwhile: 0, or -1 after fileerror. A log named
// ERROR.LOG that cannot be created ends the program (textfilefatal).
int fileappendtext(const char* name, const char* text);
// Clears the read-only attribute, then creates or truncates the file for reading and writing:
// the handle, or -1 with errno set. The permission is the C run-time's creation mode; files are
// always created readable and writable here.
int filecreate(const char* name, int permission = 0);

// Ends the program after a text file that must exist could not be created: through the hook
// the program's exit installs, else by showing the text and exiting with code 1.
[[noreturn]] void textfilefatal(const char* text);
using TEXTFATALHOOK = void (*)(const char* text);   // must not return
TEXTFATALHOOK textfilefatalhook(TEXTFATALHOOK hook);   // installs, returns the previous one
