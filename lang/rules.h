// Relation and dictionary rules of the work areas: relations keep child areas on the records
// of the parent's current record; post rules keep totals in parent records; cascade rules
// delete and recall children with their parent. Every rule run leaves the current area, each
// area's record, scope and locks as it found them, except for the changes the rule makes.
//
// Kinds: "0"/"1" one-to-one relation, "."/"2" one-to-many relation (child scope; cascade),
// "3" post, "4" replace. While the rule switch (SYS_RELATION) is off only "0", "." and kinds
// below "0" are followed and no other rule runs.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct RULEROW {
  char kind = '0';
  std::string alias;   // target alias
  std::string key;     // key expression, evaluated in the rule's own area
  std::string field;   // target field
  std::string value;   // value expression
  std::string refs;    // referenced fields of the own table: name padded to 10, then ","
};

constexpr int RULEAREAS = 54;
constexpr int RULEDEPTH = 16;   // nested rule runs at most: cyclic rules stop there

// The list of an area (1 to 53); empty for most areas.
std::vector<RULEROW>& rulelist(int area);
void dictrulesfree();              // the current area's list
void rulesreset();                 // every list (tests, program start)

// Loads rule rows (lines of tab-separated cells: kind, alias, key, field, value) into the
// current area's list, replacing it; mask: one character per row, "0" drops the row ("" or
// "*" keeps all). A post or replace rule whose target is not open warns (107) when warn is set.
void dictrulesfromtext(const char* text, bool warn, const char* mask);
// Loads the rows of the catalogue's dictionary record "DBF." + name (empty: the current
// alias), field REMARK3, into the current area; an empty field changes nothing. Answers 1
// when the record is missing, else 0.
int dictrulesload(const char* name, bool warn, const char* mask);
// Installs the rules into the table layer: related areas follow the record loop of scoped
// commands, and appending commands run the append rules.
void rulesinstall();
// Appends name (cut to 10, padded, then ",") to refs for each field name found in expression
// text that belongs to tablename (a name with "->" only when its alias is tablename).
void rulefieldref(std::string& refs, const char* text, const char* tablename, bool target);

// Sets or clears (empty expression or alias) one relation of the current area.
void relationset(const char* expression, const char* alias, char kind);
// Follows the relations of the current area after a move. skiparea: an area not to touch
// (-1: one-to-many rules of kind "2" are not followed); scope: one-to-many relations set the
// child's scope.
void relationsync(bool force, int skiparea, bool scope);

bool ownercheckrules();   // ownercheck for the current area

bool rulefieldused(const char* name);
void rulefieldchange(const char* name, int phase);
// REPLACE of a field ("NAME" or "ALIAS->NAME") with a number, with its field rules.
// mode 'I' adds to the field, 'D' subtracts, else stores.
void rulereplacenum(const char* ref, double value, char mode);
void rulereplacetext(const char* ref, const char* text);

bool rulecascade(int mode);   // mode 0 delete, 1 recall: true when a rule failed
void ruledelete();
bool rulerecall();            // false when a rule failed (the record stays deleted)
void ruleappend();            // after an append: count rules (post of a whole number)
// Appends a record of the current area whose current tag's key fields are filled from key.
void appendbykey(const char* key);

// The field pieces of the current tag's key: (name, width) pairs; a piece with a call takes the
// name inside the bracket and the width of its value.
using KEYPIECES = std::vector<std::pair<std::string, int>>;
KEYPIECES keyfieldsplit();
// Stores the key text into the pieces' fields of the current record, each its width of
// characters, until the key is used up.
void keyfieldfill(const KEYPIECES& pieces, const std::string& key);
