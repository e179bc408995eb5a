// The work-area built-ins: open, close and select tables (USE, SELECT, ALIAS, CLOSE, CLOSEALL,
// USED), the save stacks of PUSH and POP, and the data settings and directories (SETEXCL ...
// SETSND, PATH). Each is the handler of its keyword row (lang/keywords.def).
#pragma once
#include <cstdint>
#include <string>

void biuse();
// Gives the table just opened in the current area the alias name; another area holding that
// alias already is message 136 and the table is closed again (answered).
int usealias(const std::string& name);
void biselect();
void bialias();
void biclose();
void bicloseall();
void biused();
void bipush();
void bipop();

void bisetexcl();
void bisetdele();
void bisettalk();
void bisetsafe();
void bisetmtxbk();
void bisetdbxbk();
void bisetdft();
void bisetsnd();
void bipath();

// The save stacks and their depth (tests; program start).
constexpr int PUSHDEPTH = 10;
void areastacksreset();
int areastackdepth(char kind);   // 'L' areas, 'B' windows, 'S' catalogue positions

// The window stack as PUSH('BOX') and POP('BOX') see it: the current window's id (0: none), and
// making the window of an id current again (false when it no longer exists). The console
// installs them; without them BOX saves nothing that POP could give back.
struct AREAWINHOOKS {
  uint32_t (*current)() = nullptr;
  bool (*activate)(uint32_t id) = nullptr;
};
void areawinhooksset(const AREAWINHOOKS& h);
const AREAWINHOOKS& areawinhooks();
