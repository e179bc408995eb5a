// UNIQUE of the generator.
#include "catalog/dictcheck.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/resolve.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/bindxi.h"
#include "table/cur.h"

// A cell counts as empty when a tab or newline comes first or straight after another one, so
// "A\t\tB" becomes "A\t0\tB".
std::string zerocells(const char* text) {
  std::string out;
  bool empty = true;   // the cell begun so far is empty
  for (const char* p = text; *p; ++p) {
    if ((*p == '\t' || *p == '\n') && empty) out += '0';
    // Skipped before the flag is updated, so an empty last cell ahead of CR LF still gets its "0".
    if (*p == '\r') continue;
    out += *p;
    empty = *p == '\t' || *p == '\n';
  }
  // Only a final tab leaves a cell open; after a final newline a "0" would start an extra row.
  if (empty && !out.empty() && out.back() == '\t') out += '0';
  return out;
}

int dbfdictcheck(const char* name) {
  if (!name || !*name || strcasecmp(name, "SYSTEM") == 0) return 0;
  std::string given = name;
  given.erase(given.find_last_not_of(' ') + 1);
  if (!tablenamecheck(given)) return MSG_NOTABLENAME;
  char key[64] = {};
  // modload upper-cases the name in place, so it gets a copy.
  std::strncpy(key, name, sizeof key - 1);
  MODSTATE state = modload(key, "DBF", MODMISS_QUIET);
  int err = 0;
  if (state.status == 0) {
    char* remark = nullptr;
    char type = 'U';
    int width = fieldvalue("REMARK2", &remark, &type);
    std::string taglist = zerocells(std::string(remark ? remark : "", remark ? size_t(width) : 0).c_str());
    // A memo's buffer is freed here, after taglist has copied the text.
    if (type == 'M') memfree(remark);
    CTYPE path = resolvefile(key, "DBF", false);
    if (!pfexists(ctypetext(path))) {
      // These exact compares also cover lower-case names, as modload has upper-cased key.
      if (std::strcmp(key, "USER") != 0 && std::strcmp(key, "DICT") != 0 && std::strcmp(key, "GROUP") != 0)
        warnmsg(MSG_NOTFOUND, ctypetext(path));
    } else if (selectno(0) == 0 && curuse(ctypetext(path)) == 0) {
      if (curhasindex()) err = dbfdictunique(arealist.cur, taglist.c_str());
      curuse("");
    }
  }
  // Needed after a miss too, since modload has already left the caller's area.
  modrestore(state);
  return err;
}
