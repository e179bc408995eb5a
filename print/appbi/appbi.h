// The application built-ins: each file binds its keyword rows from a table of its own.
#pragma once

void textbiinstall();    // REFORM, STRCOUNT, MLQTY, LASTDAY, VOID (textbi.cpp)
void autoidinstall();    // AUTOID (autoidbi.cpp)
void msgbiinstall();     // MESSAGE, MESSAGE2, WARNING, SURE, QUIT, LANGUAGE (msgbi.cpp)
void boxbiinstall();     // screen, table and box built-ins (boxbi.cpp)
void batinstall();       // BAT (batchrun.cpp)
void mailinstall();      // MAILSEND (mailsend.cpp)

// All of the above.
void appbiinstall();
