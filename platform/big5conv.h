// Big5 <-> UTF-8 at the platform edge (iconv, code page CP950). Stored data is never converted.
#pragma once
#include <string>
#include <string_view>

std::string big5toutf8(std::string_view big5);   // undecodable bytes become U+FFFD
std::string utf8tobig5(std::string_view utf8);   // unmappable characters become "?"
