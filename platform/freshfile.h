// Files made fresh, never opened through what another user planted at their names.
#pragma once
#include <string>

// A job file of the program's own (a PDF printer's): dir/prefixXXXXXXsuffix made empty
// (mode 0600) under a name no one can guess; its path, or empty with errno set. Libc only: the
// chart plug-in carries its own copy.
std::string pffreshfile(const std::string& dir, const std::string& prefix, const std::string& suffix);

// A staging file made fresh for read/write, a handle of the file layer (pfile.h): a regular
// file left there (a save cut short) that no handle has open is removed first; a link or any
// other kind of file at the name is refused as pfcreateplain refuses it (ELOOP, EISDIR, EINVAL).
int pfcreatefresh(const char* name, int share);
// pfcreateplain (deny none) for a Linux path as given (no name mapping): a plain descriptor
// that is no handle of the file layer, closed with close().
int pfcreatepathplain(const std::string& path);
