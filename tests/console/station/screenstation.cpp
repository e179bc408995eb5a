// A second station for the screen tests: opens the customer table shared (LAN_TYPE 2), shows
// record 2 in a screen window and runs READ on it. The name item's action writes "claimed" on
// stdout and waits until the file named by the last argument exists; then the station leaves
// the record the way the mode says:
//   read   Esc ends READ
//   close  the window's close command (Esc through the window)
//   error  an ERROR box answered NO ends the program
//   altq   Alt+Q while keys are recorded ends the program
// It writes "released" when READ came back.
//
// screenstation EDITION TABLE MODE GOFILE
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/app.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/appexit.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/exprcomp.h"
#include "lang/sysvar.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/rules.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "lang/keyword.h"
#include "tests/lang/langreset.h"

namespace {

std::string g_mode, g_go;
CTextViewWnd* g_form = nullptr;

void hold() {
  std::printf("claimed\n");
  std::fflush(stdout);
  struct stat st;
  for (int i = 0; i < 6000 && stat(g_go.c_str(), &st) != 0; i++) usleep(10000);
  if (g_mode == "read") {
    hlscriptkey("<ESC>");
  } else if (g_mode == "close") {
    g_form->OnSysCommand(PSC_CLOSE);
  } else if (g_mode == "error") {
    pfscriptkeys({'N'});
    errorreport(MSG_NOVAR, "NOSUCH");
  } else if (g_mode == "altq") {
    hlscriptkey("<ALT-Q>");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  g_mode = argv[3];
  g_go = argv[4];
  pfuiheadless();
  consolereset();
  modulestart("", "");
  consoleinit();
  screeninstall();
  appexithooks.closing = [] {
    if (app.releaseclaims) app.releaseclaims();
  };
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  if (editioninstall(argv[1]) != 0) return 2;
  rulesinstall();
  arraysetstr(msgtab, "M82", 82);
  arraysetstr(msgtab, "M115", 115);
  userfuncadd("HOLD", 0, 'V');
  kwtable.rows[keywordfind("HOLD")].handler = hold;
  sysvar.lantype = 2;
  exclset(0);
  if (selectno(1) != 0 || curuse(argv[2], "CODE") != 0) return 3;
  if (g_mode == "altq") {
    std::string rec = std::string("AS:") + g_go + ".keys";
    keymacroword(rec.c_str());
    keymacroopen();
  }
  CTextViewWnd* main = mainopen();
  g_form = new CTextViewWnd;
  g_form->OpenWindow(2, 2, 12, 40, 1, 0, "", 0, 0, 0, "CUST", 0, 0, 0, 0, nullptr);
  CTYPE text(""), items("0\t2\t10\t4\tCODE\n0\t3\t10\t10\tNAME\t\t\t\t\t\tHOLD()\n0\t5\t10\t6\tQTY\n");
  g_form->CreateTextView(text, 1, &items, 512, 1, "CUST", 2, nullptr, 0);
  pumpall();
  hlscriptkey("<ENTER>");   // the name: its action holds the record
  bool read = g_form->ReadScreen(true, 0, 255);
  std::printf("released %d\n", read ? 1 : 0);
  std::fflush(stdout);
  delete g_form;
  delete main;
  arealistreset();
  return 0;
}
