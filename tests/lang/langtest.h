// Test helper: the language engine back to its start-up state, the repository's data files and
// small built-ins bound to keyword rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lang/keyword.h"
#include "tests/lang/langreset.h"

// enginereset, then the module compiler, the interpreter, the list output and the error
// reporter (installed, headless UI) back to their start, with the message and syntax tables
// loaded from data/.
void modulereset();
// After a test of modules: the work areas, the module compiler, the interpreter, the error
// reporter, the headless UI and the keyword table back to their start.
void moduleclose();

// The value of source text run as an expression, as "type:value" (numbers in their shortest
// form), "none" for no value; the slots it took are given back.
std::string exprvalue(const std::string& source);

// exprvalue with the messages reported meanwhile (the default reporter's log): msgs, when given,
// gets the last one as "num text", "" when none.
std::string exprreported(const std::string& source, std::string* msgs = nullptr);

// A headless UI whose ERROR boxes go on ("Y"); questions answer no, alerts are kept.
// pfuiheadless() puts the scripted one back.
void uigoeson();

// A new memory variable at the end of the pool; answers its position.
int32_t newvar(const char* name, const void* value, char t);

// The bytes of a repository file by its path from the root ("data/MESSAGE.txt").
std::string repofile(const std::string& rel);

// Binds name to a free row (userfuncadd) and puts the handler behind it; answers the row.
int bindfunc(const char* name, int count, char letter, KWHANDLER h);

// Test built-ins. LEN: the length of argument 1's text; UPPER: its ASCII letters upper-cased;
// TRIM: its trailing blanks cut; TWICE: argument 1's number doubled.
void testlen();
void testupper();
void testtrim();
void testtwice();

// A table made at path from a structure text and opened in area 0, with its production index of
// `tags` (order 1) and rows of field texts appended; a failed step fails the running test.
void maketable(const std::string& path, const char* stru, const char* tags,
               const std::vector<std::vector<const char*>>& rows);

// The module loader's seam over a catalogue table in work area `area`: a record is found by
// reading MODULE ("KIND.NAME", the name upper-cased in the caller's buffer as the loader does),
// a miss in mode 0 is message 83 with the key, and the restore selects the caller's area.
void catalogueseam(int area);
