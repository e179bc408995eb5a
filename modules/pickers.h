// The pickers of the field and text editors: the clipboard window over the clipboard lines, the
// field-entry history and the data dictionary (read only) as pick lists.
#pragma once

// The clipboard lines in an editable text window (rows 0 to 10, columns 0 to 79, lines up to
// 512 bytes), opened again while a repaint request ends it; a changed text saved replaces
// the lines.
void clipboardedit();

// Hands the pickers to the field editor (copy, history and dictionary slots) and to the text
// editor (history and dictionary slots).
void pickersinstall();
