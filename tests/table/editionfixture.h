// Test helper: the set-up of the table tests that run in each edition (CDX, MDX, MTX), and what
// they read back of a table.
#pragma once
#include <string>

#include "core/resolve.h"
#include "lang/editioninstall.h"
#include "platform/pfile.h"
#include "platform/psync.h"
#include "table/arealist.h"
#include "table/dbfnav.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"
#include "table/tableerr.h"
#include "tests/lang/langtest.h"

// No open areas, temporary files in tmpdir, the edition put in: false when it is not built in.
inline bool editionstart(const char* edition, const std::string& tmpdir) {
  enginereset();
  arealistreset();
  resolveset.tmpdir = tmpdir;
  return editioninstall(edition) == 0;
}

// No fault, the real boot id, no open areas, the CDX edition back.
inline void editionend() {
  pffaultclear();
  pfbootset("");
  arealistreset();
  resolvereset();
  editionset(EDITION_CDX);
  indexfactoryset(nullptr);
  enginereset();
}

// Field i of w's current record as the file holds it, trailing blanks cut.
inline std::string editionfield(WORKAREA* w, int i) {
  char* v = nullptr;
  char t = 0;
  w->bufrec = -1;
  int n = dbfgetfield(w, i, &v, &t);
  std::string s = v ? std::string(v, size_t(n)) : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// SEEK key (exact) in w's order: whether it lands on record rec.
inline bool editionseekfinds(WORKAREA* w, const std::string& key, uint32_t rec) {
  SEEKKEY k;
  k.text = key.c_str();
  k.len = uint32_t(key.size());
  lasterror = 0;
  dbfseekkey(w, k, SEEKEXACT);
  return w->recno == rec;
}
