// File-name resolver, aliases and table kinds from file names.
#include "core/resolve.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <strings.h>

#include "langcore/big5cut.h"
#include "core/ctext.h"
#include "core/fileopen.h"
#include "core/machine.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "platform/pfile.h"

RESOLVESET resolveset;

void resolvereset() { resolveset = RESOLVESET(); }

namespace {

bool isdirsep(char c) { return c == '\\' || c == '/' || c == ':'; }

// Bytes of the character at s: 2 for a Big5 character, whose second byte may look like "\"
// or "@", else 1.
size_t charlen(const char* s) { return big5charlen(s); }

// The directory ready for a name to follow it.
std::string dirjoin(const std::string& dir, const std::string& name) {
  if (dir.empty() || isdirsep(dir.back())) return dir + name;
  return dir + "\\" + name;
}

void replaceat(std::string& s, const std::string& with) {
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '@') {
      s.replace(i, 1, with);
      i += with.size();
    } else {
      i += charlen(s.c_str() + i);
    }
  }
}

// Start of the last path component.
const char* laststep(const char* name) {
  const char* p = name;
  for (const char* q = name; *q; q += charlen(q))
    if (isdirsep(*q)) p = q + 1;
  return p;
}

bool haspath(const char* name) {
  for (; *name; name += charlen(name))
    if (isdirsep(*name)) return true;   // "/" too: a Linux path is a path
  return false;
}

// A TEMP name in the temporary directory: with a default extension, six characters, the
// station code, then the own extension or the default one.
std::string temppath(const char* name, const char* dot, const std::string& ext) {
  const RESOLVESET& rs = resolveset;
  std::string n;
  if (ext.empty()) {
    n = name;
    if (!dot) n += '.';
  } else {
    size_t base = dot ? size_t(dot - name) : std::strlen(name);
    n.assign(name, big5cut(name, base < 6 ? base : 6));   // never half a character
    n += rs.station;
    n += dot ? std::string(dot) : "." + ext;
  }
  return dirjoin(rs.tmpdir, n);
}

// Any other name: kept when it has a path, else from the path list or the data directory
// (the second data directory when missing there and not being created); "@" is DBFNAME.
std::string datapath(const char* name, const char* dot, const std::string& ext, bool create) {
  const RESOLVESET& rs = resolveset;
  std::string n = name;
  if (!dot && !ext.empty()) n += "." + ext;
  std::string res;
  if (haspath(name)) {
    res = n;
  } else {
    std::string base(name, std::strcspn(name, "."));
    uint32_t i = arrayfind(rs.pathnames, base.c_str(), 0, true);
    if (i < arraylen(rs.pathnames, ARRAYSELF)) {
      res = dirjoin(arraytext(rs.pathdirs, i), n);
    } else {
      res = dirjoin(rs.datadir, n);
      replaceat(res, rs.dbfname);   // test the file that would be opened
      if (create || pfexists(res.c_str())) return res;
      res = dirjoin(rs.seconddir, n);
    }
  }
  replaceat(res, rs.dbfname);
  return res;
}

}  // namespace

// Upper-cases ASCII letters in place, leaving the second byte of a Big5 character alone.
void upperbig5(char* s) {
  for (; *s; s++) {
    auto c = static_cast<unsigned char>(*s);
    if (c >= 0x80) {
      if (s[1]) s++;
    } else if (c >= 'a' && c <= 'z') {
      *s = char(c - 'a' + 'A');
    }
  }
}

CTYPE resolvefile(std::string_view given, const char* ext, bool create) {
  std::string name(given.substr(0, given.find('\0')));
  name.erase(name.find_last_not_of(' ') + 1);
  upperbig5(name.data());
  if (name.empty()) return CTYPE();
  // Only the first "." of the last path component counts, and not as "..".
  const char* dot = std::strchr(laststep(name.c_str()), '.');
  if (dot && dot[1] == '.') dot = nullptr;
  std::string e = ext ? ext : "";
  std::string res = name.compare(0, 4, "TEMP") == 0 ? temppath(name.c_str(), dot, e)
                                                   : datapath(name.c_str(), dot, e, create);
  if (res.size() > 1 && res[1] == ':' && !driveexists(res[0], true)) return CTYPE();
  return CTYPE(res.c_str());
}

bool tablenameok(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

bool tablenamecheck(std::string_view name) {
  if (tablenameok(name)) return true;
  errorreport(MSG_NOTABLENAME, std::string(name).c_str());
  return false;
}

char* aliasname(char* out, const char* name, bool station) {
  size_t n = 0;
  const std::string& db = resolveset.dbfname;
  // At most 9 bytes, "@" giving up to 4 of DBFNAME within the first 8; never half a character.
  for (const char* p = name ? laststep(name) : ""; *p && *p != '.';) {
    size_t step = charlen(p);
    if (step == 1 && *p == '@') {
      size_t room = n < 8 ? 8 - n : 0;
      size_t k = big5cut(db.c_str(), room < 4 ? room : 4);
      db.copy(out + n, k);
      n += k;
      p++;
      continue;
    }
    if (n + step > 9) break;
    std::memcpy(out + n, p, step);
    n += step;
    p += step;
  }
  out[n] = 0;
  const std::string& st = resolveset.station;
  if (station && !st.empty() && std::strncmp(out, "TEMP", 4) == 0 && n >= 4 + st.size() &&
      std::memcmp(out + n - st.size(), st.data(), st.size()) == 0)
    out[n - st.size()] = 0;
  return out;
}

int tablekind(CTYPE& out, const char* name) {
  if (!name) name = "";
  const char* dot = std::strrchr(laststep(name), '.');
  if (!dot) {
    ctypeset(out, name);
    return 0;
  }
  std::string stem(name, size_t(dot - name));
  ctypeset(out, stem.c_str());
  return strncasecmp(dot + 1, "LBF", 3) == 0 ? 6 : 0;
}

void txtname(CTYPE& out, const char* name) {
  if (!name) name = "";
  if (std::strchr(laststep(name), '.'))
    ctypeset(out, name);
  else
    out = ctypejoin(name, ".TXT");
}

bool fileprobe(const char* name) {
  int h = fileopen(name, FO_BINARY | FO_RDONLY | FO_DENYNONE);
  if (h < 0) return false;
  pfclose(h);
  return true;
}

int stationnum() {
  const std::string& st = resolveset.station;
  int v = 0;
  std::from_chars(st.data(), st.data() + st.size(), v);
  return v;
}
