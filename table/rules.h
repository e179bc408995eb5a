// Relation and dictionary rules of the work areas: relations keep child areas on the records
// of the parent's current record; post rules keep totals in parent records; cascade rules
// delete, recall and duplicate children with their parent; fill rules complete new records.
// Every rule run leaves the current area, each area's record, scope and locks as it found
// them, except for the changes the rule makes.
//
// Kinds: "0"/"1" one-to-one relation, "."/"2" one-to-many relation (child scope; cascade),
// "3" post, "4" replace, "5" fill. While the rule switch (SYS_RELATION) is off only "0", "."
// and kinds below "0" are followed and no other rule runs.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "table/cur.h"

struct RULEROW {
  char kind = '0';
  std::string alias;   // target alias
  std::string key;     // key expression, evaluated in the rule's own area
  std::string field;   // target field: a name, or an expression (quoted, or more than one
                       // operand) that yields one
  std::string value;   // value expression
  std::string refs;    // referenced fields of the own table: name padded to 10, then ","
  int row = -1;        // its row among the rule text's rows that begin neither "*" nor blank
};

// The language as the rules reach it: its settings, expressions, error context and boxes, the
// user's rights and the catalogue's dictionary records. The language installs them
// (lang/editioninstall.h); until then no rule runs.
struct RULEHOOKS {
  bool (*on)();                 // the rule switch (SYS_RELATION)
  bool (*postconfirm)();        // ask before a post adds a missing parent (POST_CONFIRM)
  const char* (*usercode)();    // the OWNER stamp (USER_CODE)
  // Source text evaluated in the current area: as a number, as a text ("" without a value),
  // as a value (its type letter, "U" for none; the number or the text), as a type width
  // (flag set for a number).
  double (*number)(const char* code);
  const char* (*text)(const char* code);
  char (*value)(const char* code, double* num, std::string* text);
  int (*typelen)(const char* code, int* flag);
  double (*fieldnum)(const char* name);   // a field of the current record as a number
  // The error context of a rule of the kind ('1' relations, '5' the append rules ...): set,
  // answering the former one, and put back.
  uint8_t (*context)(char kind);
  void (*contextback)(uint8_t former);
  // The kind of work that runs (5 while rules run: error texts and the debugger name the
  // table's definition module) set; the former one.
  uint8_t (*runkind)(uint8_t kind);
  void (*status)(int num, const char* text);         // the status line: message num, 0 clears it
  int (*sure)(int num, int dflt, const char* text);   // the SURE box: 1 yes
  void (*warn)(int num, const char* text);            // the WARNING box
  bool (*ownercheck)();                               // the user may change the current record
  char (*arearight)(int area);                        // the right letter of an area
  uint8_t (*addget)();                                // the ADD setting
  void (*addset)(uint8_t mode);
  // REMARK3 of the catalogue's dictionary record "DBF." + name; false when there is none.
  bool (*dicttext)(const char* name, std::string& text);
  void (*step)(int row);   // before the rule of that row of the rule text: the debugger's entry
};
extern RULEHOOKS rulehooks;

constexpr int RULEAREAS = 54;
constexpr int RULEDEPTH = 16;   // nested rule runs at most: cyclic rules stop there

// The list of an area (1 to 53); empty for most areas.
std::vector<RULEROW>& rulelist(int area);
// Frees the current area's list; USE and CLOSE call it for the area whose
// table is closed or replaced. dictrulesfreearea: the same for any area.
void dictrulesfree();
void dictrulesfreearea(int area);
void rulesreset();                 // every list (tests, program start)

// Loads rule rows (lines of tab-separated cells: kind, alias, key, field, value) into the
// current area's list, replacing it; mask: one character per row, "0" drops the row ("" or
// "*" keeps all). A post, replace or fill rule whose target is not open warns (107) when warn
// is set; relations to an alias that is not open are dropped.
void dictrulesfromtext(const char* text, bool warn, const char* mask);
// Loads the rows of the catalogue's dictionary record "DBF." + name (empty: the current
// alias), field REMARK3, into the current area; an empty field changes nothing. Answers 1
// when the record is missing, else 0.
int dictrulesload(const char* name, bool warn, const char* mask);
// Installs the rules into the table layer: related areas follow the record loop of scoped
// commands, and appending commands run the append rules.
void rulesinstall();
// Appends name (cut to 10, padded, then ",") to refs for each field name found in expression
// text that belongs to tablename (a name with "->" only when its alias is tablename; with
// target set, only names with "->" count).
void rulefieldref(std::string& refs, const char* text, const char* tablename, bool target);

// Sets or clears (empty expression or alias) one relation of the current area.
void relationset(const char* expression, const char* alias, char kind);
// Follows the relations of the current area after a move. skiparea: an area not to touch
// (-1: one-to-many rules of kind "2" are not followed); scope: one-to-many relations set the
// child's scope (to no record at all when the child's right letter is "5" or the parent has
// no record).
void relationsync(bool force, int skiparea, bool scope);

// A value given to a rule's field change.
struct RULEVALUE {
  char type = 'U';     // "U": no value
  double num = 0;      // "N"
  std::string text;    // "C", "D" (YYYYMMDD), "L" ("T" or "F"); with mode 1 the expression
};
// Evaluates source text in the current area ("U" for no value).
RULEVALUE ruleeval(const std::string& code);

bool rulefieldused(const char* name);
// The post and replace rules of a field's change: phase 0 before it (the old value's posts
// taken back), 1 after it. True when a post's missing parent was not added.
bool rulefieldchange(const char* name, int phase);
// Runs one row from the source area; action 0 deletes or subtracts, 1 recalls or adds, 2
// duplicates the children for the source's record `record` (the new key is evaluated there).
// True when the row failed or was refused.
bool rulerun(const RULEROW& row, int action, int sourcearea, uint32_t record = 0);
// Delete (mode 0) or recall (1) rules of the current record: children and posts; modes 2 and
// 3 only take back or give back the posts. True when a rule failed.
bool rulecascade(int mode);
// Duplicates the children of record `record` for the current record (a copy of a parent).
// True when a rule failed.
bool rulescope(uint32_t record);
// DELETE and RECALL of the current record with their rules, under a record lock. ruledelete
// answers false when the record could not be locked; rulerecall false when a rule failed or
// the lock could not be had (the record stays deleted).
bool ruledelete(int mode = 0);
bool rulerecall(int mode = 1);
// After an append (1), a copy (2) or a save (0) of the current record: fill rules, for an
// append the count posts (value a whole number or a negated name), and for an append or copy
// the OWNER stamp.
void ruleappend(int append = 1);

// The field pieces of a tag's key expression (-1: the current tag): the unique flag and
// (field, width) pairs; a piece with a call takes the name inside its bracket and the width
// of its value. decimals holds each piece's decimals for a number: a field's own, or a call's
// third argument (STR(QTY,8,2)), else 0.
struct KEYPIECES {
  bool unique = false;
  std::vector<std::pair<std::string, int>> fields;
  std::vector<int> decimals;
};
KEYPIECES keyfieldsplit(int tag = -1);
// Stores key, cut by the pieces' widths, into the current record's fields until the key is
// used up; a number field takes the number its piece reads; fields named in scrambled are
// stored scrambled.
void keyfieldfill(const KEYPIECES& pieces, const char* key,
                  const std::vector<std::string>* scrambled = nullptr);
// Appends a record of the current area whose current tag's key fields are filled from key,
// under the whole-table lock, and runs its append rules. False when the lock was refused.
bool appendbykey(const char* key);
