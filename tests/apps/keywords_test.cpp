// The keyword rows a fully started KESTRA still answers with "not available" (message 79): the
// built-ins without a handler of their own, and the generator's commands while no generator is
// installed; and the hooks of the hook records that no installer of the start fills. The lists
// shrink as they are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appbi/winbi.h"
#include "apps/main.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/msgbox.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/textscreen.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "generator/quickwin.h"
#include "generator/settings.h"
#include "lang/appexit.h"
#include "lang/bi/bi_area.h"
#include "lang/bi/bi_change.h"
#include "lang/bi/bi_log.h"
#include "lang/bi/bi_move.h"
#include "lang/bi/bi_sys.h"
#include "lang/bi/bi_whole.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "lang/listout.h"
#include "lang/process.h"
#include "modules/browse.h"
#include "modules/itemctl.h"
#include "modules/modwin.h"
#include "print/prtjob.h"
#include "print/qt/prtpreview.h"
#include "table/dbflog.h"
#include "table/dbfwhole.h"
#include "table/exprhooks.h"
#include "table/rules.h"

// Runs the start's installers and then looks for what they left unset, in two tests that share one
// pattern. The first walks the keyword table for rows still on the placeholder handler, and the
// second reads a hand-written table of hook pointers. Both gather the names of the gaps, sort them
// and compare them with an expected list, so a gap that appears and a gap that closes without its
// list being edited both fail. The records they read are process-wide, so each test calls
// kestrainstall itself before reading anything.
const char KSTEDITION[] = "CDX";

namespace {

// The rows that remain, sorted by name.
const std::vector<std::string> REMAINING = {};

// A row counts as not built when its handler is still kwmissing. The generator's commands are
// judged another way, by whether two hooks of wholegen are set, and their names are added by hand.
TEST(StartedKestra, TheRowsNotYetBuilt) {
  // Has to come before the loop, which reads the handlers as this call leaves them. No callback is
  // given here, while the hooks test passes one that sets up headless printing.
  kestrainstall(KSTEDITION, nullptr);
  std::vector<std::string> got;
  // The same number indexes the row and its name, so the two must stay in step. Rows at KWNAMED or
  // above, if there are any, are not looked at.
  for (int r = 0; r < KWNAMED; r++)
    if (kwtable.rows[r].handler == kwmissing) {
      std::string name = keywordname(r);
      // Cuts trailing blanks so that the name can equal a plain list entry: in "GEN   " the last
      // other character is at 2, so 3 characters are kept. For a name of blanks alone the search
      // gives npos, npos + 1 wraps to 0 and the result is an empty string.
      got.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  // One hook stands for both names: without gencmd, GEN and PACKS are reported whatever handlers
  // their rows hold.
  if (!wholegen.gencmd) got.insert(got.end(), {"GEN", "PACKS"});
  // In the same way structedit alone decides for CREATE and MODIFY.
  if (!wholegen.structedit) got.insert(got.end(), {"CREATE", "MODIFY"});
  std::sort(got.begin(), got.end());
  // A name can come in twice, once from its row and once from the hook checks above. std::unique
  // drops only neighbouring equals, so the sort has to come first.
  got.erase(std::unique(got.begin(), got.end()), got.end());
  std::string list;
  // Builds the failure text in the form of the list's own source, for example "GEN", with its
  // quotes and comma, so it can be pasted into REMAINING.
  for (const std::string& n : got) list += "    \"" + n + "\",\n";
  EXPECT_EQ(got, REMAINING) << list;
}

// The hooks of the hook records (and of the seams the built-ins reach later layers by) that
// remain empty after the start's installers ran (the headless start's item controls included),
// sorted by name.
const std::vector<std::string> HOOKSREMAINING = {};

// Makes one entry of the table below: HOOK(AREAWINHOOKS, areawinhooks(), current) becomes the name
// "AREAWINHOOKS.current" and the test areawinhooks().current != nullptr. The first argument serves
// as text alone, so the compiler does not notice when it names a different record from the second.
#define HOOK(rec, var, field) {#rec "." #field, (var).field != nullptr}

// The table is kept by hand: a hook field that is added to a record but not listed here goes
// unnoticed by this test.
TEST(StartedKestra, TheHooksNotYetFilled) {
  // The callback hands the headless print setup a function that answers 1.
  kestrainstall(KSTEDITION, [] { prtqtheadlessinstall([] { return 1; }); });
  // A separate call from kestrainstall; like it, this must run before the table is built, because
  // the pointers are read at that moment.
  itemctlinstall(nullptr);
  // The entries are filled by position, so the name must stay first and the flag second, as HOOK
  // writes them.
  struct {
    std::string name;
    // Holds the result of the comparison, not the pointer, so a hook set or cleared after the
    // table is built does not change it.
    bool filled;
  } hooks[] = {
      HOOK(APPEXITHOOKS, appexithooks, closed),
      HOOK(APPEXITHOOKS, appexithooks, closing),
      HOOK(APPEXITHOOKS, appexithooks, waitshow),
      HOOK(APPEXITHOOKS, appexithooks, windows),
      HOOK(APPWINHOOKS, appwinhooks, colordefedit),
      HOOK(APPWINHOOKS, appwinhooks, quickinfo),
      HOOK(AREAWINHOOKS, areawinhooks(), activate),
      HOOK(AREAWINHOOKS, areawinhooks(), current),
      HOOK(BROWSEHOOKS, CBrowseWnd::hooks, columnadd),
      HOOK(BROWSEHOOKS, CBrowseWnd::hooks, columnsedited),
      HOOK(BROWSEHOOKS, CBrowseWnd::hooks, genmarkset),
      HOOK(BROWSEHOOKS, CBrowseWnd::hooks, genmarktake),
      HOOK(BROWSEGENHOOKS, CBrowseWnd::genhooks, dbfdelfiles),
      HOOK(BROWSEGENHOOKS, CBrowseWnd::genhooks, itemfromdef),
      HOOK(BROWSEGENHOOKS, CBrowseWnd::genhooks, modulename),
      HOOK(BOXPICTUREHOOKS, boxpicturehooks, draw),
      HOOK(BOXPICTUREHOOKS, boxpicturehooks, load),
      HOOK(BOXPICTUREHOOKS, boxpicturehooks, release),
      HOOK(EDITHOOKS, edithooks, compile),
      HOOK(EDITHOOKS, edithooks, dictpick),
      HOOK(EDITHOOKS, edithooks, fieldpick),
      HOOK(EDITHOOKS, edithooks, genlaunch),
      HOOK(EDITHOOKS, edithooks, genmarkset),
      HOOK(EDITHOOKS, edithooks, histpick),
      HOOK(EDITHOOKS, edithooks, layoutdesign),
      HOOK(EDITHOOKS, edithooks, modcallparse),
      HOOK(EDITHOOKS, edithooks, moditemlist),
      HOOK(EXPRHOOKS, exprhooks, compile),
      HOOK(EXPRHOOKS, exprhooks, number),
      HOOK(EXPRHOOKS, exprhooks, text),
      HOOK(EXPRHOOKS, exprhooks, quiet),
      HOOK(EXPRHOOKS, exprhooks, logical),
      HOOK(EXPRHOOKS, exprhooks, typelen),
      HOOK(EXPRHOOKS, exprhooks, value),
      HOOK(EXPRHOOKS, exprhooks, macro),
      HOOK(EXPRHOOKS, exprhooks, mark),
      HOOK(EXPRHOOKS, exprhooks, release),
      HOOK(EXPRHOOKS, exprhooks, msgtext),
      HOOK(EXPRHOOKS, exprhooks, msgwindow),
      HOOK(HOTKEYHOOKS, hotkeyhooks, buttonclose),
      HOOK(HOTKEYHOOKS, hotkeyhooks, buttonmake),
      HOOK(HOTKEYHOOKS, hotkeyhooks, buttonplace),
      HOOK(ITEMBUTTONHOOKS, itembuttonhooks, close),
      HOOK(ITEMBUTTONHOOKS, itembuttonhooks, hide),
      HOOK(ITEMBUTTONHOOKS, itembuttonhooks, show),
      HOOK(ITEMCTLHOOKS, itemctlhooks, close),
      HOOK(ITEMCTLHOOKS, itemctlhooks, hide),
      HOOK(ITEMCTLHOOKS, itemctlhooks, message),
      HOOK(ITEMCTLHOOKS, itemctlhooks, show),
      HOOK(LOGHOOKS, loghooks, cascade),
      HOOK(LOGHOOKS, loghooks, keytext),
      HOOK(MENUHOOKS, menuhooks, genlaunch),
      HOOK(MENUHOOKS, menuhooks, genmarkset),
      HOOK(MENUHOOKS, menuhooks, genmarktake),
      HOOK(MENUHOOKS, menuhooks, ran),
      HOOK(MODWINHOOKS, modwinhooks, quickclose),
      HOOK(PROCHOOKS, prochooks, mainwindow),
      HOOK(RULEHOOKS, rulehooks, on),
      HOOK(RULEHOOKS, rulehooks, postconfirm),
      HOOK(RULEHOOKS, rulehooks, usercode),
      HOOK(RULEHOOKS, rulehooks, number),
      HOOK(RULEHOOKS, rulehooks, text),
      HOOK(RULEHOOKS, rulehooks, value),
      HOOK(RULEHOOKS, rulehooks, typelen),
      HOOK(RULEHOOKS, rulehooks, fieldnum),
      HOOK(RULEHOOKS, rulehooks, context),
      HOOK(RULEHOOKS, rulehooks, contextback),
      HOOK(RULEHOOKS, rulehooks, runkind),
      HOOK(RULEHOOKS, rulehooks, status),
      HOOK(RULEHOOKS, rulehooks, sure),
      HOOK(RULEHOOKS, rulehooks, warn),
      HOOK(RULEHOOKS, rulehooks, ownercheck),
      HOOK(RULEHOOKS, rulehooks, arearight),
      HOOK(RULEHOOKS, rulehooks, addget),
      HOOK(RULEHOOKS, rulehooks, addset),
      HOOK(RULEHOOKS, rulehooks, dicttext),
      HOOK(RULEHOOKS, rulehooks, step),
      HOOK(SETTINGSHOOKS, settingshooks, deftabedit),
      HOOK(VIEWHOOKS, viewhooks, createitemcontrols),
      HOOK(VIEWHOOKS, viewhooks, loaditems),
      HOOK(WHOLEHOOKS, wholehooks, appendrules),
      HOOK(WHOLEHOOKS, wholehooks, compile),
      HOOK(WHOLEHOOKS, wholehooks, keyvalue),
      HOOK(WHOLEHOOKS, wholehooks, progress),
      HOOK(WINHOOKS, winhooks, applyfilter),
      HOOK(WINHOOKS, winhooks, buildmenu),
      HOOK(WINHOOKS, winhooks, button),
      HOOK(WINHOOKS, winhooks, control),
      HOOK(WINHOOKS, winhooks, deletemenu),
      HOOK(WINHOOKS, winhooks, menuloop),
      HOOK(WINHOOKS, winhooks, readscreen),
      HOOK(WINHOOKS, winhooks, runbrowse),
      HOOK(WINHOOKS, winhooks, showitems),
      HOOK(BISEAM, biseam, screenedit),
      HOOK(BISEAM, biseam, listrows),
      HOOK(BISEAM, biseam, listwait),
      HOOK(BISEAM, biseam, reporttot),
      HOOK(BISEAM, biseam, browsetot),
      HOOK(BISEAM, biseam, gethead),
      HOOK(BISEAM, biseam, wincurrent),
      HOOK(BISEAM, biseam, winselect),
      HOOK(BISEAM, biseam, winactivate),
      HOOK(BISEAM, biseam, winrefresh),
      HOOK(BISEAM, biseam, defrun),
      HOOK(BISEAM, biseam, reporting),
      HOOK(BISEAM, biseam, winkind),
      HOOK(BISEAM, biseam, itempos),
      HOOK(BISEAM, biseam, itemcolumns),
      HOOK(BISEAM, biseam, reportparam),
      HOOK(SCREENSEAM, screenseam, window),
      HOOK(SCREENSEAM, screenseam, query),
      HOOK(SCREENSEAM, screenseam, previous),
      HOOK(SCREENSEAM, screenseam, itemexpr),
      HOOK(SCREENSEAM, screenseam, itemvalue),
      HOOK(MODSEAM, modseam, load),
      HOOK(MODSEAM, modseam, restore),
      HOOK(MODSEAM, modseam, find),
      HOOK(MODSEAM, modseam, stamp),
      HOOK(MODSEAM, modseam, recordstamp),
      HOOK(WHOLEGEN, wholegen, gencmd),
      HOOK(WHOLEGEN, wholegen, dbfsync),
      HOOK(WHOLEGEN, wholegen, dbfmodsync),
      HOOK(WHOLEGEN, wholegen, structedit),
      HOOK(WHOLEGEN, wholegen, memotab),
      HOOK(WHOLEGEN, wholegen, modulerun),
      HOOK(LOGVIEWERS, logviewers, report),
      HOOK(LOGVIEWERS, logviewers, browse),
      HOOK(PRTDEVICES, prtdevices, jobset),
      HOOK(PRTDEVICES, prtdevices, choose),
      HOOK(PRTDEVICES, prtdevices, defaultprinter),
      HOOK(PRTDEVICES, prtdevices, preview),
      HOOK(PRTDEVICES, prtdevices, textwindow),
      {"PRTDEVICES.printer", prtdevices.printer != nullptr},
      HOOK(OUTSCREEN, outscreen, writer),
      HOOK(OUTSCREEN, outscreen, printer),
      HOOK(GETPICKERS, getpickers, clipboard),
      HOOK(GETPICKERS, getpickers, history),
      HOOK(GETPICKERS, getpickers, dictionary),
      HOOK(ERRHELPVIEW, errhelpview, open),
      HOOK(ERRHELPVIEW, errhelpview, run),
      HOOK(ERRHELPVIEW, errhelpview, close),
      {"MOVESTATE.mousecursor", movestate.mousecursor != nullptr},
  };
  std::vector<std::string> got;
  for (auto& h : hooks)
    if (!h.filled) got.push_back(h.name);
  // Lets the table above stand in any order. The comparison goes by character code, so capitals
  // come before small letters, and the expected list must follow that order. Duplicates are not
  // removed here: an empty hook listed twice would be reported twice.
  std::sort(got.begin(), got.end());
  std::string list;
  for (const std::string& n : got) list += "    \"" + n + "\",\n";
  // With the expected list empty, this passes only if every hook in the table is filled; otherwise
  // the message shows the empty ones, ready for the list.
  EXPECT_EQ(got, HOOKSREMAINING) << list;
}

}  // namespace
