// Rollbacks and replays picked by a condition, and the change log's hooks into the rules and
// the language's expressions.
#include "table/dbflogrun.h"

#include <string>
#include <vector>

#include "table/dbflog.h"
#include "table/exprhooks.h"
#include "table/ownerat.h"
#include "table/rules.h"

namespace {

// A condition over the log records: evaluated with the log as the current area.
struct LOGPICK {
  ARRAY* steps = nullptr;
};

bool pick(WORKAREA* log, void* ctx) {
  LOGPICK* p = static_cast<LOGPICK*>(ctx);
  if (!p->steps) return false;   // a condition that does not compile picks nothing
  int32_t entry = exprhooks.mark();
  bool yes = false;
  {
    OWNERAT at(log, 0);
    if (at.ok) yes = exprhooks.logical(*p->steps) == 'T';
  }
  exprhooks.release(entry);
  return yes;
}

bool cascaderun(int mode) { return rulecascade(mode); }

// The pieces of a key expression at its "+" signs outside brackets and quotes.
std::vector<std::string> keysplit(const char* expr) {
  std::vector<std::string> out(1);
  int depth = 0;
  char quote = 0;
  for (const char* p = expr; *p; ++p) {
    char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'' || c == '[') {
      quote = c == '[' ? ']' : c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '+' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

bool keytext(WORKAREA* w, const char* expr, std::string& key) {
  key.clear();
  OWNERAT at(w, 0);
  if (!at.ok) return false;
  int32_t entry = exprhooks.mark();
  bool ok = true;
  for (const std::string& piece : keysplit(expr)) {
    char type = 0;
    const void* v = exprhooks.macro(piece.c_str(), &type);
    std::string text = type == 'C' && v ? static_cast<const char*>(v) : std::string();
    if (text.find_first_not_of(' ') == std::string::npos) {
      ok = false;
      break;
    }
    key += text;
  }
  exprhooks.release(entry);
  if (!ok) key.clear();
  return ok;
}

}  // namespace

void loginstall() {
  loghooks.cascade = cascaderun;
  loghooks.keytext = keytext;
}

int curlogrun(bool redo, const char* condition, bool rules) {
  if (!condition || !*condition) return redo ? curreplay(nullptr, nullptr, rules) : currollback(nullptr, nullptr, rules);
  LOGPICK p;
  p.steps = exprhooks.compile(condition);
  int r = redo ? curreplay(pick, &p, rules) : currollback(pick, &p, rules);
  if (p.steps) arraydispose(p.steps);
  return r;
}
