// System file names to Linux paths: the one rule of both runtimes (KESTRA's file layer and the
// script engine's file built-ins), with DOS wildcards and file lists.
//
// A name keeps the system's form: "\" or "/" separators, an optional drive "X:" that maps to
// $KSTDRIVE_X, Big5 bytes. Each component is looked up as given (Big5 converted to UTF-8 first,
// then the bytes unchanged); when missing, the directory is scanned for a name equal but for
// ASCII case (both bytes of a Big5 character compare exactly: the second may be a letter). A
// component not found is kept as given, so new files take the name the system gave them, and
// the components after it are not looked up.
//
// Libc only (conversions through its iconv), no state of its own: any thread may call it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Linux path for a system name; empty when the name uses an unmapped drive.
std::string syspath(const char* name);
// The entry of the Linux directory dir (empty: the current one) for one component in the system's
// form: as given, else equal but for ASCII case; empty when there is none.
std::string sysentry(const std::string& dir, std::string_view comp);
// Directory of a drive letter (either case): $KSTDRIVE_X; empty when unmapped or no letter.
std::string sysdrivedir(char drive);
// Position after the directory part of a pattern: its last "\", "/" or ":"; 0 when none.
size_t sysdirpartend(std::string_view name);

// DOS wildcards: "?" one character, "*" any run, letters in either case, Big5 characters whole;
// "X.*" also matches "X" without a dot, so "*.*" matches every name.
bool syswildmatch(const char* pattern, const char* name);

struct SYSFOUND {
  std::string name;   // as on disk, UTF-8 turned back into Big5 when it converts both ways
  std::string path;   // its Linux path
  int64_t size = 0;   // bytes
  int64_t mtime = 0;  // last write, seconds since 1970
};
// The files (no directories) matching a pattern in its directory (up to its last "\", "/" or
// ":"), sorted by name with letters folded.
std::vector<SYSFOUND> sysfind(const char* pattern);
