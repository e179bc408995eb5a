// The generator's help module editor and the bitmap table's preview. Each command answers 0
// when it ran (or had nothing to do), else the number of the message that stopped it.
#pragma once
#include <cstdint>

// HLP: edits the help text (REMARK1) of the help module named by the argument in the screen
// SCR.HLPGEN; a saved, changed text is written with its compiled links (OBJ1) and stamped under
// the record's lock. A missing module is offered for creation.
uint8_t genhlpcmd(const char* command, const char* argument);
// SYSBMP: browses the bitmap table (alias SYSBMP) in TAB.SYSBMP beside a picture preview window
// in the bottom right corner of the main window; nothing while the table is not open.
uint8_t gensysbmpcmd(const char* command, const char* argument);
// BMPSHOW: draws the picture of the current record's BMP field in the preview window (while
// there is one; a record without a valid picture leaves it blank).
uint8_t genbmpshowcmd(const char* command, const char* argument);

// The preview window's platform id, 0 while there is none.
uint32_t bmppreviewwindow();
