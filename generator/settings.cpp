// The settings editors.
#include "generator/settings.h"

#include <cstdio>
#include <string>

#include "console/sysinit.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/array.h"
#include "core/textlist.h"
#include "generator/genpass.h"
#include "generator/quickrun.h"
#include "catalog/modload.h"
#include "lang/memvar.h"

// Edits and picks from the colour and message settings, which are catalogue records with rows of
// text in their fields. Each access loads the record, reads or edits one field and then restores
// the previous state. Editing goes through the settingshooks entry, which must be installed first,
// and picking goes through rowpick. The two commands reload the settings after the editor returns.
SETTINGSHOOKS settingshooks;

namespace {

// Changed only by a completed pick, so Esc keeps the earlier starting row.
int lastset = 0;   // the colour-set row picked last time

// A field of a catalogue record ("" and false when the record is missing: message 83).
bool recordfield(const char* kind, const char* module, const char* name, std::string& out) {
  char key[32] = {};
  std::snprintf(key, sizeof key, "%s", module);
  MODSTATE s = modload(key, kind, MODMISS_REPORT);
  bool found = s.status == 0;
  // The field must be copied before modrestore leaves the record.
  if (found) out = fieldbytes(name);
  modrestore(s);
  return found;
}

// The definition-table editor over a field of a settings record.
void edit(const char* kind, const char* module, const char* name, const char* field, int exitmode) {
  // The hook is empty until it is installed; calling it then would throw, so a message is given
  // instead.
  if (!settingshooks.deftabedit) {
    errorreport(MSG_NOKEYWORD, "DEFTABEDIT");
    return;
  }
  char key[32] = {};
  std::snprintf(key, sizeof key, "%s", module);
  MODSTATE s = modload(key, kind, MODMISS_REPORT);
  // The editor runs while the record is loaded, because it is told only the field, not the record.
  if (s.status == 0) settingshooks.deftabedit(name, field, "01010", exitmode);
  modrestore(s);
}

}  // namespace

namespace {

std::string colordefpick(int mode);

}  // namespace

std::string colordefedit(int mode) {
  uint8_t permit = win.switchpermit;   // no other window is activated meanwhile
  win.switchpermit = 0;
  std::string picked = colordefpick(mode);
  win.switchpermit = permit;
  return picked;
}

namespace {

std::string colordefpick(int mode) {
  if (mode == 2 || mode == 3) {
    // The editor opens only when genpassrecord returns 0.
    if (genpassrecord() == 0) edit("SYS", "COLOR", "COLORDEF", mode == 2 ? "REMARK1" : "REMARK2", 3);
    return "";
  }
  std::string rows;
  if (mode == 1) {
    if (!recordfield("SYS", "COLOR", syssettings.colour ? "REMARK1" : "REMARK2", rows)) return "";
    int row = rowpick("COLORDEF", rows.c_str(), "", 0);
    if (row < 0) return "";
    char buf[8];
    // Rows count from 0 and colour numbers from 1: row 0 gives " 1" and row 11 gives "12". Two
    // digits are kept.
    std::snprintf(buf, sizeof buf, "%2d", (row + 1) % 100);
    return buf;
  }
  if (!recordfield("TAB", "COLORSET", "REMARK1", rows)) return "";
  int row = rowpick("COLORSET", rows.c_str(), "000002", lastset);
  if (row < 0) return "";
  lastset = row;
  std::string text;   // the row's first cell
  {
    ARRAY list;
    rowssplit(rows.c_str(), list);
    // The row is checked against the split list before its first cell is read; if it is not there,
    // the text stays empty.
    if (uint32_t(row) < list.count && arraytype(list, uint32_t(row)) == 'A') {
      ARRAY& cells = arraynest(list, uint32_t(row));
      if (cells.count > 0) text = arraytext(cells, 0);
    }
    arrayfree(list);
  }
  // For a cell of blanks only, the search gives npos, which plus one is 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

void colorcommand(const char* argument) {
  std::string a = argument ? argument : "";
  colordefedit(!a.empty() && a[0] == '2' ? 3 : 2);   // colour sets: an argument that begins "2"
  loadcolors();
}

void messageedit(const char* argument) {
  std::string a = argument ? argument : "";
  // Only exactly "1" chooses REMARK1; null or any other text chooses REMARK2.
  edit("SYS", "MESSAGE", "MESSAGE", a == "1" ? "REMARK1" : "REMARK2", 2);
  loadsysmessages();
}
