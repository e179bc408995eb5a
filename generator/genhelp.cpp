// The generator's help module editor and the bitmap table's preview.
#include "generator/genhelp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/app.h"
#include "console/texteditor.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/compile.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/modreg.h"
#include "lang/sysvar.h"
#include "modules/bitmap.h"
#include "modules/browse.h"
#include "modules/modrun.h"
#include "platform/pui.h"
#include "platform/pwin.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/memo.h"

namespace {

constexpr int HELPLOCKWAIT = 18;   // seconds the help record's lock waits
constexpr int PREVIEWSIZE = 150;   // the preview window's side in pixels
// Set and cleared by gensysbmpcmd around its browse; genbmpshowcmd draws only while it is nonzero.
uint32_t preview = 0;

void previewclose() {
  if (preview) pui().windestroy(preview);
  preview = 0;
}

// Writes the help text, its compiled links and the stamp into the help record: false when the
// record or its lock could not be had (the text stays in the editor).
bool helpsave(const char* name, const std::string& text) {
  if (text.size() > size_t(MEMOTEXTMAX)) {   // refused whole, never cut
    errorreport(MSG_TEXTLONG, "REMARK1");
    return false;
  }
  char buf[MODNAMEW + 1] = {};
  std::snprintf(buf, sizeof buf, "%s", name);
  // The record is looked up again by name, because genhlpcmd gave the catalogue position back
  // before the editor opened.
  MODSTATE st = modload(buf, "HLP", MODMISS_REPORT);
  bool saved = false;
  if (st.status == 0 && currlock(HELPLOCKWAIT)) {
    CTYPE object;
    helpcompile(text.c_str(), object);
    curreplace("REMARK1", text.c_str());
    // The links go in only when the text did, and the stamp only when both did; lasterror carries
    // a failure through the steps and decides the result.
    if (lasterror == 0) curreplace("OBJ1", ctypetext(object));
    if (lasterror == 0) modstamp();
    saved = lasterror == 0;
    ctypefree(object);
    dbfrunlock(arealist.cur);   // only the record lock taken here
  }
  modrestore(st);
  return saved;
}

}  // namespace

uint8_t genhlpcmd(const char*, const char* argument) {
  std::string given = argument ? argument : "";
  // For an argument of blanks alone the search gives npos, so this erases the whole text and the
  // name stays empty.
  given.erase(0, given.find_first_not_of(' '));
  given.erase(given.find_last_not_of(' ') + 1);
  char name[MODNAMEW + 1] = {};
  std::snprintf(name, sizeof name, "%.16s", given.c_str());
  // Kept at 0 while the editor is up; every return after this point has to put the caller's value
  // back.
  uint8_t permit = win.switchpermit;
  win.switchpermit = 0;
  MODSTATE st = modload(name, "HLP", MODMISS_CREATE);
  if (st.status != 0) {
    modrestore(st);
    win.switchpermit = permit;
    return 0;
  }
  int32_t recn = sysvar.genrecn;
  // Must be read before modrestore, while the help record is still the current one.
  sysvar.genrecn = int32_t(currecno());
  helpgenkey = std::string("HLP.") + name;
  std::snprintf(sysvar.gentitle, sizeof sysvar.gentitle, "%-16.16s", name);
  // A copy of the text, so the editor holds neither the record nor its lock; helpsave takes the
  // lock only for the write.
  std::string text = fieldbytes("REMARK1");
  modrestore(st);

  CTextViewWnd* w = nullptr;
  if (scropen("HLPGEN", text.c_str(), 0, false, nullptr, &w) == 0 && w) {
    // Each continue goes back into the same window with the edits intact: after a refused save, or
    // when dropping the edits was not confirmed. An unchanged text, or an end code other than save
    // and Esc, leaves without a question.
    for (;;) {
      int code = EditText(w, EDITMEMO, nullptr, false);
      if (code == EDITSAVE && w->m_modified) {
        CTYPE lines;
        w->GetTextLines(lines);
        std::string edited = ctypetext(lines);
        ctypefree(lines);
        if (!helpsave(name, edited)) continue;   // said so; editing goes on
        break;
      }
      if (code == EDITESC && w->m_modified && suremsg(MSG_DROPEDITS, 0, "") != 1) continue;
      break;
    }
    moduleclose("SCR.HLPGEN", 0, "");   // its layout remembered
  }
  sysvar.genrecn = recn;
  win.switchpermit = permit;
  return 0;
}

uint8_t gensysbmpcmd(const char*, const char*) {
  if (!aliasarea("SYSBMP")) return 0;
  int previous = areanum();
  areaselectalias("SYSBMP");
  CBrowseWnd* b = nullptr;
  if (tabopen("SYSBMP", "", "1211", 0, &b) == 0 && b) {
    previewclose();
    if (app.mainwnd && app.mainwnd->frameid()) {
      uint32_t parent = app.mainwnd->frameid();
      PRECT c = pui().winclient(parent);
      // A client area of 800 by 600 puts the preview's left edge at 650 and its top at 450; one
      // smaller than 150 pixels starts at 0 instead of a negative position.
      PRECT r{std::max(c.right - PREVIEWSIZE, 0), std::max(c.bottom - PREVIEWSIZE, 0), c.right, c.bottom};
      std::string title = pui().wincaption(b->frameid());
      preview = pui().wincreate(PW_CHILD, parent, r, PWF_CAPTION | PWF_FRAME | PWF_SIZABLE | PWF_VISIBLE | PWF_PANE,
                                title.c_str());
      if (preview) pui().winflash(preview, true);
    }
    b->MakeCurrent(false);
    b->RunBrowse(-1, 0);
    // The window lives only as long as the browse, so a later BMPSHOW finds 0 and does nothing.
    previewclose();
  }
  moduleclose("TAB.SYSBMP", 0, "");
  selectno(previous);
  return 0;
}

uint8_t genbmpshowcmd(const char*, const char*) {
  if (!preview) return 0;
  PRECT r = pui().winclient(preview);
  BITMAPHOLDER h;
  bitmapinit(h);
  // The holder is released below whether or not the field gave a picture.
  if (bitmapfromfield(h, "BMP")) bitmapdraw(h, preview, r, true);
  else pui().fillrect(preview, r, prgb(255, 255, 255));   // no picture of the last record left showing
  bitmaprelease(h);
  return 0;
}

uint32_t bmppreviewwindow() { return preview; }
