// The application built-ins: each file binds its keyword rows from a table of its own.
#pragma once

void textbiinstall();    // REFORM, STRCOUNT, MLQTY, LASTDAY, VOID (textbi.cpp)
void autoidinstall();    // AUTOID (autoidbi.cpp)
void msgbiinstall();     // MESSAGE, MESSAGE2, WARNING, SURE, QUIT, LANGUAGE (msgbi.cpp)
void boxbiinstall();     // screen, table and box built-ins (boxbi.cpp)
void batinstall();       // BAT (batchrun.cpp)
void mailinstall();      // MAILSEND (mailsend.cpp)
void winbiinstall();     // CHANGE, DEL, GETNAME, LASTMODULE, FILEEDIT, COLORDSP, WBOXHANDLE,
                         // WCURSOR, SETESC, UICHECK, WHLP (winbi.cpp)
void choosebiinstall();  // GETCOLOR, GETCOLORN, GETFONT, GETFILE, WDIR (choosebi.cpp)
void calcinstall();      // CALCULATOR, CALENDAR (calc.cpp, calendar.cpp)
void clipbiinstall();    // WCLIPREAD, WCLIPWRITE, WSCRSEND, WPLAY (clipbi.cpp)

// All of the above, the value built-ins of kst_print (print/valuebi.h) and the data and system
// built-ins of the language (lang/bi/databi.h, lang/bi/sysbi.h).
void appbiinstall();
