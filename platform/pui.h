// Platform seams for every wait on a person: the key source, the alert and the yes/no question.
// The console installs real ones; until then (and in tests) the headless backend serves a
// script, and a wait on an empty script fails at once instead of hanging.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>

struct PFUI {
  std::function<int()> getkey;                          // next key code (blocks in a real UI)
  std::function<bool()> keywaiting;                     // a key can be read without waiting
  std::function<int()> peekkey;                         // the next key code, left for getkey; 0 none
  std::function<void(const char*)> alert;               // show a text; returns when dismissed
  std::function<int(const char*, int)> ask;             // yes/no question: 1 yes, 0 no
  std::function<void()> beep;
};

void pfuiinstall(const PFUI& ui);   // replace the backend
void pfuiheadless();                // back to the scripted backend with empty scripts

int pfgetkey();
bool pfkeywaiting();
int pfpeekkey();
void pfalert(const char* text);
int pfask(const char* text, int defanswer);
void pfbeep();

// Headless script: keys and answers are served in order; alerts and questions are recorded.
void pfscriptkeys(std::initializer_list<int> keys);
void pfscriptanswers(std::initializer_list<int> answers);
const std::string& pflastalert();   // text of the last alert or question asked
int pfbeepcount();
// Called when a wait finds its script empty; the default prints the text and aborts.
void pfonemptyscript(std::function<void(const char*)> handler);
