// Message, confirmation and small state built-ins: MESSAGE and MESSAGE2 over the message panes
// (lang/errors.h), WARNING and SURE boxes, QUIT, LANGUAGE, and the message list that MESSAGE
// fills for later display.
#include "appbi/msgbi.h"

#include <string>

#include "console/app.h"
#include "langcore/msgno.h"
#include "lang/appexit.h"
#include "lang/args.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "platform/pui.h"
#include "appbi/appbi.h"

ARRAY msglist;

void msglistput(const char* text, int32_t slot) {
  arraysetstr(msglist, text, slot < 0 ? msglist.count : uint32_t(slot));
}

namespace {

// MESSAGE(text, mode, slot): mode 2 a pane that stays until a key; a negative mode stores the
// text in the message list at the slot (-1: after the last); else the separate pane.
void bimessage() {
  const char* text;
  int32_t mode = 1, slot = -1;
  if (!argstr(1, text, "") || !argint(2, mode, 1) || !argint(3, slot, -1)) return;
  if (mode == 2) {
    msgwindow(0, text, -1, 0);
    while (pfgetkey() == 0) {
    }
    msgwindow(0, nullptr, -1, 0);
  } else if (mode < 0) {
    msglistput(text, slot);
  } else {
    msgwindow(-1, text, -1, 0);
  }
}

// MESSAGE2(number, text, total, fourth): the message panes' call as it is.
void bimessage2() {
  int32_t number = 0, total = -1, fourth = -1;
  const char* text = nullptr;
  if (!argint(1, number) || (argtype(2) != 'U' && !argstr(2, text)) || !argint(3, total, -1) ||
      !argint(4, fourth, -1))
    return;
  msgwindow(number, text, total, 0);
}

// WARNING(text, position): the code of the key that closed the box as a one-character text;
// no text shows nothing and answers "".
void biwarning() {
  const char* text;
  int32_t position = -1;
  if (!argstr(1, text, "") || !argint(2, position, -1)) return;
  int key = warnbox(text);
  resulttext(key ? std::string(1, char(key)).c_str() : "");
}

// SURE(text, position, "T" focuses No): "Y" or "N" (Esc "N").
void bisure() {
  const char *text, *nofocus;
  int32_t position = -1;
  if (!argstr(1, text, "") || !argint(2, position, -1) || !argstr(3, nofocus, "F")) return;
  resulttext(surebox(text, nofocus[0] == 'T' ? 0 : 1) ? "Y" : "N");
}

void biquit() {
  if (suremsg(MSG_EXIT, 0, "")) appexit(0);
}

void bilanguage() { resultnum(app.language); }

}  // namespace

void msgbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"MESSAGE", bimessage}, {"MESSAGE2", bimessage2}, {"WARNING", biwarning},
              {"SURE", bisure},       {"QUIT", biquit},         {"LANGUAGE", bilanguage}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
