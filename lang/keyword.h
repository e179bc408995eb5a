// The keyword table (one row per command, function and statement kind of the language), the
// call frame through which a handler receives its arguments, and the dispatcher execstmt.
//
// Rows: the named rows of lang/keywords.def (0 to 378; 143 and 378 carry no keyword), 64 free
// rows (379 to 442) for user and DLL functions, and the end row 443. Compiled object text stores
// row indexes, so the numbering never changes.
//
// A call item is the row index, "." and the name ("17.AREAD"); its arguments follow it as items
// of the step: operand tokens (texts) or compiled expressions (nested step lists).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"
#include "lang/slots.h"

using KWHANDLER = void (*)();

struct KEYWORD {
  KWHANDLER handler;   // null for ERROR, NONE, the rows without keyword and the end row
  uint8_t count;       // most argument tokens; 32 means up to 32
  char letter;         // result: V none, C, N, D, L, X decided when bound; 0 the end row
};

constexpr int KWNAMEW = 11;        // name cell: at most 10 characters and a NUL
constexpr int KWRES = 8001;        // string resource of row 0's name
constexpr int KWNAMED = 379;       // rows 0 to 378
constexpr int KWFREE = 379;        // first free row
constexpr int KWFREECOUNT = 64;
constexpr int KWEND = 443;         // the end row
constexpr int KWROWS = 444;
constexpr int KWMAXARGS = 32;

// Rows the dispatcher knows by number.
enum : int { KW_ERROR = 0, KW_OPERATE = 1, KW_NONE = 2, KW_ASSIGN = 3, KW_MEMOEDIT = 10, KW_MOD = 197 };

struct KWTABLE {
  KEYWORD rows[KWROWS];
  char names[KWROWS][KWNAMEW];   // blank-padded to 4 characters ("USE ", "&   ")
};

extern KWTABLE kwtable;
extern uint32_t kwnamegen;   // moves on whenever a row's name changes (what compiles depends on it)

// The named rows from keywords.def, the free rows unbound (empty names), the end row.
void keywordreset();
// Name of row i as its string resource (KWRES + i) holds it, without padding; null outside
// the named rows or for a row without keyword.
const char* keywordresource(int id);
// The row's name cell; "" outside the table.
const char* keywordname(int row);

// The row of a name: at most 10 characters, compared over at least 4 (blank-padded), case
// sensitive, first row wins ("REPL" finds REPLICATE); 0 when none.
int keywordfind(const char* name);

// Binds the first free row to a user function (name at most 10 characters, padded to 4).
// 81 with the name when the name has a row already, 80 "USER FUNCTION" when no row is free.
void userfuncadd(const char* name, int count, char letter);
// Every row after the named rows, up to the end row, becomes free again (name " ").
void userfuncreset();
// Binds the user functions of a list: one row a function, TAB-separated, "INT." and the
// module name, argument count, result letter; rows of other kinds are passed over.
void userfunsbind(const char* list);

// Handlers shared by many rows.
void kwnothing();     // does nothing
void kwmissing();     // a built-in not available in this build: message 79 with its name
void userrowcall();   // free rows: runs "INT." plus the row's name as a program module
// Reports a bad argument of the running built-in: message 121 with its name and "()".
void kwbadarg();

// EVALSTACK: the argument values of the calls in progress, three parallel vectors.
struct EVALSTACK {
  uint32_t capacity = 0;
  uint32_t top = 1;                 // next free entry; entry 0 is never used
  std::vector<void*> values;
  std::vector<char> types;
  std::vector<VALCELL> cells;       // numbers and logicals decoded from tokens, and copies of
                                    // variables' numbers, dates and logicals
  std::vector<std::string> texts;   // copies of variables' texts
  std::vector<int32_t> from;        // the variable a copied text came from (0: none)
};

// CALLFRAME: the running built-in call. Argument i (from 1) is argv[i] of type argt[i].
struct CALLFRAME {
  uint32_t argc = 0;
  void** argv = nullptr;
  char* argt = nullptr;
  char declared = 0;        // the row's result letter
  int32_t resultslot = 0;   // the slot that receives the result
  int32_t keyword = 0;      // the row being run
};

extern EVALSTACK evalstack;
extern CALLFRAME callframe;
// While 0 the dispatcher leaves the frame pointing at the call just made, for the caller.
extern uint8_t keepswitch;

constexpr uint32_t EVALSTACKSIZE = 2048;   // unless KSTSTK says otherwise
constexpr uint32_t EVALSTACKRESERVE = 32;  // a call needs this many free entries

// Allocates the evaluation stack (start-up); top back to 1.
void evalstackinit(uint32_t capacity = EVALSTACKSIZE);
// Tests: stack reallocated, frame cleared, keep switch 1.
void dispatchreset();

// Stack entry e takes the value at a variable position as an argument of a call (a variable's
// value copied).
void argput(uint32_t e, int32_t pos);

// Argument i of the running call: its type ("U" beyond the count), its text (a text or date,
// "T"/"F" for a logical, else ""), its number (0 unless "N").
inline char argtype(uint32_t i) { return i >= 1 && i <= callframe.argc ? callframe.argt[i] : 'U'; }
// The memory variable whose text argument i was copied from (0: a constant, slot or value).
int32_t argvariable(uint32_t i);
inline const char* argtext(uint32_t i) {
  char t = argtype(i);
  if (t == 'C' || t == 'D' || t == 'L') return static_cast<const char*>(callframe.argv[i]);
  return emptytext;
}
inline double argnum(uint32_t i) {
  double x = 0;
  if (argtype(i) == 'N') std::memcpy(&x, callframe.argv[i], sizeof x);
  return x;
}

// Runs the call whose item is step[first] with the items after it up to step[last] (0: the
// step's last item) as arguments; the result goes into resultslot (0: the first free slot,
// where the caller reads it at once). 0 when the call ran, 1 when it failed (already reported
// or quiet).
int execstmt(ARRAY& step, uint32_t first, uint32_t last, int32_t resultslot);
// MEMOEDIT's edited text: true, with the text, when the editor changed it (the holder is
// emptied); the dispatcher stores it into the memory variable of argument 1. Null until the
// text editor installs it.
extern bool (*memoedittext)(std::string& text);
// After MEMOEDIT's handler, while its call frame stands: the changed text into its variable.
void memoeditstore();
// The call frame of row `row` (result letter `letter`) over the stack entries from s, n of them
// its arguments, its result into resultslot; gives the caller's frame, which frameleave puts
// back (all of it while the keep switch is on) with the stack's top at s.
CALLFRAME frameenter(int row, char letter, uint32_t s, uint32_t n, int32_t resultslot);
void frameleave(const CALLFRAME& saved, uint32_t s);
// The handler's result into the frame's result slot; "X" stands for the row's result letter.
void setresult(const void* value, char letter);
