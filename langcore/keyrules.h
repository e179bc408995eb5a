// Key rules the data commands of both runtimes share: the WHILE condition of a scoped command
// turned into scope keys, and the number part of AUTONO keys.
#pragma once
#include <string>

// A WHILE condition "left op right", split at its first operator character outside quotes
// other than "+" (which joins keys). The text is taken after the operator words were
// translated (== ?, <= {, >= }). False when it holds no operator.
struct WHILEPARTS {
  std::string left, right;   // the sides' source texts, the right one without outer blanks
  char op = 0;
};
bool whilesplit(const std::string& text, WHILEPARTS& parts);
// The scope keys of the evaluated sides: "=" and "?" low = high = right; "<" right with its
// last byte lowered by one; ">" raised by one; "{" and "}" the sides as they are. False for
// another operator or an empty side.
bool whilekeys(char op, const std::string& left, const std::string& right, std::string& low,
               std::string& high);

// The number part of an AUTONO key as a number: digits (and blanks) as they read; a first
// character above "@" stands for its code minus 55 times 10^(length-1), the rest read as
// digits.
double autonoparse(const std::string& text);
// n written in width characters: zero-padded digits while n < 10^width, else a letter for the
// leading value (code + 55) and width-1 zero-padded digits; "" when the leading value has no
// character (code above 255) or n is negative.
std::string autonoformat(double n, int width);

