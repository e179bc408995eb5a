// The module compiler: program source to compiled object text, definition rows to their object
// text, the command syntax table (INTSYX) and its matching, the compile state and its log.
//
// Object text of a program module, one line per source line (LF-separated, no LF after the
// last line; the line number of a source line is the index of its object line):
//   "2"                              empty, comment, PARAMETERS and EXTERNAL lines
//   "3.ASSIGN" TAB target TAB value   and every other statement: the call item (keyword row,
//                                     "." and, with the names switch on, the keyword's name),
//                                     then one TAB-separated field per argument: an operand
//                                     token or a compiled expression (BEL-ended steps)
//   "9.:NAME,"                        a procedure starts; the header row of the section that
//                                     ends here follows on the same line
//   "2.NONE" TAB name TAB name ...    header row: the section's local names (parameters first),
//                                     referenced inside the section as "@k.NAME"
//   "0.#101:()"                       a line that did not compile: running it reports its
//                                     message (number, ":" and the short text) and stops
// Jump targets of INTGO, INTGOIF and INTCASE are line numbers of the whole module ("|12").
//
// Syntax table rows: pattern words, then one word ":" NAME(arguments). Upper-case pattern words
// are literals (a statement word matches over its own length, at least 4 letters), lower-case
// words are placeholders, ".." takes the rest of the statement as texts, a placeholder ending
// ";" takes the rest of the line. Lower-case words of the template are placeholders; endi...,
// endd..., do, case, endc... and labe... stand for jump targets. Rows 0 to 2 are never matched.
#pragma once
#include <cstdint>
#include <string>

#include <vector>

#include "core/array.h"
#include "core/ctype.h"

// One compile error: the module (modcompile's list), the line (from 0), the message and its
// short text.
struct COMPILEFAULT {
  std::string module;
  int32_t line = 0;
  int num = 0;
  std::string text;
};

struct COMPILESTATE {
  int32_t line = -1;          // line counter of the running compile, -1 when none runs
  uint8_t quiet = 0;          // the last program compiled had at most one line, outside modcompile
  uint8_t modules = 0;        // modcompile runs: a one-line program's errors are its module's too
  CTYPE log;                  // one line per error: line (3 places) TAB message text LF
  std::string params;         // local names of the section being compiled: ",N,T,"
  std::string externals;      // names that are never local: ",A,"
  std::string mainnames;      // the main part's names, saved at its end
  const ARRAY* columns = nullptr;   // column descriptions of a definition compile, or none
  uint32_t column = 0;        // the definition cell being compiled
  std::vector<COMPILEFAULT> faults;      // the errors of the running or last compile
  std::vector<COMPILEFAULT> modfaults;   // modcompile's: the errors of every module it compiled
};

extern COMPILESTATE compilestate;
extern ARRAY syntaxlist;      // one row of words per syntax line

void compilereset();          // tests: state, log and syntax list back to their start

// The syntax list from a syntax table text (one syntax a line); answers the row count.
uint32_t syntaxload(const char* text);
void syntaxclear();
// Loads the syntax list from REMARK1 of TAB INTSYX through the module loader; false when the
// record is missing (the list then stays empty).
bool loadsyntax();

// The syntax row a statement's words match, 0 for none.
uint32_t syntaxmatch(const ARRAY& words);

// Compiles a program module's source into object text (appended to out). Does nothing when
// MOD_SWT begins with "1". Errors go to the compile log, or for a program of one line to the
// WARNING box (and both step counters stop).
void progcompile(const char* source, CTYPE& out);

// Compiles definition rows (an ARRAY of rows of cells): cells of the mask's "*" columns as
// expressions, the others trimmed; columns beyond the mask are dropped. columns: description
// rows for the compile log (cell 2 names the column), may be null.
void listcompile(ARRAY& rows, const char* mask, CTYPE& out, const ARRAY* columns);
// The link table of a help module's text: one line per word that names another help module
// in the catalogue ("HLP." + word + blank through modfindcall), or that is "ALLHLP": TAB, line,
// TAB, column, TAB, length (each from 1, 3 characters right-aligned), TAB, the word, LF. The
// current record's own name never links; the catalogue's record stays.
void helpcompile(const char* text, CTYPE& out);
// Checks rows of name, type, length, decimals before a table is created from them.
void fieldlistcheck(ARRAY& rows);

// Compiles catalogue records (the alias SYSTEM) into OBJ1: mode 1 all records with a progress
// window, 2 the current record only, other values all records quietly. names: the names
// switch for the run. A program module also gets its procedure index in REMARK4. The errors
// of the run, with their modules, are left in compilestate.modfaults.
void modcompile(int mode, int names);

// The procedure index of object text: one line per procedure, its name, TAB and the line
// number of its "9.:" line, lines separated by LF.
void procindex(const char* obj, CTYPE& out);

// Masks of the definition kinds: "*" marks an expression column.
constexpr const char* MASKSCR = "    ** *  ** *****";
constexpr const char* MASKTAB = "  * ** *  ** *****";
constexpr const char* MASKREP = "    ***** ";
constexpr const char* MASKBAT = " *** ";
