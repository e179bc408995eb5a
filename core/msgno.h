// Numbers of the messages the core and table layers report (the message table's rows): one name
// for each number the code returns, so a reader sees what a failure means.
#pragma once

enum MSGNO : int {
  MSG_OK = 0,
  MSG_NOTFOUND = 71,      // file not found
  MSG_FILEERROR = 78,     // file error (name too long, other system errors)
  MSG_OVERLIMIT = 80,     // over the limit
  MSG_LOGAREA = 93,       // a system or log table in the wrong work area
  MSG_TEXTLONG = 106,     // text too long
  MSG_BADARG = 121,       // bad argument
  MSG_NOAREA = 123,       // no such work area
  MSG_NOALIAS = 124,      // no such alias
  MSG_NOFREEAREA = 125,   // no free work area
  MSG_NOTLOCKED = 126,    // the record may not be written (not locked)
  MSG_EXCLNEEDED = 128,   // exclusive use needed
  MSG_TABLEREAD = 129,    // table read error
  MSG_TABLEWRITE = 130,   // table write error
  MSG_LOCKREFUSED = 131,  // lock refused
  MSG_BADTYPE = 132,      // bad field or table type
  MSG_BADHEADER = 133,    // bad table header
  MSG_RECTOOLONG = 134,   // record too long
  MSG_NOTABLE = 135,      // no table in use
  MSG_TABLEINUSE = 136,   // table in use
  MSG_NOFIELD = 137,      // no such field
  MSG_NOFIELDS = 138,     // no field to copy
  MSG_MEMOREAD = 139,     // memo read error (missing, short or damaged value)
  MSG_MEMOWRITE = 140,    // memo write error
  MSG_MEMOLOCK = 141,     // memo lock refused
  MSG_MEMOFREE = 142,     // a map-page or free block named as a value
  MSG_MEMOMAP = 143,      // not a memo file or map page, or a value not fitting its group
  MSG_MEMORUN = 144,      // more blocks than a group holds
  MSG_NOTBINARY = 145,    // not a binary field
  MSG_BINARYFIELD = 146,  // a binary field written as text
  MSG_NOINDEX = 151,      // no index
  MSG_TEMPINDEX = 157,    // not while a temporary index is open
  MSG_HASDBT = 306,       // the memo object already has a ".DBT" file
  MSG_HASDBX = 307,       // the memo object already has a ".DBX" file
};
