// The headless backend of the person seams: scripted keys and answers, recorded alerts.
#include "platform/pui.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

// The one state behind the scripted backend; the script functions fill its queues at the back and
// the waits take from the front.
struct HEADLESS {
  std::deque<int> keys;
  std::deque<int> answers;
  std::string lastalert;
  int beeps = 0;
  std::function<void(const char*)> onempty;
};

HEADLESS& hl() {
  static HEADLESS h;
  return h;
}

void emptyscript(const char* what) {
  // The handler can get out by throwing; when it returns, the process aborts, so callers may read
  // front() without a second check.
  if (hl().onempty) hl().onempty(what);
  std::fprintf(stderr, "headless: %s with an empty script\n", what);
  std::abort();
}

PFUI headlessui() {
  PFUI ui;
  ui.getkey = [] {
    if (hl().keys.empty()) emptyscript("key wait");
    int k = hl().keys.front();
    hl().keys.pop_front();
    return k;
  };
  ui.keywaiting = [] { return !hl().keys.empty(); };
  ui.peekkey = [] { return hl().keys.empty() ? 0 : hl().keys.front(); };
  ui.alert = [](const char* text) { hl().lastalert = text ? text : ""; };
  ui.ask = [](const char* text, int) {
    // Recorded before the script is checked, so a handler for an empty script can already read the
    // question with pflastalert.
    hl().lastalert = text ? text : "";
    if (hl().answers.empty()) emptyscript(text && *text ? text : "question");
    int a = hl().answers.front();
    hl().answers.pop_front();
    return a;
  };
  ui.beep = [] { hl().beeps++; };
  return ui;
}

PFUI& current() {
  static PFUI ui = headlessui();
  return ui;
}

}  // namespace

void pfuiinstall(const PFUI& ui) { current() = ui; }

void pfuiheadless() {
  // The handler is copied out first because the reset wipes the whole state; keys, answers, the
  // last alert and the beep count do start afresh.
  auto onempty = hl().onempty;
  hl() = HEADLESS();
  hl().onempty = onempty;
  current() = headlessui();
}

int pfgetkey() { return current().getkey(); }
bool pfkeywaiting() { return current().keywaiting(); }
// A backend may leave peekkey unset, which reads as no key; the other members are called
// unchecked, and an empty std::function throws.
int pfpeekkey() { return current().peekkey ? current().peekkey() : 0; }
void pfalert(const char* text) { current().alert(text); }
int pfask(const char* text, int defanswer) { return current().ask(text, defanswer); }
void pfbeep() { current().beep(); }

void pfscriptkeys(std::initializer_list<int> keys) { hl().keys.insert(hl().keys.end(), keys); }
void pfscriptanswers(std::initializer_list<int> answers) {
  hl().answers.insert(hl().answers.end(), answers);
}
const std::string& pflastalert() { return hl().lastalert; }
int pfbeepcount() { return hl().beeps; }
void pfonemptyscript(std::function<void(const char*)> handler) { hl().onempty = std::move(handler); }
