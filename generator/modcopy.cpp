// Module copy (see modcopy.h).
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "table/dbflock.h"
#include "generator/modcopy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "console/msgbox.h"
#include "console/winstate.h"
#include "core/report.h"
#include "catalog/catalogue.h"
#include "catalog/catkey.h"
#include "generator/catreport.h"
#include "catalog/modload.h"
#include "lang/bi/bi_move.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "core/resolve.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflog.h"
#include "table/workarea.h"

MODCOPYSTATE modcopystate;

namespace {


// The file of the table open in area 51.
std::string catfile() {
  int caller = areanum();
  selectno(CATAREA);
  std::string f = arealist.cur ? std::string(ctypetext(arealist.cur->path)) + ".DBF" : "";
  selectno(caller);
  return f;
}

// Puts a catalogue file into area 51 in place of the one there (order 1); 0 or the error.
int catswitch(const std::string& file) {
  int caller = areanum();
  selectno(CATAREA);
  curclose();
  int err = catalogueopen(file.c_str());
  if (err == 0) {
    selectno(CATAREA);
    if (curhasindex()) curorderset(1);   // a catalogue not yet indexed stays in its order
  }
  selectno(caller);
  return err;
}

// The own catalogue back in area 51, its change log on when SYS.COLOR asks for it.
void ownback() {
  catswitch(modcopystate.ownfile);
  char name[] = "COLOR";
  MODSTATE st = modload(name, "SYS", MODMISS_QUIET);
  bool logon = st.status == 0 && fieldnum("NO6") == 1;
  modrestore(st);
  if (logon) {
    int caller = areanum();
    selectno(CATAREA);
    curlog(true);
    selectno(caller);
  }
}

// The fields of the current record (name, type, text).
struct FIELDCOPY {
  std::string name;
  char type;
  std::string text;
};
std::vector<FIELDCOPY> recordfields() {
  std::vector<FIELDCOPY> out;
  WORKAREA* w = arealist.cur;
  if (!w) return out;
  for (int i = 0; i < w->fieldcount; i++) {
    FIELDCOPY f{w->fields[i].name, w->fields[i].type, ""};
    CTYPE t;
    fieldstr(f.name.c_str(), t);
    f.text = ctypetext(t);
    ctypefree(t);
    out.push_back(std::move(f));
  }
  return out;
}

void fieldsput(const std::vector<FIELDCOPY>& fields) {
  // every field as its stored text, so that a blank number stays blank
  for (const FIELDCOPY& f : fields) curreplace(f.name.c_str(), f.text.c_str());
}

}  // namespace

void modcopyas() {
  int caller = areanum();
  int talk = talkget();
  talkset(0);
  selectno(CATAREA);
  uint32_t source = currecno();
  std::vector<FIELDCOPY> fields = recordfields();
  std::string module;
  for (const FIELDCOPY& f : fields)
    if (f.name == "MODULE") module = f.text;
  bool other = modcopystate.other;
  if (other) ownback();
  std::string kind = module.substr(0, 3);
  bool help = kind == "HLP";
  std::string name = (module.size() > 4 ? module.substr(4) : "") + std::string(16, ' ');
  for (;;) {
    if (!boxask((msgpiece(MSG_COPYTEXTS, 2) + kind + ".").c_str(), name, "@X16", 16)) break;
    std::string n = rtrim(name);
    n.erase(0, n.find_first_not_of(' '));
    if (n.empty()) break;
    if (!help) n = big5upper(n);
    if (kind == "DBF" && !tablenamecheck(n)) continue;   // a table's name names its files
    MODKEY key = modkeymake(kind.c_str(), n.c_str(), false);
    selectno(CATAREA);
    if (!curflock(LOCKWAIT)) break;
    bool exists = catseek(key);
    if (exists) {
      curunlock();
      std::string question = std::string(msgtext(MSG_REPLACE)) + rtrim(key.text);
      if (surebox(question.c_str(), 0) != 1) continue;
      // replaced in place: the record keeps its place under the unique catalogue tag
      selectno(CATAREA);
      if (!catseek(key) || !currlock(LOCKWAIT)) break;
    } else {
      curappend();
    }
    if (lasterror == 0) {
      fieldsput(fields);
      curreplace("MODULE", key.text);
      curreplace("SWT5", sysvar.modswt);
      modstamp();
    }
    curunlock();
    break;
  }
  // every way out: the list goes on over the source catalogue, on its record
  if (other) {
    catswitch(modcopystate.otherfile);
    selectno(CATAREA);
    curfilter("SWT5=_MOD_SWT");
    curgoto(int32_t(source));
  }
  talkset(talk);
  selectno(caller);
}

void modcopy() {
  int caller = areanum();
  selectno(CATAREA);
  uint32_t rec = currecno();
  std::string dir = modcopystate.sourcedir;
  if (dir.size() < 40) dir.append(40 - dir.size(), ' ');
  bool ok = boxask(msgpiece(MSG_COPYTEXTS, 0).c_str(), dir, "@S30", 40);
  dir = rtrim(dir).substr(0, 40);
  modcopystate.sourcedir = dir;
  modcopystate.other = false;
  bool go = ok && !(dir.empty() && std::strcmp(sysvar.modswt, "2") == 0);
  if (go && !dir.empty()) {
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
    std::string file = dir + "SYSTEM.DBF";
    if (!fileprobe(file.c_str())) {
      warnmsg(MSG_NOTFOUND, file.c_str());
      go = false;
    } else {
      modcopystate.ownfile = catfile();
      modcopystate.otherfile = file;
      if (catswitch(file) == 0) {
        modcopystate.other = true;
      } else {
        catswitch(modcopystate.ownfile);
        go = false;
      }
    }
  }
  if (go) modlistpick("", "MODCOPY1()");
  if (modcopystate.other) {
    ownback();
    modcopystate.other = false;
  }
  selectno(CATAREA);
  curgoto(int32_t(rec));
  selectno(caller);
}
