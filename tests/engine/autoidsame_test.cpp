// One counter file, counted in turn by KESTRA's AUTOID and the engine's: both runtimes hand out
// the one sequence (the shared counter rule, each with its own lock range from byte 0).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbi/autoidbi.h"
#include "tests/engine/fakehost.h"
#include "tests/engine/hosttest.h"

namespace fs = std::filesystem;

namespace {

class AutoidSame : public HostTest {};

TEST_F(AutoidSame, KestraAndTheEngineCountInTurns) {
  fs::path dir = fs::temp_directory_path() / ("tvautoid." + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string file = (dir / "ORDER.CFG").string();
  std::vector<std::string> got;
  for (int i = 0; i < 12; i++) {
    if (i % 2 == 0) {
      got.push_back(autoid(file.c_str(), 3, true));
    } else {
      std::vector<std::string> said = run("? AUTOID('" + file + "', 3, 'T')\n");
      got.push_back(said.empty() ? "(none)" : said[0]);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"001", "002", "003", "004", "005", "006", "007", "008", "009", "00A",
                                           "00B", "00C"}));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "00C");
  // a counter of another width is refused by both
  EXPECT_EQ(autoid(file.c_str(), 4, true), "");
  EXPECT_EQ(run("? '[' + AUTOID('" + file + "', 4, 'T') + ']'\n"), (std::vector<std::string>{}));
  EXPECT_EQ(errors("78 "), 1);
  fs::remove_all(dir);
}

}  // namespace
