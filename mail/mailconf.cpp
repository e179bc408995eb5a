// kstmail's settings file: INI sections of "key = value" lines, "#" or ";" comments.
#include "mail/mailconf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

// Finds the settings file and reads one account's section into a MAILCONF. mailconfread opens the
// file, checks the open descriptor, reads the text, walks its lines and checks the collected
// values at the end; the first failure sets why and ends the call. out may be partly filled when
// the answer is false, so callers must not use it then.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A port of 1 to 65535 written in digits alone; -1 otherwise.
int portnumber(const std::string& s) {
  // At most five digits keeps stoi inside int: "99999" is converted and then refused by the range,
  // while "000587" is refused for its length.
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  int n = std::stoi(s);
  return n >= 1 && n <= 65535 ? n : -1;
}

}  // namespace

std::string mailconfpath() {
  // A variable that is set but empty counts as unset and the next one is tried.
  if (const char* p = std::getenv("KSTMAIL_CONF"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/kestra/kstmail.conf";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/kestra/kstmail.conf";
  return "";
}

bool mailconfread(const std::string& path, const std::string& account, MAILCONF& out, std::string& why) {
  // An empty path or a symbolic link as the last part of the path ends as a failed open.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = "no settings file " + path;
    return false;
  }
  struct stat st {};
  // The checks ask the open descriptor, not the path, so the file checked is the file read. Files
  // over 1 MiB are refused before memory is taken for them.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size > (1 << 20)) {
    ::close(fd);
    why = "the settings file " + path + " must be a file of its owner, readable by the owner only";
    return false;
  }
  std::string text(size_t(st.st_size), '\0');
  ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(got > 0 ? size_t(got) : 0);
  bool in = false, found = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    // Only the first character makes a comment, so a password may hold "#" or ";".
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      in = close != std::string::npos && lower(trim(line.substr(1, close - 1))) == lower(trim(account));
      // in follows the current section, while found stays true once the account has been seen.
      found = found || in;
      continue;
    }
    // The first "=" splits the line: "password = a=b" gives the value "a=b". Lines outside the
    // account's section are passed over.
    size_t eq = line.find('=');
    if (!in || eq == std::string::npos) continue;
    std::string key = lower(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
    if (key == "server") out.server = value;
    else if (key == "port") out.port = portnumber(value);
    else if (key == "tls") out.tls = lower(value);
    else if (key == "sender") out.sender = value;
    else if (key == "user") out.user = value;
    else if (key == "password") out.password = value;
  }
  if (!found || out.server.empty() || out.sender.empty()) {
    why = "no server and sender for the account in " + path;
    return false;
  }
  if (out.tls != "starttls" && out.tls != "ssl" && out.tls != "none") {
    why = "tls must be starttls, ssl or none in " + path;
    return false;
  }
  // portnumber answers -1 for a bad value, so "port = 0" fails here while an absent port stays 0
  // and passes.
  if (out.port < 0) {
    why = "port must be a number from 1 to 65535 in " + path;
    return false;
  }
  if (out.tls == "none" && !out.user.empty()) {
    why = "a login is sent only over TLS: tls = none takes no user in " + path;
    return false;
  }
  return true;
}
