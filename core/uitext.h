// The system's own texts drawn outside the message table (box titles and buttons, the totals
// caption), each in the two languages of the settings records: 1 Traditional Chinese (Big5, the
// default), 2 English. One table holds both forms; the language in force picks one.
#pragma once
#include <string>

enum UITEXT : int {
  UI_TOTAL,     // "Total:" before a browse's or a table box's first total
  UI_YES,       // the SURE box's buttons
  UI_NO,
  UI_ERRYES,    // the ERROR box's buttons
  UI_ERRNO,
  UI_DEBUG,
  UI_LIST,
  UI_OK,        // the WARNING box's button, dialogs' OK
  UI_CANCEL,
  UI_ERROR,     // box captions
  UI_WARNING,
  UI_SURE,
  UI_COUNT
};

extern int uilanguage;   // 1 Chinese, 2 English; LANGUAGE's number

// The text in the language in force.
const char* uitext(UITEXT id);
// A word of the table given in its English form ("YES", "OK") in the language in force; any other
// word as it is.
std::string uiword(const std::string& english);
