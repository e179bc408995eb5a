/*
 * Keeps two parallel arrays in step: the upper-cased key's index in layoutkeys is also the index
 * of its rectangle row in layouts.
 */
#include "lang/boxpos.h"

#include <string>

#include "core/array.h"
#include "core/resolve.h"
#include "lang/memvar.h"

void boxposset(const char* key, const int32_t rect[4]) {
  std::string k = key ? key : "";
  upperbig5(k.data());
  uint32_t at = arrayfind(memvar.layoutkeys, k.c_str(), 0, true);
  if (at >= memvar.layoutkeys.count) arraysetstr(memvar.layoutkeys, k.c_str(), at);
  ARRAY& row = arraynest(memvar.layouts, at);
  for (uint32_t j = 0; j < 4; j++) arraysetint(row, rect[j], j);
  // An existing fifth cell keeps its value; only a shorter row gets 0.
  if (row.count < 5) arraysetint(row, 0, 4);
  for (uint32_t j = 5; j < 9; j++) arraysetint(row, 0, j);   // no pixel placement over the rectangle
  if (row.count < 10) arraysetstr(row, "", 9);
}
