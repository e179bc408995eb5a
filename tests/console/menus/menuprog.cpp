// The menu program of the menu tests.
#include "tests/console/menus/menuprog.h"

#include "console/keys.h"
#include "console/usermenu.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langreset.h"
#include "tests/lang/langtest.h"

// A test starts with menuprogstart, which resets the console and language state and binds CHOSE,
// then opens boxes with menubox. A menu row's action is a call of CHOSE, which appends its
// argument here, so a test reads back which items ran and in what order. Both functions return a
// window made with new and keep no pointer to it.
std::vector<int> chosen;

namespace {

void chose() {
  chosen.push_back(int(argnum(1)));
  double one = 1;
  setresult(&one, 'N');
}

}  // namespace

std::string menurow(const char* kind, const char* prompt, const char* action, const char* cond, const char* hot,
                    const char* grey, const char* alt) {
  // The third field stays empty and the hot key precedes the action, unlike the parameters: Open
  // gives 2, tab, Open, three tabs, CHOSE(2), three tabs, CR LF.
  return std::string(kind) + "\t" + prompt + "\t\t" + hot + "\t" + action + "\t" + cond + "\t" + grey + "\t" + alt + "\r\n";
}

const std::string MENU1221 = menurow("1", "File", "") + menurow("2", "Open", "CHOSE(2)") +
                             menurow("2", "Save", "CHOSE(3)") + menurow("1", "Quit", "CHOSE(4)");

CTextViewWnd* menuprogstart() {
  consolereset();
  keysreset();
  enginereset();
  intpreset();
  usermenuinit();
  chosen.clear();
  bindfunc("CHOSE", 1, 'N', chose);
  auto* main = new CTextViewWnd;
  main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "MAIN", 0, 0, 0, 0, nullptr);
  CTYPE t("");
  main->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  return main;
}

CTextViewWnd* menubox(const std::string& menu, int kind, int rows, int pos) {
  auto* box = new CTextViewWnd;
  box->OpenWindow(4, 10, 12, 49, 1, 0, menu.c_str(), uint8_t(rows), uint8_t(kind), 0, "BOX", 0, 0, 0, uint8_t(pos), nullptr);
  CTYPE t("");
  box->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  return box;
}
