// The AUTOID counter's increment, shared by both runtimes: digits "0" to "9" and, in letter
// mode, "A" to "Z", most significant first; a carry out of the first character starts the
// counter again at "0...01".
#pragma once
#include <string>

void autoidnext(std::string& counter, bool letters);
std::string autoidfirst(int width);   // width - 1 "0" and one "1"
