// User rights: groups, right letters per table and per work area, the user list, and the
// record right of the current area.
#include "lang/rights.h"

#include <cstring>

#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "core/mem.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"

// Keeps the logged-in user's rights in one global state and decides from it which records that
// user may change. rightsbuild refills the state from USER and GROUP records, merging access lists
// so that the lowest letter wins. When a table is opened, arearightuse copies its letter into a
// separate array by work area. ownercheck takes the letter from that array, so changed rights
// reach an open area only after another arearightuse or arearightset.
RIGHTSSTATE rights;

namespace {

char arearights[AREAS + 1];
bool arearightsready = false;

void arearightsinit() {
  // Static storage starts as zero bytes, so the first access fills in the blanks that mean no
  // table.
  if (arearightsready) return;
  std::memset(arearights, ' ', sizeof arearights);
  arearightsready = true;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void rightmerge(const std::string& table, char letter) {
  for (USERRIGHT& r : rights.rights)
    if (r.table == table) {
      if (static_cast<unsigned char>(letter) < static_cast<unsigned char>(r.letter))
        r.letter = letter;
      return;
    }
  rights.rights.push_back({table, letter});
}

bool atorabove(char a, char b) {   // a at or above b by code
  return static_cast<unsigned char>(a) >= static_cast<unsigned char>(b);
}

}  // namespace

void rightsreset() {
  rights = RIGHTSSTATE();
  std::memset(arearights, ' ', sizeof arearights);
  arearightsready = true;
}

char rightlookup(const char* name) {
  for (const USERRIGHT& r : rights.rights)
    if (r.table == (name ? name : "")) return r.letter;
  return '0';
}

void rightsaddacs(const char* acs) {
  std::string text;
  // The text "stock: 3" becomes "STOCK", a tab and "3", so STOCK gets the letter 3. Blank and ":"
  // have codes below 40 hex, where Big5 second bytes begin, so this byte loop splits no character.
  for (const char* p = acs ? acs : ""; *p; ++p)
    if (*p != ' ') text += *p == ':' ? '\t' : *p;
  text = big5upper(text);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t tab = line.find('\t');
    // The empty line between CR and LF ends here too; only the first character after the tab
    // counts.
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;  // no letter
    rightmerge(line.substr(0, tab), line[tab + 1]);
  }
}

void userlistset(const char* text) { rights.userlist = text ? text : ""; }

const char* userlisttext() { return rights.userlist.c_str(); }

bool userlisthas(const char* code) {
  std::string c = trimmed(code ? code : "");
  if (c.empty()) return false;
  const std::string& l = rights.userlist;
  for (size_t at = 0; at < l.size();) {
    size_t comma = l.find(',', at);
    if (comma == std::string::npos) comma = l.size();
    if (trimmed(l.substr(at, comma - at)) == c) return true;
    at = comma + 1;
  }
  return false;
}

void userlistadd(const char* code) {
  std::string c = trimmed(code ? code : "");
  if (c.empty() || userlisthas(c.c_str())) return;
  rights.userlist += c + ",";
}

std::string usergroupstext() {
  std::string s;
  for (size_t i = 0; i < rights.groups.size(); ++i) {
    if (i) s += ',';
    s += rights.groups[i].group;
  }
  return s;
}

bool accgroup(const char* group, const char* level) {
  bool withlevel = level && *level;
  for (const USERGROUP& g : rights.groups) {
    if (g.group != (group ? group : "")) continue;
    // A priority of "3" admits levels "3" and "5" but not "2". A failed row does not end the
    // search, since the group may be listed again.
    if (!withlevel || atorabove(level[0], g.priority)) return true;
  }
  return false;
}

void rightsbuild(const char* usercode, const std::vector<USERREC>& users,
                 const std::vector<GROUPREC>& groups) {
  std::string raw = usercode ? usercode : "";
  std::string code = trimmed(raw);
  rights.groups.clear();
  rights.rights.clear();
  rights.userlist = code + ",";
  if (!raw.empty() && raw[0] != ' ')
    for (const GROUPREC& g : groups)
      if (g.code == code) rights.groups.push_back({g.group, g.priority});
  auto finduser = [&](const std::string& c) -> const USERREC* {
    for (const USERREC& u : users)
      if (u.code == c) return &u;
    return nullptr;
  };
  if (const USERREC* u = finduser(code)) rightsaddacs(u->acs.c_str());
  // A group's access list sits in the USER record whose code is the group code, so finduser serves
  // users and groups alike.
  for (const USERGROUP& g : rights.groups)
    if (const USERREC* u = finduser(g.group)) rightsaddacs(u->acs.c_str());
  for (const USERGROUP& g : rights.groups) {
    if (!finduser(g.group)) continue;
    for (const GROUPREC& m : groups) {
      if (m.group != g.group) continue;
      // With priority "3", members at "3" or higher join the list; with "X" only those above "X"
      // do, such as "Y", so other "X" members stay out.
      bool counts = g.priority == 'X' ? static_cast<unsigned char>(m.priority) > 'X'
                                      : atorabove(m.priority, g.priority);
      if (counts) userlistadd(m.code.c_str());
    }
  }
}

char arearightget(int area) {
  arearightsinit();
  return area >= 1 && area <= AREAS ? arearights[area] : ' ';
}

void arearightset(int area, char letter) {
  arearightsinit();
  if (area >= 1 && area <= AREAS) arearights[area] = letter;
}

void arearightuse() {
  char letter = rightlookup(curaliastext());
  // Without an OWNER field ownercheck would refuse every record under these letters.
  if ((letter == '3' || letter == '4') && fieldtypeof("OWNER") == 'U') letter = '0';
  arearightset(areanum(), letter);
}

void arearightclose(int area) { arearightset(area, ' '); }

bool ownercheck() {
  char letter = arearightget(areanum());
  // A blank has a lower code than "2", so an area without a letter passes here.
  if (static_cast<unsigned char>(letter) <= '2') return true;
  if (letter == '5') return false;
  char* value = nullptr;
  char type = 0;
  int n = fieldvalue("OWNER", &value, &type);
  if (type == 'U' || !value) return false;
  std::string owner = trimmed(std::string(value, size_t(n > 0 ? n : 0)));
  // owner already holds its own copy, so the memo buffer can go.
  if (type == 'M') memfree(value);
  if (owner.empty()) return false;
  return owner == trimmed(sysvar.usercode) || userlisthas(owner.c_str());
}
