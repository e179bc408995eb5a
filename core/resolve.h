// File-name resolver: turns an application's file name into the path to use (temporary
// directory with the station code, per-file path list, data directory, second data
// directory, "@" as DBFNAME), and derives aliases and table kinds from file names.
//
// Names keep the system's form ("\" separators, "X:" drives); the platform file layer maps them
// at the file call. Directory settings end in "\" or ":" (on Linux "/" as well) or are empty;
// a directory without a closing separator is joined with "\".
#pragma once
#include <string>
#include <string_view>

#include "core/array.h"
#include "core/ctype.h"

struct RESOLVESET {
  std::string tmpdir;      // KSTTMP: every "TEMP" file
  std::string datadir;     // KSTDFT / SETDFT: tables without a path-list entry
  std::string seconddir;   // KSTSND / SETSND: where a missing file is looked for
  ARRAY pathnames;         // path list: base names (upper case, no extension) ...
  ARRAY pathdirs;          // ... and their directories, slot for slot
  std::string station = "01";   // appended to temporary file names
  std::string dbfname;     // DBFNAME: replaces "@" in names and aliases
};

extern RESOLVESET resolveset;
void resolvereset();       // back to the start-up values

// The path for a name (up to a zero byte), trimmed and upper-cased; ext is the default
// extension (null or empty: none); with create the second data directory is never taken.
// Empty for an empty name or a drive that stays not ready.
CTYPE resolvefile(std::string_view name, const char* ext, bool create);
// Whether a table or module name may name files: letters, digits and "_", 1 to 8 characters.
bool tablenameok(std::string_view name);
// The same, reporting message 332 with the name when it may not.
bool tablenamecheck(std::string_view name);
// Upper-cases ASCII letters in place, leaving the second byte of a Big5 character alone.
void upperbig5(char* s);
// The alias of a file name into out (at least 10 bytes): base name, at most 9 characters, "@"
// expanded by up to 4 characters of DBFNAME; with station, a TEMP alias loses a trailing
// station code. Returns out.
char* aliasname(char* out, const char* name, bool station);
// out = the name without its extension; 6 for a log table (extension "LBF..."), else 0.
int tablekind(CTYPE& out, const char* name);
// out = the name, with ".TXT" when its last component has no ".".
void txtname(CTYPE& out, const char* name);
// True when the file opens for reading with deny-none sharing (closed again at once).
bool fileprobe(const char* name);
// The station code read as a decimal number.
int stationnum();
