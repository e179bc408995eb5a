// Compiled statement parts kept with the loaded rows.
#include "lang/stmtparts.h"

#include <cstring>

#include "langcore/big5text.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/loaded.h"
#include "table/arealist.h"

namespace {

// Keeps compiled expressions and found fields between runs of a statement, so that a repeat run
// can skip the compiler. The runner lends a store through stmtlend; the next STMTHOLD clears
// g_lent and takes that store unless it is already held, and the hold's methods fill its parts by
// number. A part's text and names' generation, or its field's area and handle, are checked before
// it is reused.
STMTPARTS* g_lent = nullptr;

// The names' generation with the names switch in its lowest bit: never 0.
uint32_t namesgen() { return (kwnamegen << 1 | (exprcomp.names ? 1u : 0u)) | 0x80000000u; }

}  // namespace

STMTPARTS* stmtlend(STMTPARTS* parts) {
  STMTPARTS* before = g_lent;
  g_lent = parts;
  return before;
}

STMTHOLD::STMTHOLD() : store_(g_lent && !g_lent->held ? g_lent : &own_) {
  g_lent = nullptr;   // a built-in the arguments or the values run meanwhile gets its own
  store_->held = true;
}

STMTHOLD::~STMTHOLD() { store_->held = false; }

STMTPART& STMTHOLD::part(uint32_t i) {
  auto& parts = store_->parts;
  if (i < parts.size() && parts[i]) return *parts[i];
  // Resizing moves only the pointers, so a STMTPART reference given out earlier stays good.
  if (parts.size() <= i) parts.resize(i + 1);
  if (!parts[i]) parts[i] = std::make_unique<STMTPART>();
  return *parts[i];
}

ARRAY* STMTHOLD::compiled(uint32_t i, const char* text) {
  if (!text || !*text) return nullptr;
  return compiled(part(i), text);
}

ARRAY* STMTHOLD::compiled(STMTPART& p, const char* text) {
  if (!text || !*text) return nullptr;
  uint32_t gen = namesgen();
  if (p.gen == gen && std::strcmp(p.text.c_str(), text) == 0) return &p.code;
  // Cleared before compiling: namesgen() is never 0, so a part whose compile fails cannot match
  // and is tried again on the next call.
  p.gen = 0;
  p.type = 0;
  p.decoded.reset();
  p.text = text;
  p.code = ARRAY();
  std::string source = text;   // the compiler translates the operator words in place
  if (!exprcompile(source.data(), p.code) || p.code.count == 0) {
    p.code = ARRAY();
    return nullptr;
  }
  p.gen = gen;
  return &p.code;
}

LEXPR* STMTHOLD::decoded(uint32_t i, const char* text) {
  if (!text || !*text) return nullptr;
  return decoded(part(i), text);
}

LEXPR* STMTHOLD::decoded(STMTPART& p, const char* text) {
  ARRAY* code = compiled(p, text);
  if (!code) return nullptr;
  // compiled() drops the decoded steps whenever it compiles again, so a non-null one belongs to
  // the current code.
  if (!p.decoded) {
    p.decoded.reset(new LEXPR);
    exprload(*code, *p.decoded);
  }
  return p.decoded.get();
}

char& STMTHOLD::type(uint32_t i) { return part(i).type; }

int STMTHOLD::field(uint32_t i, const char* raw, const std::string** name, bool* here, FIELDHANDLE* h) {
  STMTPART& p = part(i);
  int r = field(p, raw, h);
  *name = &p.fieldname;
  *here = p.here;
  return r;
}

int STMTHOLD::field(STMTPART& p, const char* raw, FIELDHANDLE* h) {
  if (p.rawname.empty() || std::strcmp(p.rawname.c_str(), raw) != 0) {
    p.rawname = raw;
    p.fieldname = big5upper(raw);
    p.here = p.fieldname.find("->") == std::string::npos;
    p.found = false;
  }
  if (!p.here) return fieldhandle(p.fieldname.c_str(), h);
  // A handle is reused only in the area it was found in: the same statement run with another area
  // selected looks the name up again.
  if (p.found && p.field.area == areanum() && fieldhandleok(p.field)) {
    *h = p.field;
    return 0;
  }
  p.found = false;
  int r = fieldhandle(p.fieldname.c_str(), h);
  if (r == 0) {
    p.found = true;
    p.field = *h;
  }
  return r;
}

void LEXPRFREE::operator()(LEXPR* e) const { delete e; }
