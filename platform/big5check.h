// UTF-8 to Big5 that says when it could not: for input a program must refuse rather than
// store with "?" in place of what did not convert.
#pragma once
#include <string>
#include <string_view>

// As utf8tobig5 (big5conv.h), answering false when some bytes were not UTF-8 or some character
// has no Big5 form (out still holds the text with "?" in their place).
bool big5encode(std::string_view utf8, std::string& out);
