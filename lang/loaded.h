// The loaded form of object text: a module's rows split into cells once, with the statements
// and expressions the runner meets most (assignments, conditional and plain jumps, the table
// built-ins' statements, operator steps over numbers, logicals and texts, calls of the value
// built-ins) decoded into instructions: operator codes, literals,
// jump targets and temporaries decoded, locals ("@n") as their place past the mark, other
// names bound to their pool position once and bound again when the pool's names change.
//
// The runner iterates only these rows: a row the loader does not decode is one instruction that
// runs the general statement over its cells (execstmt). A decoded row does its work where its
// values allow; an operator step its decoded values cannot finish (a type error to report, a
// text to join, a date) goes to the evaluator's operator (exprapply) on the same operands, and
// an operand it cannot fetch (a field of that name in the current table other than a number)
// to the evaluator's step. A row whose target or keyword is outside what it decodes (a field,
// a rebound handler, a full stack) runs as the general statement. Every observable effect is
// that of the general statement.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"
#include "lang/bi/bivalue.h"
#include "lang/stmtparts.h"
#include "langcore/textrules.h"
#include "table/cur.h"
#include "table/tablestamp.h"

// An operand of a decoded step.
// LK_EXPR: an argument of a call row written as an expression (LROW::args[n]).
enum : uint8_t { LK_NONE, LK_NUM, LK_LOG, LK_TEXT, LK_TEMP, LK_LOCAL, LK_NAME, LK_EXPR };

struct LOPND {
  uint8_t kind = LK_NONE;
  uint8_t neg = 0;              // 1 "|-NAME": the name's number with its sign turned;
                                // 2 a name with an alias ("A->B")
  int32_t n = 0;                // LK_TEMP: k; LK_LOCAL: the place after the mark
  double num = 0;               // LK_NUM
  const char* text = nullptr;   // LK_TEXT: the literal; LK_NAME: the name
  int32_t pos = 0;              // LK_NAME: the bound position ...
  uint32_t gen = 0;             // ... for this generation of the pool's names (0 unbound)
  FIELDHANDLE field;            // LK_NAME: the current table's field of the name (field -1:
                                // none), bound for that table (its open serial) and area
  std::string fieldtext;        // LK_NAME: the text or date last read from that field
};

struct LSTEP {
  uint8_t code = 0;   // operator code; 0 a call (LEXPR::calls[call])
  uint8_t temp = 0;   // the temporary it fills
  uint8_t call = 0;
  LOPND l, r;
  std::string text;   // exprfast: the texts it joined
};

struct LOADED;

// The language runs on one thread: loaded sections are shared with counts that need no atomic
// operations (a module call takes and drops one reference).
#if defined(__GLIBCXX__)
using LOADEDPTR = std::__shared_ptr<LOADED, __gnu_cxx::_S_single>;
using LOADEDWEAK = std::__weak_ptr<LOADED, __gnu_cxx::_S_single>;
#else
using LOADEDPTR = std::shared_ptr<LOADED>;
using LOADEDWEAK = std::weak_ptr<LOADED>;
#endif

// Where a section's text was read from: a catalogue record (its number and memo reference) and
// the catalogue's stamp taken before the look-up read the record.
struct LSOURCE {
  uint32_t recno = 0;
  char ref[10] = {};
  TABLESTAMP stamp;
};
// Whether the text read from kept is still the text of now's record: the same record and memo
// reference, and kept's stamp still holds at the catalogue now's was taken of.
bool sourceholds(const LSOURCE& kept, const LSOURCE& now);

// What a call site keeps of its last look-up: the module's record in the catalogue and the
// loaded section, valid while the catalogue's stamp taken before the look-up holds (the test
// the loaded cache makes) and the row still has its name.
struct CALLSITE {
  const void* loader = nullptr;   // the module loader the look-up went through
  char name[11] = {};             // the row's name cell at the look-up
  int16_t area = 0;               // the catalogue's work area
  LOADEDWEAK code;
  std::string key;                // "INT." and the name
  LSOURCE source;
};

// A call step: the keyword row, its arguments as operands when each one decodes (else the
// dispatcher decodes them), and the call site's look-up.
// A call of a value built-in whose arguments decode has the fast case of its instruction: the
// built-in's rule over the decoded values (lang/bi/bivalue.h) while the row keeps the handler it
// had when decoded; where the rule declines, the call runs as the dispatcher makes it.
struct LCALL {
  ARRAY* step = nullptr;
  int32_t row = 0;
  bool args = false;              // every argument decoded
  std::vector<LOPND> argv;
  CALLSITE site;
  void (*handler)() = nullptr;    // the row's handler when decoded, with
  BIVALUE value = nullptr;        // its rule (null: none)
  BIROOM room;                    // the rule's result text
};

// A compiled expression (a step list) decoded. Neither fast nor slotted: the evaluator runs the
// step list (a macro, a system variable).
struct LEXPR {
  ARRAY* code = nullptr;   // the step list it was decoded from
  bool fast = false;       // decoded, its calls (if any) each of a value built-in's rule
  bool simple = false;     // one step over numbers and locals (the lane for numbers)
  uint8_t temps = 0;       // highest temporary used, plus one
  std::vector<LSTEP> steps;
  std::vector<LCALL> calls;   // any: the steps run over the slots as the evaluator runs them
  bool slotted = false;       // decoded with calls: exprslots runs it
  LOPND lone;              // a lone operand (no steps)
};

// A value as the decoded path holds it: by value, a number in place. Only the member of its
// type is set.
struct LVAL {
  char type;
  bool log;
  double num;
  const char* text;
};

enum : uint8_t { LR_GENERIC, LR_EMPTY, LR_ASSIGN, LR_GOIF, LR_GO, LR_RETURN, LR_CALL };

struct LROW {
  uint8_t kind = LR_GENERIC;
  LOPND target;        // LR_ASSIGN: a local or a name
  LOPND value;         // a value written as a token (LR_ASSIGN, LR_GOIF, LR_RETURN)
  LEXPR expr;          // a value written as an expression (fast when decoded)
  int32_t jump = 0;    // LR_GOIF, LR_GO: the step counter's new value; LR_RETURN: the
                       // keyword row
  bool valued = false; // LR_RETURN: with a value
  bool lane = false;   // the row loop's lane takes it: LR_GO, LR_EMPTY, and LR_ASSIGN (to a
                       // local), LR_GOIF or LR_RETURN over one step of numbers and locals
  STMTPARTS parts;     // what the row's built-in compiled from its argument texts
  LCALL call;          // LR_CALL: a statement of a table built-in (APPEND, REPLACE, SEEK, SKIP,
                       // GOTO), its arguments tokens or expressions decoded without calls but
                       // of the value built-ins
  std::vector<LEXPR> args;   // its arguments written as expressions
};

// A row over number literals and locals in the form the row loop's tight run takes it
// (lanerun): an assignment of one arithmetic step to a local, a jump on one comparison, a jump
// on MOD's value compared with a number (what the row's call and comparison give), a plain jump,
// an empty row. Any other row is LQ_NONE and ends the tight run.
enum : uint8_t {
  LQ_NONE, LQ_EMPTY, LQ_GO,
  LQ_ADD, LQ_SUB, LQ_MUL, LQ_DIV,   // in the order of their operator codes
  LQ_IFLT, LQ_IFLE, LQ_IFGT, LQ_IFGE, LQ_IFEQ, LQ_IFNE, LQ_IFCMP,   // the last: numcompare's
  LQ_IFMOD   // a jump on MOD(left, right) compared (code) with a third operand (against)
};
struct LQUICK {
  uint8_t kind = LQ_NONE;
  uint8_t code = 0;      // the operator code: a jump's comparison, an assignment's arithmetic
  uint16_t target = 0;   // an assignment's local, as an index into LOADED::qcells
  uint16_t left = 0, right = 0;   // the operands, as indexes into LOADED::qcells
  int32_t jump = 0;      // LQ_GO, LQ_IF..: the step counter's new value
  uint16_t against = 0;  // LQ_IFMOD: what MOD's value is compared with
  uint8_t side = 0;      // LQ_IFMOD: 1 when MOD's value is the comparison's right operand
};

// One section of a module, loaded: its rows (cells) and their instructions.
struct LOADED {
  ARRAY steps;
  std::vector<LROW> rows;
  std::vector<LQUICK> quick;    // one per row, and an LQ_NONE row past the last
  int32_t quickmax = -1;        // the highest local place the quick rows name
  int32_t quicktemps = 0;       // the most temporaries a quick row's expression takes
  // the number cells the quick rows work on: first the locals they name (their places past the
  // mark in qlocals), set at each tight run's start (null: not a number now), then their
  // literals (qlits)
  std::vector<int32_t> qlocals;
  std::vector<double> qlits;
  std::vector<double*> qcells;
  ARRAY* header = nullptr;   // the section's header row (the last row, "2."): its locals
  int32_t offset = -1;       // a procedure's "9.:" line in its module's object text, -1 none
};

// Splits object text into rows and cells (jump targets rebased for a procedure cut out of its
// module when offset >= 0) and decodes the rows.
LOADEDPTR loadmodule(const char* text, int32_t offset);
// The loaded form of a section, kept per module, section and text: the same text loads once.
LOADEDPTR loadcached(const std::string& key, const char* text, int32_t offset);
void loadcacheclear();

// The section loaded for key when the source it was read from holds at s (sourceholds); null
// otherwise.
LOADEDPTR loadbysource(const std::string& key, const LSOURCE& s);
// Marks the section loaded last for key as read from s (a source whose stamp is not settled
// never holds).
void loadsourceset(const std::string& key, const LSOURCE& s);

// Decodes a step list (kept by the caller, unchanged while the LEXPR is used).
void exprload(ARRAY& code, LEXPR& out);
// Runs a decoded expression over values held here, its calls by their built-ins' rules: true
// with its value, false, with nothing changed, when a step needs the slots (exprslots).
bool exprfast(LEXPR& e, LVAL& out);
// Whether running a decoded expression reaches no table, file or window: decoded without
// calls, or with calls of number, text and date built-ins only (ABS, INT, MOD, STR, SUBSTR ...).
bool exprquiet(const LEXPR& e);
// An LR_CALL row as the dispatcher runs it: its arguments into the evaluation stack (an
// expression's value as the dispatcher puts a slot's value, a text in the entry's own copy), then
// the handler. False, with nothing changed, when an argument needs the dispatcher (or the row's
// handler changed): the general statement runs the row.
bool callrow(LROW& r);
// Runs a decoded expression with operator or call steps as the evaluator runs its step list
// (each temporary in its slot, the same messages, counters and slots): its result's position, 0
// when none. A call of a user function goes through its call site.
int32_t exprslots(LEXPR& e);
// evallogical over a decoded expression.
char evallogical(LEXPR& e);

// A decoded expression bound to the fields of one table by their place in its records: such a
// field is read straight from a record's bytes (as the evaluator's slot would hold it), every
// other operand as exprfast fetches it. The record loops bind their conditions and values to
// the current area's table once and run them over each record's bytes.
struct LRECOPND {
  const LOPND* o = nullptr;   // the operand; a field of the table when width > 0
  char type = 0;              // the field's type
  uint16_t off = 0, width = 0;
  std::string text;           // the text or date last read
};
struct LRECSTEP {
  uint8_t code = 0, temp = 0;
  bool inplace = false;   // = # == of a text field and a literal, compared in the record
  uint32_t litlen = 0;    // the literal's length
  LRECOPND l, r;
};
struct LRECEXPR {
  LEXPR* e = nullptr;
  std::vector<LRECSTEP> steps;
  LRECOPND lone;
  bool fields = false;   // some operand is a field of the table
  // the forms the record loops run without a call: 'C' one comparison in place (steps[0]),
  // 'N' a lone number field (lone); 0 any other
  char quick = 0;
};
// Binds e to w's fields (w the current area's table): false when exprfast would never run e
// (calls, a memo field), and then only the evaluator runs it.
bool exprbindrec(LEXPR& e, WORKAREA* w, LRECEXPR& out);
// exprfast over one record's bytes of that table (the current record): false, with nothing
// changed, when a step needs the evaluator.
bool exprrecfast(LRECEXPR& r, const uint8_t* rec, LVAL& out);

// textcompare's = # and == of a field's bytes and a literal, without copying the field: the
// value of a step bound in place (the shared rule, langcore/textrules.h).
[[gnu::always_inline]] inline bool exprinplace(const LRECSTEP& s, const uint8_t* rec) {
  return textfieldmatch(s.code, reinterpret_cast<const char*>(rec) + s.l.off, s.l.width,
                        s.r.o->text, s.litlen);
}

// Runs a loaded section's rows by the module step counter from row 0, each one as its
// instruction: a decoded row the decoded way where it can, any other the general statement
// over its cells; the debugger stops before a row where step mode or a break line (ours: the
// break line is in this module, when no module key comes with it) says so; a break line given
// with a module key stops the section it belongs to, whenever the debugger set it.
void rowsrun(LOADED& m, bool ours);
// The break line (given with a module key) is a step of this section of the running module: the
// module in context (lang.modname) and the section's procedure offset.
bool breakinsection(const LOADED& m);
