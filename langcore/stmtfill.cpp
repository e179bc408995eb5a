// The statement-template fill of both runtimes' program compilers.
#include "langcore/stmtfill.h"

#include <cstdio>

#include "langcore/big5text.h"
#include "langcore/textrules.h"

namespace {

bool islowerc(char c) { return c >= 'a' && c <= 'z'; }

// The forward jumps; each names the pair its message reports.
enum JUMP { ENDIF, ENDDO, CASE, ENDCASE, ENDTRY };
const char* const pairs[] = {"IF/ENDIF", "DO/ENDDO", "DO CASE/ENDCASE", "DO CASE/ENDCASE",
                             "TRY/ENDTRY"};

struct FILL {
  const FILLSOURCE& s;
  const SYNPOLICY& pol;
  std::string rest;   // the line's rest for a ";" placeholder (saylist), "" for none

  std::string_view head(uint32_t line, uint32_t k) const { return s.head(s.p, line, k); }
  std::string_view pattern(uint32_t i) const { return s.pattern.at(s.pattern.p, i); }
  std::string_view word(uint32_t i) const { return s.words.at(s.words.p, i); }
  void fault(FILLFAULT f, const std::string& text) const { s.fault(s.sink, f, text.c_str()); }

  std::string number(long n) const {
    char b[32];
    std::snprintf(b, sizeof b, "%*ld", pol.jumpwidth, n);
    return b;
  }
  bool dowhile(uint32_t line, bool begins) const {
    std::string_view w0 = head(line, 0);
    bool dow = begins ? textibegins(w0, "do") : textiequal(w0, "do");
    return dow && textibegins(head(line, 1), "whil");
  }
  bool opens(JUMP j, uint32_t line) const;
  bool stops(JUMP j, std::string_view w0) const;
  bool forward(JUMP j, long& found, bool& open) const;
  std::string jump(JUMP j) const;
  std::string dostart() const;
  bool named(const std::string& ph, std::string& value) const;
  bool standsfor(const std::string& ph, std::string& value) const;
  bool restwords(std::string& tpl, size_t at) const;
  bool conditions(std::string& tpl, const std::string (&conds)[2]) const;
  void put(std::string& tpl, size_t& i, size_t j, std::string value) const;
};

// A line that opens a nested structure of the jump's kind.
bool FILL::opens(JUMP j, uint32_t line) const {
  std::string_view w0 = head(line, 0);
  switch (j) {
    case ENDIF: return textiequal(w0, "if");
    case ENDDO: return dowhile(line, pol.dobegins);
    case CASE: case ENDCASE: return textiequal(w0, "do") && textiequal(head(line, 1), "case");
    case ENDTRY: return textiequal(w0, "try");
  }
  return false;
}

// A first word that ends the search at depth 0.
bool FILL::stops(JUMP j, std::string_view w0) const {
  switch (j) {
    case ENDIF: return textibegins(w0, "endi") || textiequal(w0, "else");
    case ENDDO: return textibegins(w0, "endd");
    case CASE: return textiequal(w0, "case") || textibegins(w0, "othe") || textibegins(w0, "endc");
    case ENDCASE: return textibegins(w0, "endc");
    case ENDTRY: return textibegins(w0, "endt") || textibegins(w0, "erro");
  }
  return false;
}

// The line a forward jump finds from the next line on at depth 0: a nested structure's
// closing line lowers the depth. A CASE jump finds the line before. False when the lines run
// out; open: a structure is left open.
bool FILL::forward(JUMP j, long& found, bool& open) const {
  static const char* const closing[] = {"endi", "endd", "endc", "endc", "endt"};
  int depth = 0;
  for (uint32_t i = s.line + 1; i < s.lines; i++) {
    std::string_view w0 = head(i, 0);
    if (opens(j, i)) {
      depth++;
    } else if (depth > 0 && textibegins(w0, closing[j])) {
      depth--;
    } else if (depth == 0 && stops(j, w0)) {
      found = j == CASE || j == ENDCASE ? long(i) - 1 : long(i);
      return true;
    }
  }
  open = depth > 0;
  return false;
}

// A forward jump's line number. Running out of lines is reported when a structure is left
// open and, with strictsearch, always (except for CASE), answering 0; else the number of lines.
std::string FILL::jump(JUMP j) const {
  long found = 0;
  bool open = false;
  if (forward(j, found, open)) return number(found);
  if (open || (pol.strictsearch && j != CASE)) fault(FILLFAULT::UNBALANCED, pairs[j]);
  return number(pol.strictsearch ? 0 : long(s.lines));
}

// An ENDDO's or LOOP's jump: the line before the DO WHILE it belongs to, searching back (an
// ENDDO on the way raises the depth). Not found: reported with an ENDDO left open and, without
// strictsearch, always; answering 0 with strictsearch, else the number of lines.
std::string FILL::dostart() const {
  int depth = 0;
  for (long k = long(s.line) - 1; k >= 0; k--) {
    if (textibegins(head(uint32_t(k), 0), "endd")) depth++;
    else if (dowhile(uint32_t(k), false) && depth-- == 0) return number(k - 1);
  }
  if (depth > 0 || !pol.strictsearch) fault(FILLFAULT::UNBALANCED, "DO WHILE/ENDDO");
  return number(pol.strictsearch ? 0 : long(s.lines));
}

// A word placeholder: the statement word at its pattern word's place (with the later words,
// or the line's rest, for a name ending in ";"); false (reported) when the row has no such word.
bool FILL::named(const std::string& ph, std::string& value) const {
  for (uint32_t p = 0; p < s.pattern.count; p++) {
    std::string_view pw = pattern(p);
    if (pol.prefixname ? pw.substr(0, ph.size()) != ph : pw != ph) continue;
    value.clear();
    if (p >= s.words.count) return true;
    value = word(p);
    if (ph.back() != ';') return true;
    if (!rest.empty()) {
      value = rest;
      return true;
    }
    for (uint32_t k = p + 1; k < s.words.count; k++) (value += ' ') += word(k);
    return true;
  }
  fault(FILLFAULT::NONAME, ph);
  return false;
}

// What placeholder ph stands for; false (reported) when it names no pattern word.
bool FILL::standsfor(const std::string& ph, std::string& value) const {
  if (textibegins(ph, "endi")) value = jump(ENDIF);
  else if (textibegins(ph, "endd")) value = jump(ENDDO);
  else if (ph == "do") value = dostart();
  else if (ph == "case") value = jump(CASE);
  else if (textibegins(ph, "endc")) value = jump(ENDCASE);
  else if (pol.trycatch && textibegins(ph, "endt")) value = jump(ENDTRY);
  else if (textibegins(ph, "labe")) value.clear();
  else return named(ph, value);
  return true;
}

// "..": one argument per statement word from the row's ".." word's place on, WITH, TO and INTO
// left out, in place of the template from `at` (and the comma before it). A word with "&"
// passes its name, a CALL's words pass as written, any other word as a text (upper case unless
// it is quoted). With conditions, the words after a FOR or WHILE among them are that condition.
bool FILL::restwords(std::string& tpl, size_t at) const {
  uint32_t from = 0;
  while (from < s.pattern.count && pattern(from).substr(0, 2) != "..") from++;
  if (from == s.pattern.count) {
    fault(FILLFAULT::NOREST, "");
    return false;
  }
  tpl.erase(at);
  if (!tpl.empty() && tpl.back() == ',') tpl.pop_back();
  bool call = s.words.count && textibegins(word(0), "CALL");
  std::string conds[2];
  std::string* cond = nullptr;
  std::string args;
  for (uint32_t k = from; k < s.words.count; k++) {
    std::string w(word(k));
    bool loop = w.size() >= 4 && textibegins("WHILE", w);
    if (pol.conditions && !call && (textiequal(w, "FOR") || loop)) {
      cond = &conds[textiequal(w, "FOR") ? 0 : 1];
      continue;
    }
    if (cond) {
      *cond += (cond->empty() ? "" : " ") + w;
      continue;
    }
    if (textiequal(w, "WITH") || textiequal(w, "TO") || textiequal(w, "INTO")) continue;
    if (w[0] == '&') {
      args += "," + w.substr(1);
    } else if (call) {
      args += "," + w;
    } else {
      bool quoted = w[0] == '\'' || w[0] == '"';
      args += ",\"" + (quoted ? w : big5upper(w)) + "\"";
    }
  }
  if ((!conds[0].empty() || !conds[1].empty()) && !conditions(tpl, conds)) return false;
  tpl += args;
  return true;
}

// The FOR and WHILE conditions as texts in place of the template's last two arguments.
bool FILL::conditions(std::string& tpl, const std::string (&conds)[2]) const {
  std::vector<std::string> parts = templateparts(tpl);
  if (parts.size() < 3) {
    fault(FILLFAULT::NOREST, "");
    return false;
  }
  tpl.clear();
  for (size_t i = 0; i + 2 < parts.size(); i++) tpl += (i ? "," : "") + parts[i];
  for (const std::string& c : conds) tpl += "," + textliteral(c);
  return true;
}

// Puts value in place of the placeholder tpl[i, j), i then past it. Between quotes a macro
// ("&NAME" without "=") passes its variable's value instead of a text, and with quotedliteral
// a value holding the quote becomes a literal the quote cannot end; with macroafter a quote
// before the placeholder is enough for the macro, the byte after it going with the quote.
void FILL::put(std::string& tpl, size_t& i, size_t j, std::string value) const {
  char q = i > 0 ? tpl[i - 1] : 0;
  bool quote = q == '"' || q == '\'';
  bool closed = quote && j < tpl.size() && tpl[j] == q;
  size_t from = i, len = j - i;
  bool macro = value[0] == '&' && value.find('=') == std::string::npos;
  if ((closed || (quote && pol.macroafter)) && macro) {
    value.erase(0, 1);
    from = i - 1;
    len = j - i + 1 + (j < tpl.size() ? 1 : 0);
  } else if (pol.quotedliteral && closed && value.find(q) != std::string::npos) {
    value = textliteral(value);
    from = i - 1;
    len = j - i + 2;
  }
  tpl.replace(from, len, value);
  i = from + value.size();
}

}  // namespace

bool stmtfill(std::string& tpl, const FILLSOURCE& src, const SYNPOLICY& policy) {
  FILL f{src, policy, {}};
  if (policy.saylist && textibegins(tpl, "INTSAY,0,")) {
    size_t b = src.text.find(' ');
    if (b != std::string_view::npos) f.rest = textalltrim(src.text.substr(b + 1));
  }
  for (size_t i = 0; i < tpl.size();) {
    if (tpl.compare(i, 2, "..") == 0) return f.restwords(tpl, i);
    if (!islowerc(tpl[i])) {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < tpl.size() && (islowerc(tpl[j]) || (tpl[j] >= '0' && tpl[j] <= ';'))) j++;
    std::string value;
    if (!f.standsfor(tpl.substr(i, j - i), value)) return false;
    f.put(tpl, i, j, std::move(value));
  }
  return true;
}

std::vector<std::string> templateparts(std::string_view s) {
  std::vector<std::string> out(1);
  char q = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (q) {
      if (c == q) q = 0;
    } else if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < s.size()) {
      out.back() += c;
      c = s[++i];   // the second byte of a Big5 character
    } else if (c == '\'' || c == '"') {
      q = c;
    } else if (c == '(' || c == '[') {
      depth++;
    } else if (c == ')' || c == ']') {
      depth--;
    } else if (c == ',' && depth <= 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}
