// The message list: texts MESSAGE with a negative mode keeps for later display.
#pragma once
#include <cstdint>

#include "core/array.h"

extern ARRAY msglist;
// The text into slot (below 0: after the last).
void msglistput(const char* text, int32_t slot);
