// The help project writer: the catalogue's help pages (modules "HLP." and a topic name) as the
// source of a compiled help file, a project file (name + ".hpj") and one Rich Text topic file
// (name + ".RTF"), both with CR LF line ends.
//
// Topic file: a fixed head (the Ming font, number 75, character set 136; 16 colours; the styles
// Normal, footnote text and footnote reference; A4 paper), the index topic HELPLIST with a jump
// line per page, "\page", then one topic per page: the footnotes "#", "$" and "k" with the topic
// name and "+" with its browse number (PAGE:5, 10, 15 ...), the help text lines one "\par" each,
// the hot spots of OBJ1 (cells 1 to 4: line, column, length, target) as double-underlined jumps
// with the target hidden behind, and "\par \page". A Big5 character is written as two "\'xx"
// escapes; "\", "{" and "}" of the text as "\\", "\{" and "\}", in the footnotes as in the lines.
#pragma once
#include <string>

// Writes both files from the catalogue in its work area; the name is used as given when it
// holds "\", "/" or ":", else behind basepath. Nothing for an empty name. The current work
// area, its record and the catalogue's filter and record are put back. 0, or the message
// number of a file that could not be written (reported; the work ends there).
int helpprojwrite(const char* name, const std::string& basepath);
