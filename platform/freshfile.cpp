/*
 * Creates an empty, uniquely named file through mkstemps and returns its path.
 */
#include "platform/freshfile.h"

#include <stdlib.h>
#include <unistd.h>

std::string pffreshfile(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  std::string name = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + prefix + "XXXXXX" + suffix;
  // mkstemps rewrites the X's inside name itself.
  int fd = ::mkstemps(name.data(), int(suffix.size()));
  if (fd < 0) return "";
  ::close(fd);
  return name;
}
