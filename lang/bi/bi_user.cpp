// Users, groups and rights: the login (GETUSER) against the USER and GROUP tables, and the
// built-ins that read what it built (GETGROUP, GETRIGHT, ACCGROUP, ACCRIGHT), with DLOCK and
// DUNLOCK over the field scrambler.
//
// USER holds one record per user and per group: USER_CODE, USER_NAME (scrambled over the
// field's width; the tag USER2 orders by it), USER_PASS (scrambled likewise) and USER_ACS; the
// tag USER1 orders by code. GROUP holds one record per membership: GROUP, USER_CODE, PRIORITY,
// ordered by the tag GROUP.
#include <cstring>
#include <string>
#include <vector>

#include "core/ctype.h"
#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/scramble.h"
#include "core/textlist.h"
#include "lang/appexit.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "lang/rights.h"
#include "lang/sysvar.h"
#include "langcore/textrules.h"
#include "table/arealist.h"
#include "table/cur.h"

BISEAM biseam;

namespace {

constexpr int USERAREAS = 50;

void wipe(char* cell, size_t size) {
  volatile char* p = cell;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

// One look at the login: 1 accepted, 0 refused (the warning shown), -1 refused and no more tries.
int logincheck() {
  std::string name = rtrim(sysvar.username);
  size_t lead = name.find_first_not_of(' ');
  int len = 0, dec = 0;
  fieldinfo("USER_NAME", &len, &dec);
  if (lead == std::string::npos) {   // a blank name matches group records: never a user
    warnbox(msgpiece(MSG_LOGINFAIL, 0).c_str());
    return sysvar.lantype == 2 ? -1 : 0;
  }
  std::string key = name;
  if (int(key.size()) < len) key.resize(size_t(len), ' ');
  fieldencode(key.data());
  if (curseek(key.c_str()) != 0 || cureof()) {   // an exact seek that missed ends at the end
    warnbox(msgpiece(MSG_LOGINFAIL, 0).c_str());
    return sysvar.lantype == 2 ? -1 : 0;
  }
  if (sysvar.lantype == 2) return 1;
  std::string stored = fieldbytes("USER_PASS");
  fielddecode(stored.data());
  if (rtrim(stored) == rtrim(sysvar.userpass)) return 1;
  warnbox(msgpiece(MSG_LOGINFAIL, 1).c_str());
  return 0;
}

// Opens the table of the data directory in the first free area with the tag: 0 or the error.
int openfree(const char* name, const char* tag) {
  selectno(0);
  CTYPE path = resolvefile(name, "DBF", false);
  int failed = curuse(ctypetext(path), tag);
  ctypefree(path);
  return failed;
}

}  // namespace

// GETUSER(mode "F"): the login. With "F" nothing happens while USER_NAME is not blank. Up to
// three tries of the login screen; Esc, a refusal with no more tries, or three failures end
// the program. USER_CODE then comes from the user's own record, the typed password is wiped,
// and the groups, rights and user list are built; every work area 1 to 50 is closed.
void bigetuser() {
  const char* mode;
  if (!argstr(1, mode, "F")) return;
  if ((mode[0] == 'F' || mode[0] == 'f') && !rtrim(sysvar.username).empty()) return;

  bool opened = openfree("USER", "USER2") == 0;
  int userarea = areanum();
  opened = opened && openfree("GROUP", "GROUP") == 0;
  int grouparea = areanum();

  bool accepted = false;
  std::string code;
  for (int tries = 0; opened && tries < 3 && !accepted; tries++) {
    int key = 27;
    if (biseam.screenedit) key = biseam.screenedit("GETUSER", 1);
    else errorreport(MSG_MODMISSING, "SCR.GETUSER");
    if (key == 27) break;
    selectno(userarea);
    curordertag("USER2");
    int r = logincheck();
    wipe(sysvar.userpass, sizeof sysvar.userpass);
    if (r == 1) {
      accepted = true;
      code = rtrim(fieldbytes("USER_CODE"));
    }
    if (r < 0) break;
  }
  wipe(sysvar.userpass, sizeof sysvar.userpass);
  if (!accepted) appexit(0);

  std::memset(sysvar.usercode, 0, sizeof sysvar.usercode);
  std::strncpy(sysvar.usercode, code.c_str(), sizeof sysvar.usercode - 1);

  std::vector<USERREC> users;
  selectno(userarea);
  curordertag("USER1");
  for (curgotop(); !cureof(); curskip(1))
    users.push_back({rtrim(fieldbytes("USER_CODE")), fieldbytes("USER_ACS")});
  std::vector<GROUPREC> groups;
  selectno(grouparea);
  for (curgotop(); !cureof(); curskip(1)) {
    std::string p = fieldbytes("PRIORITY");
    groups.push_back({rtrim(fieldbytes("GROUP")), rtrim(fieldbytes("USER_CODE")), p.empty() ? ' ' : p[0]});
  }
  rightsbuild(sysvar.usercode, users, groups);

  for (int a = 1; a <= USERAREAS; a++) {
    selectno(a);
    curclose();
  }
}

// GETGROUP(text): with one text sets the user list; with one other value answers it; otherwise
// the user's group codes joined with ",".
void bigetgroup() {
  if (callframe.argc == 1 && (argtype(1) == 'C' || argtype(1) == 'P')) {
    userlistset(argtext(1));
    return;
  }
  resulttext(callframe.argc == 1 ? userlisttext() : usergroupstext().c_str());
}

void bigetright() {
  const char* alias;
  if (!argstr(1, alias, curaliastext())) return;
  std::string a = rtrim(alias);
  a.erase(0, a.find_first_not_of(' '));
  upperbig5(a.data());
  char letter[2] = {rightlookup(a.c_str()), 0};
  resulttext(letter);
}

void biaccgroup() {
  const char *group, *level;
  if (!argstr(1, group) || !argstr(2, level, "")) return;
  resultlog(accgroup(group, level));
}

void biaccright() { resultlog(ownercheck()); }

namespace {

// The text argument through the scrambler's direction as the result.
void scrambled(char* (*direction)(char*)) {
  const char* text;
  if (!argstr(1, text)) return;
  std::string s = text;
  direction(s.data());
  resulttext(s.c_str());
}

}  // namespace

void bidlock() { scrambled(fieldencode); }

void bidunlock() { scrambled(fielddecode); }
