// Change-log tables: a table's log (path + ".LBF", its own memo file and a one-tag index on the
// key of the table's first unique tag) keeps, per record the application touches, its values
// before the first change (O) and its latest values (N), appends (A, X when deleted again),
// deletions (D, K) and when each was last stamped. Applied entries get lower-case letters.
// The table layer writes the log from the hooks in dbfputfield and dbfsetdelflag while a log is
// attached and no rollback or replay of the table runs.
#pragma once
#include <string>

#include "table/workarea.h"

enum : int {
  LOGWAIT = 18,         // seconds a log or apply lock waits
};

// The log file of a table: its path with ".LBF".
std::string dbflogname(const WORKAREA* w);
// Attaches (creating it when missing) or detaches the table's log. An existing log whose index
// cannot be opened has it built again; the file is never removed. A new log whose index cannot
// be built is removed again. 0 or the error.
int dbflogopen(WORKAREA* w, bool on);
// Builds TAG1 of the attached log on the key of the table's first unique tag (message 160).
int dbflogtag(WORKAREA* w);
// The key text of the table's current record (the key pieces joined); false when a piece is
// blank or the key cannot be made.
bool dbflogkey(WORKAREA* w, std::string& key);
// The LOG@TYPE letter of the record's latest entry, the log positioned on it; 0 when there is
// none or after an error (lasterror).
char dbflogfind(WORKAREA* w, const std::string& key);
// Hooks: field i is about to receive text; the deletion mark is about to become mark.
int dbflogfield(WORKAREA* w, int i, const char* text);
int dbflogmark(WORKAREA* w, char mark);
// The rules the language runs around an applied change (installed by the language; null: none).
// cascade(mode) runs the current area's cascade and post rules: 0 takes back what the record
// posted (before a delete or an update), 1 posts it again; true when a rule failed.
// keytext(w, expression, key) makes the key text of w's current record for a key expression
// that is more than character fields joined by "+": each piece evaluated, joined; false when a
// piece is blank or not a text (the record is then not logged).
struct LOGHOOKS {
  bool (*cascade)(int mode) = nullptr;
  bool (*keytext)(WORKAREA* w, const char* expr, std::string& key) = nullptr;
};
extern LOGHOOKS loghooks;

// Applies the log's current record to the table (redo or undo); with rules the table's area is
// the current one and its cascade rules run. The letter written back into the log record is
// returned through *result (0 when nothing was done).
int dbflogapply(WORKAREA* w, bool redo, bool rules = false, char* result = nullptr);
int dbflogkeysupd(WORKAREA* w);   // the log's current record into the table's current record

// Rollback (redo false: last log record down to the first) or replay (redo true) of the whole
// log; cond, when given, picks the log records to apply (the log is its argument).
using LOGCOND = bool (*)(WORKAREA* log, void* ctx);
int dbflogrun(WORKAREA* w, bool redo, LOGCOND cond = nullptr, void* ctx = nullptr, bool rules = false);
// Packs (removes deleted log records) or empties the log file; an attached log is attached again.
int dbflogclear(WORKAREA* w, bool pack);

// Set while a key change is being made: a record's first logged change then logs D and A.
extern bool logchangekey;

// The current area's forms (message 135 without a table).
int curlog(bool on);
int curlogclear(bool pack);
int currollback(LOGCOND cond = nullptr, void* ctx = nullptr, bool rules = false);
int curreplay(LOGCOND cond = nullptr, void* ctx = nullptr, bool rules = false);
// With a log table open in the current area: its current record applied (redo or undo) to the
// table open under the same alias in another area, which keeps its first unique tag as its
// order afterwards; the current area and the log's record come back. That table's attached log
// is freed (the open log stands in for it). Nothing without a table in the current area.
int curlogapply(bool redo);
