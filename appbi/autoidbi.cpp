// AUTOID: the next value of a shared counter file (langcore/autoid.h), locking the counter's
// own width from byte 0 with 5 seconds of attempts.
#include <cerrno>
#include <string>

#include "core/fileopen.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "langcore/autoid.h"
#include "platform/pfile.h"
#include "appbi/appbi.h"
#include "appbi/autoidbi.h"

AUTOIDPOLICY autoidpolicy;

std::string autoid(const char* name, int width, bool letters) {
  if (width < 1) {
    errorreport(MSG_BADARG, "NUM<1");
    return "";
  }
  std::string path = pfpath(name);
  std::string value;
  int err = ENOENT;
  int rc = path.empty() ? AUTOIDFILE : autoidtake(path.c_str(), width, letters, autoidpolicy, value, err);
  if (rc == AUTOIDFILE) {
    errno = err;
    fileerror(name);
  } else if (rc == AUTOIDWIDTH) {
    errorreport(MSG_FILEERROR, name);   // a counter of another width is never counted on
  } else if (rc == AUTOIDFULL) {
    errorreport(MSG_OVERLIMIT, name);   // no number handed out twice
  }
  return value;
}

namespace {

// AUTOID(file, width, letters): letters is on when its first character is "T".
void biautoid() {
  const char *name, *letters;
  int32_t width = 3;
  if (!argstr(1, name, "AUTOID.CFG") || !argint(2, width, 3) || !argstr(3, letters, "T")) return;
  if (width > int32_t(BITEXTMAX)) return argoverlimit();
  resulttext(autoid(name, width, letters[0] == 'T').c_str());
}

}  // namespace

void autoidinstall() {
  if (int i = keywordfind("AUTOID"); i > 0) kwtable.rows[i].handler = biautoid;
}
