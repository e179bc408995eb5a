// The keyword rows a fully started KESTRA still answers with "not available" (message 79): the
// built-ins without a handler of their own, and the generator's commands while no generator is
// installed. The list shrinks as they are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/main.h"
#include "lang/bi/bi_whole.h"
#include "lang/keyword.h"

const char KSTEDITION[] = "CDX";

namespace {

// The rows that remain, sorted by name.
const std::vector<std::string> REMAINING = {};

TEST(StartedKestra, TheRowsNotYetBuilt) {
  kestrainstall(KSTEDITION, nullptr);
  std::vector<std::string> got;
  for (int r = 0; r < KWNAMED; r++)
    if (kwtable.rows[r].handler == kwmissing) {
      std::string name = keywordname(r);
      got.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  if (!wholegen.gencmd) got.insert(got.end(), {"GEN", "PACKS"});
  if (!wholegen.structedit) got.insert(got.end(), {"CREATE", "MODIFY"});
  std::sort(got.begin(), got.end());
  got.erase(std::unique(got.begin(), got.end()), got.end());
  std::string list;
  for (const std::string& n : got) list += "    \"" + n + "\",\n";
  EXPECT_EQ(got, REMAINING) << list;
}

}  // namespace
