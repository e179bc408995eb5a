// The engine's own message numbers, named by what they mean in the engine. Some numbers mean
// something else in KESTRA's message table; these names are for the engine only.
#pragma once

enum TVMSGNO : int {
  TVM_OVERFLOW = 70,       // engine stack, local slot or variable table full
  TVM_FILENOTFOUND = 71,   // file not found, or not of the wanted kind
  TVM_TOOMANYFILES = 73,   // too many open files
  TVM_FILEDENIED = 74,     // file access denied
  TVM_NOTARRAY = 75,       // array operation on no array, or a zero position
  TVM_BADFILENAME = 77,    // file name refused
  TVM_FILEERROR = 78,      // any other file fault
  TVM_UNKNOWNCALL = 79,    // a name that is no statement, procedure or outside function
  TVM_NUMRANGE = 80,       // number out of range
  TVM_UNDEFINED = 82,      // a variable or field without a value, or an unknown name
  TVM_NOTLOGICAL = 86,     // a result that must be logical is not
  TVM_BADKIND = 88,        // argument or result of an unusable kind
  TVM_WRONGTYPE = 91,      // argument of the wrong type
  TVM_NOTNUMBER = 92,      // argument that must be a number is not
  TVM_BADAREA = 93,        // work area out of range
  TVM_LOADFAIL = 94,       // outside library not loaded
  TVM_FREEFAIL = 95,       // outside library not freed
  TVM_CALLFAIL = 96,       // outside function call refused or faulted
  TVM_NOEXPORT = 97,       // outside library without the export
  TVM_UNBALANCED = 101,    // unclosed quote, bracket or structure
  TVM_BADTARGET = 102,     // a syntax row's target does not fit the line
  TVM_BADLINE = 103,       // a line of no known kind
  TVM_TOOLONG = 106,       // value too long
  TVM_NOOBJECT = 109,      // no such object
  TVM_NOTFOUND = 117,      // named form, report or object reference not found
  TVM_NOMEMBEROBJ = 118,   // object path that leads to no object
  TVM_NOMETHOD = 119,      // method unknown to the object
  TVM_NOPROPERTY = 120,    // property unknown to the object
  TVM_BADARG = 121,        // missing, empty or unusable argument
  TVM_TYPEMISMATCH = 122,  // value of another type than its target
  TVM_LOCKFAIL = 131,      // lock refused
  TVM_NOTABLE = 135,       // no table in the work area
  TVM_NOFIELD = 137,       // no such field
  TVM_NOORDER = 155,       // needs a controlling order
};
