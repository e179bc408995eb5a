// The work-area built-ins: open, close and select tables (USE, SELECT, ALIAS, CLOSE, CLOSEALL,
// USED), the save stacks of PUSH and POP, and the data settings and directories (SETEXCL ...
// SETSND, PATH). Each is the handler of its keyword row (lang/keywords.def).
#pragma once

void biuse();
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
