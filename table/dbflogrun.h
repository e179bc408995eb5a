// The change log's commands over the language's expressions: rollbacks and replays of the
// log records a condition text picks, and the hooks the log applies through (the cascade rules
// of table/rules.h, key texts of key expressions evaluated piece by piece).
#pragma once

// Installs the log's hooks (start-up; SETLOG does it too).
void loginstall();
// Rollback (redo false) or replay (redo true) of the current table's log; a non-empty condition
// picks the log records, evaluated with the log as the current area (one that does not compile
// picks none); with rules the cascade rules run around each change.
int curlogrun(bool redo, const char* condition, bool rules);
