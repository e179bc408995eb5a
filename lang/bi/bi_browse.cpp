// BROWSE and EDIT: the current table in the default browse table or edit screen built from its
// structure and dictionary record (lang/defbrowse.h), run by the window layer.
#include <string>

#include "core/ctype.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/defbrowse.h"
#include "lang/keyword.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfscope.h"

namespace {

constexpr int EDITLINES = 25;   // the window height and width the modules are laid out for
constexpr int BROWSEWIDTH = 80;

// The named fields (all when none is named) in the module of that kind, run and closed.
void browseedit(int kind) {
  if (!arealist.cur) return;
  if (cureof() || curbof()) curgotop();
  CMDSCOPE scope;
  cmdscopeinit(scope);
  for (uint32_t i = 1; i <= callframe.argc; i++) {
    const char* arg;
    if (!argstr(i, arg)) return;
    std::string name = arg;
    upperbig5(name.data());
    if (int e = cmdscopefields(scope, name.c_str()); e != 0) {
      errorreport(e, arg);
      return;
    }
  }
  DEFMODULE module;
  CTYPE compiled;
  if (defbrowsetext(kind, kind == DEFEDIT ? EDITLINES : BROWSEWIDTH, module, compiled) &&
      biseam.defrun)
    biseam.defrun(kind, module, compiled);
  ctypefree(compiled);
  cmdscopeend(scope);
}

}  // namespace

void bibrowse() { browseedit(DEFBROWSERUN); }

void biedit() { browseedit(DEFEDIT); }
