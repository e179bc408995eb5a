// Keys of the test's own X server bound to wide characters before a run starts, so that xdotool
// types them without changing the key map under a running window.
#pragma once

#include <string>
#include <vector>

// Binds each wide character of the UTF-8 text to a key of the server on $DISPLAY that had no
// symbols when the first call found them (spare, filled on that call); characters past the
// spare keys stay unbound (xdotool maps them for the stroke). False when the server is not reached.
bool bindwide(const std::string& utf8, std::vector<unsigned char>& spare);
