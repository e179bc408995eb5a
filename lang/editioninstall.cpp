// Editions: the table layer's hooks filled with the language's compiler, evaluator and
// message windows.
#include "lang/editioninstall.h"

#include <cstring>
#include <string>

#include "core/array.h"
#include "core/msgno.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keycomp.h"
#include "lang/memvar.h"
#include "mtxindex/bindmtx.h"
#include "table/bindxi.h"
#include "table/dbfscope.h"
#include "table/exprhooks.h"
#include "table/indexbind.h"
#include "table/ownerat.h"
#include "table/workarea.h"

namespace {

void* filtercompile(const char* text) { return exprnew(text); }

void filterrelease(void* code) { arraydispose(static_cast<ARRAY*>(code)); }

// The condition over the table's current record, with the table's area current.
bool filterholds(void* code, WORKAREA* w) {
  OWNERAT at(w, 0);
  if (!at.ok) return true;
  int32_t keep = lasterror;
  bool holds = evallogical(*static_cast<ARRAY*>(code), 'A') == 'T';
  lasterror = keep;
  return holds;
}

const FILTERCOMPILER g_filters = {filtercompile, filterrelease, filterholds};

void progressopen(const WORKAREA* w, int32_t total) {
  std::string text = std::string(w->alias) + " " + msgtext(MSG_COUNTING);
  msgwindow(0, text.c_str(), total, 1);
}
void progressshow(int32_t done) { msgwindow(done > 0 ? done : 1, "", 0, 1); }
void progressclose() { msgwindow(0, nullptr, 0, 0); }

const TABLEPROGRESS g_progress = {progressopen, progressshow, progressclose};

double number(ARRAY& code) { return evalnumber(code, 'A'); }
const char* text(ARRAY& code) { return evaltext(code, 'A'); }
const void* quiet(ARRAY& code, char* type) { return evalquiet(code, 'A', false, type); }
int32_t mark() { return memvar.slots.nextfree; }
void release(int32_t mark) { memvar.slots.nextfree = mark; }

const EXPRHOOKS g_expr = {exprnew, number, text, quiet, mark, release, msgtext, msgwindow};

}  // namespace

ARRAY* exprnew(const char* text) {
  std::string source = text ? text : "";
  ARRAY* steps = new ARRAY;
  if (source.empty() || !exprcompile(source.data(), *steps)) {
    delete steps;
    return nullptr;
  }
  return steps;
}

void filtercompilerinstall() {
  filtercompilerset(&g_filters);
  tableprogressset(&g_progress);
  exprhooks = g_expr;
}

void mtxbindinstall() {
  editionset(EDITION_MTX);
  indexfactoryset(mtxbindmake);
  keycompilerinstall();
  filtercompilerinstall();
}

int editioninstall(const char* name) {
  const EDITION* e = nullptr;
  if (name && std::strcmp(name, "CDX") == 0) e = &EDITION_CDX;
  else if (name && std::strcmp(name, "MDX") == 0) e = &EDITION_MDX;
  else if (name && std::strcmp(name, "MTX") == 0) return mtxbindinstall(), 0;
  if (!e) return -1;
  editionset(*e);
  filtercompilerinstall();
  xibindinstall(*e);
  return 0;
}
