// Pieces every index engine shares: names, opening files, checking tags, the index lock.
#include "xindex/xifile.h"

#include <cstring>

#include "langcore/big5text.h"
#include "platform/pfile.h"
#include "platform/plock.h"

namespace {
int share() { return xiset.exclusive ? PF_DENYALL : PF_DENYNONE; }
}  // namespace

int xiopenfailed(const std::string& name, const char* what) {
  if (xiset.quietopen) return xierror(XIE_QUIET, nullptr, nullptr, nullptr);
  return xierror(XIE_OPEN, what, name.c_str(), "");
}

std::string xiwithext(const char* name, int flags, const char* ext) {
  std::string s = name ? name : "";
  size_t slash = s.find_last_of("/\\:");
  size_t dot = s.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot == std::string::npos) s += (flags & XIO_LOG) ? ".LDX" : ext;
  return s;
}

std::string xitagkey(const char* name) {
  std::string n = name ? name : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return big5upper(n.substr(0, 11));
}

int xifileopen(const std::string& fname, int flags, bool* readonly) {
  bool ro = xiset.readonly || (flags & XIO_READONLY);
  int h = pfopen(fname.c_str(), (ro ? PF_RDONLY : PF_RDWR) | PF_BINARY, share());
  if (h < 0 && !ro) {
    h = pfopen(fname.c_str(), PF_RDONLY | PF_BINARY, share());
    ro = h >= 0;
  }
  if (h < 0) {
    xiopenfailed(fname, "Index file not opened");
    return -1;
  }
  *readonly = ro;
  return h;
}

int xifilecreate(const std::string& fname) {
  int h = pfcreateplain(fname.c_str(), share());
  if (h < 0) xiopenfailed(fname, "Index file not created");
  return h < 0 ? -1 : h;
}

int xicheckdefs(const XTAGDEF* defs, int n, uint16_t maxkey, size_t poolroom, size_t forroom) {
  for (int i = 0; i < n; i++) {
    const XTAGDEF& d = defs[i];
    std::string name = big5upper(std::string(d.name ? d.name : "").substr(0, 10));
    size_t elen = d.expr ? strlen(d.expr) : 0, flen = d.forexpr ? strlen(d.forexpr) : 0;
    const char* bad = nullptr;
    if (name.empty() || name.find(' ') != std::string::npos) bad = "tag name";
    else if (elen == 0 || elen >= 255 || (poolroom && elen + flen + 2 > poolroom))
      bad = "expression too long";
    else if (forroom && flen + 1 > forroom) bad = "FOR condition too long";
    else if (d.type == 'C' && (d.keylen == 0 || d.keylen > maxkey)) bad = "key length";
    else if (d.type != 'C' && d.type != 'N' && d.type != 'D') bad = "key type";
    for (int j = 0; j < i && !bad; j++)
      if (big5upper(std::string(defs[j].name ? defs[j].name : "").substr(0, 10)) == name)
        bad = "tag name twice";
    if (bad) return xierror(XIE_BADFILE, "Index create", name.c_str(), bad);
  }
  return 0;
}

int xilockbyte(XINDEX* x, int h, int* locks, uint32_t byte, int waitms) {
  if (*locks > 0) {
    ++*locks;
    return 0;
  }
  if (pflockwait(h, byte, 1, waitms) != 0) return 1;
  *locks = 1;
  if (!x->tableheld) ++x->holdgen;
  return 0;
}

int xiunlockbyte(int h, int* locks, uint32_t byte) {
  if (*locks == 0) return 0;
  if (--*locks == 0) pfunlock(h, byte, 1);
  return 0;
}
