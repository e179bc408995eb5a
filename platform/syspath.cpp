// The system's file-name rule (see syspath.h): names to Linux paths, DOS wildcards, file lists.
#include "platform/syspath.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/big5conv.h"   // big5charlen (inline)

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool asciionly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

bool foldequal(std::string_view a, std::string_view b) {   // ASCII case only (UTF-8 safe)
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The same against a name in the system's form: both bytes of a Big5 character compare exactly,
// since its second byte may be a letter.
bool foldequalbig5(std::string_view disk, std::string_view sys) {
  if (disk.size() != sys.size()) return false;
  for (size_t i = 0; i < sys.size();) {
    size_t n = big5charlen(sys, i);
    if (n == 2 ? disk.substr(i, 2) != sys.substr(i, 2) : fold(disk[i]) != fold(sys[i])) return false;
    i += n;
  }
  return true;
}

bool foldless(const std::string& a, const std::string& b) {   // byte order, letters folded
  auto key = [](char c) { return std::pair((unsigned char)fold(c), (unsigned char)c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

bool present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

bool hasdrive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && fold(s[0]) >= 'A' && fold(s[0]) <= 'Z';
}

// The bytes of in converted whole from one encoding to another: false when some do not convert.
bool convertall(const char* to, const char* from, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  while (ok && left > 0) {
    char buf[512];
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    ok = r != size_t(-1) || errno == E2BIG;
    out.append(buf, size_t(dst - buf));
  }
  iconv_close(cd);
  return ok;
}

// The component as it would be on disk: UTF-8 when the Big5 bytes decode, else as given.
std::string diskform(std::string_view comp) {
  if (asciionly(comp)) return std::string(comp);
  std::string utf8;
  return convertall("UTF-8", "CP950", comp, utf8) ? utf8 : std::string(comp);
}

}  // namespace

std::string sysentry(const std::string& dir, std::string_view comp) {
  std::string want = diskform(comp);
  if (present(join(dir, want))) return want;
  if (want != comp && present(join(dir, comp))) return std::string(comp);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (((want != comp && foldequal(n, want)) || foldequalbig5(n, comp)) &&
        (best.empty() || foldless(std::string(n), best)))
      best = n;
  }
  closedir(d);
  return best;
}

namespace {

// Splits the system name at "\" and "/" a character at a time (a Big5 trail byte may be "\").
std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    if (s[i] == '\\' || s[i] == '/') {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = ++i;
    } else {
      i += big5charlen(s, i);
    }
  }
  if (i > start) out.push_back(s.substr(start, i - start));
  return out;
}

// The name of a directory entry in the system's form: Big5 when its UTF-8 converts both ways.
std::string systemform(const std::string& disk) {
  if (asciionly(disk)) return disk;
  std::string big5, back;
  return convertall("CP950", "UTF-8", disk, big5) && convertall("UTF-8", "CP950", big5, back) && back == disk
             ? big5
             : disk;
}

// One character of the pattern against one of the name: "?" any, letters in either case.
bool charmatch(std::string_view p, size_t pi, size_t pl, std::string_view n, size_t ni, size_t nl) {
  if (p[pi] == '?') return true;
  if (pl != nl) return false;
  return pl == 2 ? p.substr(pi, 2) == n.substr(ni, 2) : fold(p[pi]) == fold(n[ni]);
}

// "?" is one character, "*" any run; greedy with one back-up point for the last "*".
bool wildmatch(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0, star = std::string_view::npos, resume = 0;
  while (ni < n.size()) {
    size_t nl = big5charlen(n, ni);
    if (pi < p.size() && p[pi] == '*') {
      star = ++pi;
      resume = ni;
    } else if (pi < p.size() && charmatch(p, pi, big5charlen(p, pi), n, ni, nl)) {
      pi += big5charlen(p, pi);
      ni += nl;
    } else if (star != std::string_view::npos) {
      pi = star;
      resume += big5charlen(n, resume);
      ni = resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

std::string sysdrivedir(char drive) {
  char d = fold(drive);
  if (d < 'A' || d > 'Z') return {};
  char var[] = "KSTDRIVE_X";
  var[9] = d;
  const char* dir = std::getenv(var);
  return dir ? std::string(dir) : std::string();
}

size_t sysdirpartend(std::string_view s) {
  size_t end = 0;
  for (size_t i = 0; i < s.size(); i += big5charlen(s, i))
    if (s[i] == '\\' || s[i] == '/' || s[i] == ':') end = i + 1;
  return end;
}

std::string syspath(const char* name) {
  if (!name) return {};
  std::string_view s = name;
  std::string path;
  if (hasdrive(s)) {
    path = sysdrivedir(s[0]);
    if (path.empty()) return {};
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '\\' || s[0] == '/')) {
    path = "/";
  }
  bool found = true;   // every component so far exists
  for (std::string_view comp : components(s)) {
    std::string real;
    if (comp == "." || comp == "..")
      real = comp;
    else if (found)
      real = sysentry(path, comp);
    if (real.empty()) {
      found = false;
      real = diskform(comp);
    }
    path = join(path, real);
  }
  return path;
}

bool syswildmatch(const char* pattern, const char* name) {
  std::string_view p = pattern ? pattern : "", n = name ? name : "";
  if (wildmatch(p, n)) return true;
  // "X.*" also matches "X" without any dot, so "*.*" matches every name.
  return p.size() >= 2 && p.substr(p.size() - 2) == ".*" && wildmatch(p.substr(0, p.size() - 2), n);
}

std::vector<SYSFOUND> sysfind(const char* pattern) {
  std::vector<SYSFOUND> out;
  std::string_view s = pattern ? pattern : "";
  size_t cut = sysdirpartend(s);
  std::string dirname(s.substr(0, cut)), mask(s.substr(cut));
  std::string dir = cut ? syspath(dirname.c_str()) : std::string(".");
  if (dir.empty() || mask.empty()) return out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string disk = e->d_name;
    struct stat st;
    if (stat(join(dir, disk).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    std::string sys = systemform(disk);
    if (syswildmatch(mask.c_str(), sys.c_str()))
      out.push_back({sys, join(dir, disk), int64_t(st.st_size), int64_t(st.st_mtime)});
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const SYSFOUND& a, const SYSFOUND& b) { return foldless(a.name, b.name); });
  return out;
}

