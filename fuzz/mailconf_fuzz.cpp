// The mail library's settings file: sections of "key = value" lines read for one account, the
// port and the TLS rule checked. The first byte picks the account asked for.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzfile.h"
#include "mail/mailconf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* accounts[] = {"OFFICE", "office", "", " A ", "[x]"};
  const char* account = accounts[size ? data[0] % 5 : 0];
  std::string path = fuzzwrite("kstmail.conf", data, size);
  ::chmod(path.c_str(), 0600);
  MAILCONF conf;
  std::string why;
  if (mailconfread(path, account, conf, why)) {
    if (conf.server.empty() || conf.sender.empty() || conf.port < 0 || conf.port > 65535) __builtin_trap();
    if (conf.tls == "none" && !conf.user.empty()) __builtin_trap();   // a login in clear
  }
  return 0;
}
