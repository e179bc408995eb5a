// Query by form on a browse: the user types values into the cells of a blank first row and gets
// a filter of the filled cells, or the record of the key they make.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screenitem.h"
#include "console/winstate.h"
#include "lang/errors.h"
#include "lang/eval.h"
#include "lang/sysvar.h"
#include "langcore/big5text.h"
#include "langcore/msgno.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "table/cur.h"

namespace {

constexpr uint8_t QBF_ACCEPT = 5, QBF_ESC = 6, QBF_UP = 1, QBF_AGAIN = 7, QBF_NONE = 255;

// A whole word of an expression, outside quotes (a key's field).
bool namesword(const std::string& expr, const std::string& word) {
  std::string up = expr;
  big5case(up.data(), true);
  for (size_t at = up.find(word); at != std::string::npos; at = up.find(word, at + 1)) {
    bool before = at == 0 || !exprwordchar(up[at - 1]);
    bool after = at + word.size() >= up.size() || !exprwordchar(up[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// A buffered cell's value as the filter takes it; false when it is empty.
bool cellvalue(char type, const std::string& v, std::string& text) {
  if (type == 'N') {
    double x = std::atof(v.c_str());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    text = buf;
    return x != 0;
  }
  text = v;
  if (type == 'L') return !v.empty() && (v[0] == 'T' || v[0] == 'Y');
  return v.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

// The cells a query asks for: every column storing a field of the table (a locate: those of
// the order's key).
std::vector<int> CBrowseWnd::queryentries(bool locate) {
  std::string key;
  if (locate) {
    CTYPE k = curtagexpr(0);
    key = ctypetext(k);
    ctypefree(k);
  }
  std::vector<int> out;
  for (int i = 0; i < int(m_columns.size()); i++) {
    const BRCOLUMN& c = m_columns[size_t(i)];
    char type = c.field.empty() ? 'U' : fieldtypeof(c.field.c_str());
    if (c.noedit || c.width == 0 || type == 'M' || !bufferedtype(type)) continue;
    if (!locate || namesword(key, c.field)) out.push_back(i);
  }
  return out;
}

// The entries edited in turn in the query row (Up back one, Enter on, Ctrl+W ends): false
// after Esc.
bool CBrowseWnd::queryedit(const std::vector<int>& entries) {
  size_t e = 0;
  while (e < entries.size()) {
    m_curColumn = entries[e];
    ScrollToColumn(m_curColumn);
    DrawContent();
    uint8_t code = EditBrowseCell();
    if (code == QBF_ESC) return false;
    if (code == QBF_ACCEPT) return true;   // Ctrl+W: the cells after it stay as they are
    if (code == QBF_UP) {
      if (e > 0) e--;
    } else if (code != QBF_AGAIN && code != QBF_NONE) {
      e++;
    }
  }
  return true;
}

// The filled cells as conditions added to the browse's own filter: 1 records pass it, 0 none
// (the filter taken back), -1 nothing filled.
int CBrowseWnd::queryfilter(const std::vector<int>& entries) {
  std::string base = ctypetext(m_baseFilter), filter = base;
  for (int i : entries) {
    const BRCOLUMN& c = m_columns[size_t(i)];
    char type = fieldtypeof(c.field.c_str());
    std::string value;
    if (!cellvalue(type, m_buffer[size_t(i)], value)) continue;
    if (!filter.empty()) filter += ".AND.";
    filter += qbfcondition(c.field.c_str(), '3', type, value);
  }
  if (filter.size() <= base.size()) return -1;
  curfilter(filter.c_str());
  errorstatus(0, MSG_FILTERMOVE, "");
  curgotop();
  errorstatus(0, 0, nullptr);
  if (!cureof()) return 1;
  curfilter(base.c_str());
  warnmsg(MSG_QBFNONE, "");
  return 0;
}

// The key the filled cells make sought in the order ("*" the top, "#" the bottom): 1 found, 0
// not found (said), -1 no key.
int CBrowseWnd::querylocate(std::string& found) {
  if (std::string(curfiltertext()).size() > std::string(ctypetext(m_baseFilter)).size())
    curfilter(ctypetext(m_baseFilter));
  CTYPE k = curtagexpr(0);
  std::string expr = withbuffer(ctypetext(k));
  ctypefree(k);
  char type = 0;
  const void* v = evalquiet(expr.c_str(), 'C', true, &type);
  found = type == 'C' && v ? static_cast<const char*>(v) : "";
  return qbfseek(found);
}

bool CBrowseWnd::BrowseQuery(int8_t order) {
  if (!tablemode() || m_buffered || !selectown()) return false;
  bool locate = order > 0;
  if (!qbforder(order)) return false;
  selectown();
  if (locate && curordernum() <= 0) return false;
  std::vector<int> entries = queryentries(locate);
  if (entries.empty()) return false;
  std::vector<uint32_t> rows = m_rows;
  int cursor = m_cursor, column = m_curColumn;
  int32_t entryrec = cursorrecord();
  std::string scopetop = curscopetop(), scopebot = curscopebot();
  bool scopecleared = order == 127 && curordernum() > 0 && (!scopetop.empty() || !scopebot.empty());
  if (scopecleared) curscope("", "");
  uint8_t add = sysvar.add;
  sysvar.add = 2;
  m_editState = 2;
  ShowBrowseCursor(0);
  if (m_rows.empty()) m_rows.push_back(0);
  m_rows[0] = 0;   // the query row: the blank record's cells
  m_cursor = 0;
  int result = 0;
  std::string key;
  while (result == 0) {
    loadbuffer(0);
    m_buffered = true;
    errorstatus(0, locate ? MSG_QBFLOCATE : MSG_QBFFILTER, "");
    bool edited = queryedit(entries);
    errorstatus(0, 0, nullptr);
    selectown();
    if (!edited) result = -1;
    else result = locate ? querylocate(key) : queryfilter(entries);
  }
  m_buffered = false;
  m_buffer.clear();
  m_loaded.clear();
  m_bufferRec = 0;
  m_editState = 0;
  sysvar.add = add;
  m_curColumn = column;
  if (scopecleared) {
    if (result > 0) curscope(key.c_str(), key.c_str());
    else curscope(scopetop.c_str(), scopebot.c_str());
  }
  if (result > 0) {
    m_cursor = 0;
    FillBrowsePage(1);
  } else {
    m_rows = rows;
    m_cursor = cursor;
    curgoto(entryrec);
    DrawContent();
  }
  ShowBrowseCursor(1);
  return result > 0;
}
