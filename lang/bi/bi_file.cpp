// File built-ins: low-level handles (FOPEN, FCLOSE, FSEEK, FREAD, FWRITE), whole text files
// (MEMOREAD, MEMOWRITE, MEMOAPPE), binary fields to and from files (BINREAD, BINWRITE), FILE
// and DELFILE.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "langcore/big5text.h"
#include "core/ctype.h"
#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textfile.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/keyword.h"
#include "platform/pfile.h"
#include "table/binval.h"

namespace {

constexpr int HANDLEMAX = 254;   // handles the language can name: 1 to 254
constexpr int64_t IOMAX = 65530;  // most bytes FREAD and FWRITE move at a time

struct FILEBISTATE {
  std::set<int> handles;   // given out by FOPEN, not yet closed
};
FILEBISTATE filebi;

// A handle argument the language may use; message 80 with the built-in's text otherwise.
bool usablehandle(int32_t h, const char* what) {
  if (h >= 1 && h <= HANDLEMAX && filebi.handles.count(h)) return true;
  errorreport(MSG_OVERLIMIT, what);
  return false;
}

}  // namespace

bool filehandleknown(int h) { return filebi.handles.count(h) != 0; }

void filehandlesreset() {
  for (int h : filebi.handles) pfclose(h);
  filebi.handles.clear();
}

// FOPEN(name): the handle of an existing file opened for reading and writing, deny none; -1
// after the file error is reported.
void bifopen() {
  const char* name;
  if (!argstr(1, name)) return;
  int h = fileopen(name, FO_BINARY | FO_RDWR | FO_DENYNONE);
  if (h >= 0 && h > HANDLEMAX) {   // a handle the language could not name again
    pfclose(h);
    h = -1;
    errno = EMFILE;
  }
  if (h < 0) {
    fileerror(name);
    resultnum(-1);
    return;
  }
  filebi.handles.insert(h);
  resultnum(h);
}

void bifclose() {
  int32_t h;
  if (!argint(1, h)) return;
  if (!usablehandle(h, "FLOSE()")) return;
  filebi.handles.erase(h);
  pfclose(h);
}

// FSEEK(handle, offset, origin 0 start, 1 current, 2 end): the new position, -1 when refused.
void bifseek() {
  int32_t h, origin;
  double off;
  if (!argint(1, h) || !argreal(2, off) || !argint(3, origin, 0)) return;
  if (!usablehandle(h, "FSEEK()")) {
    resultnum(-1);
    return;
  }
  if (origin < 0 || origin > 2) {
    errorreport(MSG_OVERLIMIT, "FSEEK()");
    resultnum(-1);
    return;
  }
  int64_t pos = pfseek(h, int64_t(std::clamp(off, -9.0e15, 9.0e15)), origin);
  resultnum(double(pos < 0 ? -1 : pos));
}

// FREAD(handle, count): count blanks overwritten by the bytes read, cut at the first zero byte;
// the empty text when nothing was read.
void bifread() {
  int32_t h;
  int64_t count;
  if (!argint(1, h) || !argsize(2, count)) return;
  if (!usablehandle(h, "FREAD()")) {
    resulttext("");
    return;
  }
  if (count > IOMAX) {
    errorreport(MSG_OVERLIMIT, "FREAD()");
    resulttext("");
    return;
  }
  if (count <= 0) {
    resulttext("");
    return;
  }
  std::string buf(size_t(count), ' ');
  int64_t n = pfread(h, buf.data(), buf.size());
  if (n <= 0) buf.clear();
  buf.resize(strnlen(buf.c_str(), buf.size()));
  resulttext(buf.c_str());
}

// FWRITE(handle, text, count): count bytes of the text (0: all of it; never more than it holds);
// the count written, -1 when the write failed.
void bifwrite() {
  int32_t h;
  const char* text;
  int64_t count;
  if (!argint(1, h) || !argstr(2, text) || !argsize(3, count, 0)) return;
  if (!usablehandle(h, "FWRITE()")) {
    resultnum(0);
    return;
  }
  if (count > IOMAX) {
    errorreport(MSG_OVERLIMIT, "FWRITE()");
    resultnum(0);
    return;
  }
  int64_t len = int64_t(std::strlen(text));
  int64_t n = count == 0 ? len : std::clamp<int64_t>(count, 0, len);
  resultnum(double(n ? filewrite(h, text, size_t(n)) : 0));
}

// FILE(name): the drive is valid and a file or directory of that name exists.
void bifile() {
  const char* name;
  if (!argstr(1, name)) return;
  bool drive = !(name[0] && name[1] == ':') || pfdriveready(name[0]);
  resultlog(*name && drive && pfexists(name));
}

// DELFILE(pattern): removes every file the pattern matches; nothing is reported.
void bidelfile() {
  const char* pattern;
  if (!argstr(1, pattern)) return;
  std::string dir = pattern;
  size_t cut = dir.find_last_of("\\/:");
  dir = cut == std::string::npos ? "" : dir.substr(0, cut + 1);
  for (const std::string& name : pffind(pattern)) pfremove((dir + name).c_str());
}

void bimemoread() {
  const char* name;
  if (!argstr(1, name)) return;
  CTYPE text = ctypeempty();
  filereadtext(name, text);
  resulttext(ctypetext(text));
  ctypefree(text);
}

void bimemowrite() {
  const char *name, *text;
  if (!argstr(1, name) || !argstr(2, text)) return;
  filewritetext(name, text);
}

void bimemoappe() {
  const char *name, *text;
  if (!argstr(1, name) || !argstr(2, text)) return;
  fileappendtext(name, text);
}

void bibinread() {
  const char *field, *file;
  if (!argstr(1, field) || !argstr(2, file)) return;
  binstorefile(big5upper(field).c_str(), file);
}

void bibinwrite() {
  const char *field, *file;
  if (!argstr(1, field) || !argstr(2, file)) return;
  binsavefile(big5upper(field).c_str(), file);
}
