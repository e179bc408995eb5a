// Text reflow and small value built-ins: REFORM, STRCOUNT, MLQTY, LASTDAY and VOID, over the
// rules both runtimes share (langcore/textrules.h, langcore/dates.h).
#include "appbi/appbi.h"

#include "langcore/dates.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "langcore/textrules.h"

namespace {

bool flagtrue(const char* s) { return s[0] == 'T' || s[0] == 't'; }

// REFORM(text, width, join): the text reflowed into lines of the width, each ended by CR LF.
void bireform() {
  const char *text, *join;
  int32_t width = 40;
  if (!argstr(1, text, "") || !argint(2, width, 40) || !argstr(3, join, "F")) return;
  resulttext(reformtext(text, width, flagtrue(join), 0).c_str());
}

// STRCOUNT(text, search): occurrences without overlap, by whole characters; 0 for an empty
// search text.
void bistrcount() {
  const char *text, *search;
  if (!argstr(1, text, "") || !argstr(2, search, "")) return;
  resultnum(textcount(text, search));
}

void bimlqty() {
  const char* text;
  if (argstr(1, text, "")) resultnum(textlines(text));
}

// LASTDAY(date): a text shorter than 8 characters is the blank date.
void bilastday() {
  DTYPE d;
  if (argdate(1, d, true)) resultdate(monthlastday(d.d));
}

// VOID(...): the last argument, every one evaluated; nothing without arguments.
void bivoid() {
  if (callframe.argc > 0) resultarg(callframe.argc);
  else setresult(nullptr, 'U');
}

}  // namespace

void textbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"REFORM", bireform}, {"STRCOUNT", bistrcount}, {"MLQTY", bimlqty},
              {"LASTDAY", bilastday}, {"VOID", bivoid}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
