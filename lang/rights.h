// User rights: the logged-in user's groups and priorities, the right letter per table, the
// users whose records the user may change, the right letter of every work area, and the record
// right (`ownercheck`) the record-changing commands apply.
//
// Right letters compare by their codes. Per table: "0" to "2" every record may be changed,
// "3" and "4" only records whose OWNER field names the user or a user of the user list, "5" no
// record at all (and no record is shown). A table that no access list names has "0".
//
// Access list text (USER_ACS of a USER record): lines "TABLE:letter"; blanks are ignored and
// the text is upper-cased before use.
//
// The login fills this state (rightsbuild from the USER and GROUP records it read); it is
// kept for the rest of the run and replaced by the next login.
#pragma once
#include <string>
#include <vector>

struct USERGROUP {
  std::string group;   // group code
  char priority;       // the user's priority letter in it
};

struct USERRIGHT {
  std::string table;   // upper case
  char letter;
};

struct RIGHTSSTATE {
  std::vector<USERGROUP> groups;   // USERGROUPS, in the order of the GROUP table
  std::vector<USERRIGHT> rights;   // USERRIGHTS: one row per table, the lowest letter
  std::string userlist;            // USERLIST: "CODE," entries, the user's own code first
};

extern RIGHTSSTATE rights;

void rightsreset();   // empty state (program start, tests)

// The right letter of a table name (exact, as the access lists wrote it after upper-casing);
// "0" when no row names it.
char rightlookup(const char* name);
// Merges one access list text into the rights: a table already listed keeps the lower letter.
void rightsaddacs(const char* acs);

// The user list: replaced whole (GETGROUP with a text), read, and extended by one code (added
// with its "," when it is not an entry yet).
void userlistset(const char* text);
const char* userlisttext();
void userlistadd(const char* code);
// True when code (blanks around it ignored) is a whole entry of the user list.
bool userlisthas(const char* code);

// The group codes of USERGROUPS joined with ",".
std::string usergroupstext();
// True when the user belongs to the group; with a level, only where the level's first character
// is at or above (by code) the user's priority letter in that group. level null or "": none.
bool accgroup(const char* group, const char* level);

// The records of the USER and GROUP tables the rights are built from (fields trimmed).
struct USERREC {
  std::string code;   // USER_CODE
  std::string acs;    // USER_ACS
};
struct GROUPREC {
  std::string group;  // GROUP
  std::string code;   // USER_CODE
  char priority;      // PRIORITY
};
// Builds the state for the user code: groups from the GROUP records naming the user (none for
// a code that begins with a blank), rights from the access lists of the user's own record and
// of each group's record, and the user list from the members of each group whose record
// exists, as far as their priority allows. groups must be in the GROUP table's order.
void rightsbuild(const char* usercode, const std::vector<USERREC>& users,
                 const std::vector<GROUPREC>& groups);

// ---- work areas (1 to 53): the right letter of the table open there, blank when none
char arearightget(int area);
void arearightset(int area, char letter);
// At USE: the current area gets rightlookup of its alias; "3" or "4" on a table without an
// OWNER field becomes "0". At close the area's letter becomes a blank.
void arearightuse();
void arearightclose(int area);

// Whether the user may change the current record of the current area: letters up to "2"
// (and blank) yes, "5" no, others when the record's OWNER is the user's code (whole codes
// compared) or an entry of the user list.
bool ownercheck();
