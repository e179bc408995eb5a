// The rectangle a module's window opens in next (SETBOXPOS): a row of the remembered layouts
// (memvar.layoutkeys and memvar.layouts) under the module's key, upper-cased.
#pragma once
#include <cstdint>

// Sets the cell rectangle top, left, bottom, right of the key's layout row (made when missing);
// the pixel placement is cleared so that the rectangle holds.
void boxposset(const char* key, const int32_t rect[4]);
