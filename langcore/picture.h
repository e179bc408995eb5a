// PICTURE formatter: templates, merging texts into them and fitting numbers into them.
//
// A PICTURE is a function ("@" + letter + options: "@!", "@N10.2", "@D2", "@EM,Yes,No",
// "@R (999) 999") or a plain template ("999-99", "!XXXX").
//
// Template characters for texts: "9" "#" "X" "N" "A" take the next value character, "!" takes it
// upper-cased (a to z only), "L" shows "T" for "T" or "Y" else "F", "Y" shows "Y" for "T" or "Y"
// else "N". For numbers "9" "#" "L" "*" "$" are digit places, before the point and after it
// ("*" and "$" stay where the digit is a leading blank), "," separates groups, "." is the
// point. Anything else is a literal.
//
// Big5: a two-byte character fills two places. In a template it is a two-place literal (its
// second byte is never read as a template character); a value character is shown only where two
// adjacent places both take characters, and is never split or upper-cased: where it cannot be
// shown whole, its places show blanks (literals stay).
//
// The formatter reads DATE_TYPE, CENTURY and the rules (VALRULES) from the CORESET it is given
// and writes into the PICTSTATE it is given; KESTRA passes its own (the defaults), the script
// engine its context's. The engine's rules leave out KESTRA's editing functions ("@E" "@M" "@P"
// "@V" "@W" are other letters there), keep the point of "@Nw.0" and show "@C" numbers without
// their minus.
//
// A text's result keeps the template's width (report columns rely on it): a place past the
// value's end, or under a character that cannot be shown whole, is a blank; but in KESTRA a
// "!", "L" or "Y" place past the value's end ends the result there (the engine shows a blank).
#pragma once

#include <string>

#include "langcore/coreset.h"

constexpr int PICTMAX = 256;       // longest template (but "@N" with its separators)
constexpr int PICTAFTERBLANK = 254;   // longest template taken after a function's blank

// Result kinds of formatpicture.
constexpr int PICTNORMAL = 0;
constexpr int PICTESAY = 1;        // "@ES": the text after the function, the value unused
constexpr int PICTEDITOR = 2;      // "@M" "@P" "@V" "@W": an empty text; an editor shows the value

struct PICTSTATE {
  std::string result;              // the last result; valid until the next call
  int kind = PICTNORMAL;           // result kind of the last formatpicture
};

extern PICTSTATE pictstate;        // KESTRA's formatter (lang/)

// The template a picture stands for. text may be null (then its length counts as 0 and a
// function without width or template takes the number's own digits, with a place for the sign
// of a negative number unless "@Y", "@(" or "@)" show it).
const char* picturetemplate(const char* picture, const char* text, double number,
                            PICTSTATE& st = pictstate, const CORESET& set = coreset);

// A text value under a picture ("@N" reads the value as a number). Sets st.kind.
const char* formatpicture(const char* value, const char* picture, PICTSTATE& st = pictstate,
                          const CORESET& set = coreset);

// A number under a picture: stars when it does not fit, empty for a null picture. With list
// set, "@Y", "@(" and "@)" keep the sign and "@EM" gives the number as 2 characters.
const char* numpicture(double number, const char* picture, int list, PICTSTATE& st = pictstate,
                       const CORESET& set = coreset);

// What a logical is shown and edited under: the template "Y" (Y or N) for a picture beginning
// with "Y", else "L" (T or F); and its letter under that picture.
const char* logicaltemplate(const char* picture);
const char* logicalletter(bool yes, const char* picture);

// The template of a picture for a text of textlen bytes (-1 for none) or for the number x;
// signplace gives a negative number's own template a place for its sign.
std::string buildtemplate(const char* pic, long textlen, double x, bool signplace,
                          const CORESET& set);
