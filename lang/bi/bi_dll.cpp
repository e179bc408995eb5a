// User libraries: LOAD and RELEASE, DLLDEF binding an export to a keyword row, and CALL. The
// call itself is the shared one (langcore/dllcall, through libffi); a fault inside the called
// function is caught, shown in a box, and the call answers 0.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "langcore/big5text.h"
#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "langcore/dllcall.h"
#include "lang/bi/bi_sys.h"
#include "lang/keyword.h"
#include "platform/plib.h"
#include "platform/pwin.h"
#include "platform/syspath.h"

namespace {

const char FAULTTEXT[] = "DLL\xA8\xE7\xBC\xC6\xA9\x49\xA5\x73\xBF\xF9\xBB\x7E!";   // DLL函數呼叫錯誤!

struct USERDLL {
  std::string name;   // base name, upper case; "" when free
  void* lib = nullptr;
};

struct DLLBIND {
  void* address = nullptr;
  std::string decl;
  int entry = -1;   // the USERDLL entry the address lies in
};

struct DLLSTATE {
  USERDLL dlls[USERDLLS];
  std::vector<DLLBIND> binds = std::vector<DLLBIND>(KWROWS);
};
DLLSTATE dll;

bool sameword(const std::string& a, const std::string& b) { return big5upper(a) == big5upper(b); }

// The file name's last part (after its last ":", "\" or "/") up to its first ".".
std::string basename(const std::string& file) {
  std::string last = file.substr(sysdirpartend(file));
  return last.substr(0, last.find('.'));
}

// The export in the loaded libraries, first library that has it; its entry in *entry.
void* exportfind(const char* name, int* entry) {
  for (int i = 0; i < USERDLLS; i++) {
    if (!dll.dlls[i].lib) continue;
    if (void* a = plibsym(dll.dlls[i].lib, name)) {
      *entry = i;
      return a;
    }
  }
  return nullptr;
}

std::string rowname(int row) {
  std::string s = keywordname(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The call of address under the declaration with the call's arguments from argument `first` on
// (past the call's arguments: 0 or a null pointer).
void callexport(void* address, const std::string& decl, uint32_t first) {
  DLLVALUE values[DLLARGSMAX];
  for (int i = 0; i < DLLARGSMAX; i++) {
    uint32_t a = first + uint32_t(i);
    char t = argtype(a);
    values[i].ptr = t == 'C' || t == 'P' ? argtext(a) : nullptr;
    values[i].text = t == 'C';
    values[i].word = t == 'N' ? numtoint(argnum(a)) : 0;
  }
  DLLRESULT r = dllinvoke(address, decl, values, DLLARGSMAX, DLLLETTERS::any, BITEXTMAX);
  if (r.faulted || r.overran) pui().msgbox(FAULTTEXT);
  char kind = decl.size() > 1 ? decl[1] : 0;
  if (kind == '*') resulttext(r.text.c_str());
  else resultnum(r.number);
}

}  // namespace

std::string userdllname(int i) { return i >= 0 && i < USERDLLS ? dll.dlls[i].name : ""; }

void dllreset() {
  for (USERDLL& d : dll.dlls) {
    if (d.lib) plibclose(d.lib);
    d = {};
  }
  dll.binds.assign(KWROWS, {});
}

// LOAD(file): "NAME" and "NAME.DLL" load the library of that name, a name with a folder the
// file there (its case kept); the base name is entered upper-cased.
void biload() {
  const char* arg;
  if (!argstr(1, arg)) return;
  std::string file = arg;
  size_t last = sysdirpartend(file);
  if (last == 0) file = big5upper(file);   // a bare name in any case: the library folders'
  if (file.find('.', last) == std::string::npos) file += ".DLL";
  void* lib = plibopenfile(file.c_str());
  if (!lib) {
    errno = ENOENT;
    fileerror(file.c_str());
    return;
  }
  std::string base = big5upper(basename(file));
  for (USERDLL& d : dll.dlls) {
    if (d.lib && sameword(d.name, base)) {
      plibclose(lib);   // loaded once: RELEASE frees it for good
      return;
    }
  }
  for (USERDLL& d : dll.dlls) {
    if (!d.lib) {
      d.name = base;
      d.lib = lib;
      return;
    }
  }
  errorreport(MSG_OVERLIMIT, "LOAD");
}

// RELEASE(base name): frees the library; the rows bound to it lose their binding.
void birelease() {
  const char* name;
  if (!argstr(1, name)) return;
  for (int i = 0; i < USERDLLS; i++) {
    USERDLL& d = dll.dlls[i];
    if (!d.lib || !sameword(d.name, name)) continue;
    for (DLLBIND& b : dll.binds)
      if (b.entry == i) b.address = nullptr;
    plibclose(d.lib);
    d = {};
    return;
  }
  errorreport(MSG_MODMISSING, name);
}

// DLLDEF(row name, declaration): binds the export of that name to the keyword row.
void bidlldef() {
  if (callframe.argc < 2) {
    errorreport(MSG_BADARG, "DLLDEF()");
    return;
  }
  const char *name, *decl;
  if (!argstr(1, name) || !argstr(2, decl)) return;
  if (!*name) return;
  // the row's letter becomes the declaration's first character: NUL would end the keyword table
  // and "X" free the row, so neither is a declaration
  if (std::strlen(decl) < 2 || decl[0] == 'X' || decl[0] == 'x') {
    errorreport(MSG_BADARG, "DLLDEF()");
    return;
  }
  int row = -1;
  for (int i = 0; i < KWROWS; i++) {
    char l = kwtable.rows[i].letter;
    if (l == 0 || l == 'X') break;
    std::string n = rowname(i);
    if (!n.empty() && sameword(n, name)) {
      row = i;
      break;
    }
  }
  if (row < 0) {
    errorreport(MSG_NOKEYWORD, (std::string(name) + " IN User Define").c_str());
    return;
  }
  int entry = -1;
  void* address = exportfind(name, &entry);
  if (!address) {
    errorreport(MSG_NOKEYWORD, (std::string(name) + " IN .DLL").c_str());
    return;
  }
  dll.binds[row] = {address, decl, entry};
  KEYWORD& r = kwtable.rows[row];
  r.count = uint8_t(std::min<size_t>(std::strlen(decl) - 1, KWMAXARGS));
  if (r.handler == userrowcall) r.letter = decl[0];   // a built-in keeps the letter it answers with
}

// CALL(export, declaration, arguments...).
void bicall() {
  if (callframe.argc < 2) {
    errorreport(MSG_BADARG, "CALL()");
    return;
  }
  const char *name, *decl;
  if (!argstr(1, name) || !argstr(2, decl)) return;
  int entry;
  void* address = exportfind(name, &entry);
  if (!address) {
    errorreport(MSG_NOKEYWORD, name);
    return;
  }
  callexport(address, decl, 3);
}

bool dllrowcall(int row) {
  if (row < 0 || row >= KWROWS || dll.binds[row].decl.empty()) return false;
  const DLLBIND& b = dll.binds[row];
  if (!b.address) {
    errorreport(MSG_NOKEYWORD, rowname(row).c_str());
    return true;
  }
  std::string decl = b.decl;   // the call may rebind the row
  callexport(b.address, decl, 1);
  return true;
}
