// Expressions and the progress window behind the table layer's whole-table commands.
#include "lang/wholecmd.h"

#include <cstring>
#include <string>

#include "core/ctext.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/memvar.h"
#include "table/dbfcreate.h"
#include "table/dbfwhole.h"

namespace {

// Plugs the language's compiler, evaluator and message window into the hooks the table layer
// calls. wholecmdinstall has to run first; g_progressopen then links the progress calls, so that
// steps and the close reach the window only after an open with a non-empty text.
bool g_progressopen = false;

int compile(const char* text, ARRAY& out) {
  std::string source = text ? text : "";
  if (!exprcompile(source.data(), out)) return 0;
  return int(out.count);
}

char keyvalue(ARRAY& code, double* num, std::string* text) {
  // The result is copied out before next free goes back to this mark, so a call per record does
  // not use up the slots.
  int32_t entry = memvar.slots.nextfree;
  int32_t pos = exprun(code, 'A');
  void* v = nullptr;
  char t = pos ? varvalue(pos, &v) : 'U';
  if (t == 'N') std::memcpy(num, v, sizeof *num);
  else if (t == 'C' || t == 'D') *text = static_cast<const char*>(v);
  else if (t == 'L') *text = std::string(1, *static_cast<const char*>(v));
  memvar.slots.nextfree = entry;
  return t;
}

bool condition(const ARRAY& cond) { return evalcond(const_cast<ARRAY&>(cond)); }

void progress(int msg, const char* name, int32_t value, int32_t total) {
  // Above 0 opens the window, 0 moves it on, below 0 closes it.
  if (msg > 0) {
    std::string text = msgtext(msg);
    if (name) text += std::string(":") + name;
    msgwindow(0, text.c_str(), total, 1);
    g_progressopen = !text.empty();
  } else if (msg == 0) {
    if (g_progressopen) msgwindow(value, "", 0, 0);
  } else if (g_progressopen) {
    msgwindow(0, nullptr, 0, 0);
    g_progressopen = false;
  }
}

}  // namespace

void wholecmdinstall() {
  wholehooks.compile = compile;
  wholehooks.keyvalue = keyvalue;
  wholehooks.progress = progress;
  dbfcondhook(condition);
}
