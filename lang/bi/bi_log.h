// The language's change-log commands: SETLOG, and printing or browsing a table's log in a work
// area of its own.
#pragma once
#include "core/ctype.h"
#include "lang/defbrowse.h"

// The report and browse runners the log's printing hands over to (installed by the programs
// that have them; null: printing and browsing show nothing). Each runs over the current area,
// which holds the log table with its order, filter and position set.
struct LOGVIEWERS {
  void (*report)(const char* name, const char* options) = nullptr;
  void (*browse)(const DEFMODULE& module, const CTYPE& compiled) = nullptr;
};
extern LOGVIEWERS logviewers;

// While a log is shown: the letter of the work area that holds it (A for area 1 ...), else "".
extern char logarealetter[2];

// Prints (mode 1, the report "PRTLOG") or browses (mode 2, the default browse of the log) the
// log of the current table, the records the condition picks; the current area, its order, the
// log-area guard and an attached log come back afterwards. Nothing without a current table.
int curlogprint(const char* condition, int mode);

// SETLOG(mode, condition, rules): without arguments "T" when the current table has a log
// attached; else the mode's operation (0 detach, 1 attach, 2 replay, 3 rollback, 4 empty,
// 5 browse, 6 print, 7 apply the log record forwards, 8 backwards, 9 pack) and "F".
void bisetlog();
