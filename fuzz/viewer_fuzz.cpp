// The report viewer's reader: a report text loaded, cut into pages and every page walked into
// drawing operations (control letters, picture and bar-code fields) with the bar codes laid out.
// Pages must cover the lines in order; nothing may read outside a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewer/viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int lpp = size ? data[0] % 8 : 0;   // some inputs with a lines-per-page option
  auto lines = vloadlines(in);
  auto ends = vpaginate(lines, lpp, 1 + (size ? data[size - 1] % 70 : 64));
  // Pages cover every line but a closing line that holds only the page-end byte.
  int total = static_cast<int>(lines.size());
  bool closing = ends.back() == total - 1 && lines.back().find_first_not_of(' ', 1) == std::string::npos &&
                 lines.back()[0] == '\x0c';
  if (ends.size() < 2 || ends.front() != 0 || (ends.back() != total && !closing)) std::abort();
  for (size_t k = 1; k < ends.size(); k++)
    if (ends[k] <= ends[k - 1]) std::abort();
  VMETRICS m;
  VATTR a;
  std::vector<VDRAWOP> ops;
  for (size_t k = 1; k < ends.size() && k < 64; k++) {
    ops.clear();
    vdrawpage(lines, ends[k - 1], ends[k], m, a, lpp != 1, ops);
    for (const auto& op : ops) {
      if (op.kind != VOpKind::BarCode) continue;
      VBARCODE b;
      if (code39layout(op.text, op.x, op.y, op.w, op.h, b) && b.bars.empty()) std::abort();
    }
  }
  return 0;
}
