// The rows of a text browse: read from the caller's text, a ".TXT" file or REMARK1 of the
// current catalogue record ("=>SYSTEM"), and written back to their source when the window goes
// after a change.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "lang/memvar.h"
#include "langcore/textrules.h"
#include "modules/browse.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

constexpr int TEXTLINEMAX = 4096;   // longer lines are cut

// Lines (up to TEXTLINEMAX bytes) of tab-separated cells; a text ending in a line break has
// no empty last row, an empty text no row.
std::vector<std::vector<std::string>> splitrows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  if (text.empty()) return rows;
  std::string copy = text;
  ARRAY lines;
  int n = splitarray(copy.data(), lines, TEXTLINEMAX, 2);
  char last = text.back();
  if (n > 0 && (last == '\n' || last == '\r') && !*arraytext(lines, uint32_t(n - 1))) n--;
  for (int i = 0; i < n; i++) {
    rows.push_back(textsplitat(arraytext(lines, uint32_t(i)), '\t'));
  }
  arrayfree(lines);
  return rows;
}

}  // namespace

void CBrowseWnd::loadtext(const std::string& data) {
  m_textSource = 0;
  if (m_dataMode == 2) {
    m_text = splitrows(data);
    return;
  }
  if (m_templateKind) return;   // a template's data text names its table
  std::string text;
  if (data == "=>SYSTEM") {
    int area = areanum();
    int64_t rec = arearecnoof(CATAREA);
    if (rec > 0 && selectno(CATAREA) == 0) {
      text = fieldbytes("REMARK1");
      char name[16];
      std::snprintf(name, sizeof name, "%5d", int(rec));
      m_textName = name;
      m_textSource = 2;
    }
    selectno(area);
  } else {
    std::string name = data.substr(0, data.find(".TXT"));
    m_textName = name;
    CTYPE path = resolvefile(name, "TXT", false);
    m_textPath = ctypetext(path);
    CTYPE bytes;
    // a file that is there but cannot be read is never written over with what the user typed
    if (!m_textPath.empty() && (filereadtext(m_textPath.c_str(), bytes) >= 0 || !pfexists(m_textPath.c_str())))
      m_textSource = 1;
    text = ctypetext(bytes);
  }
  m_text = splitrows(text);
}

void CBrowseWnd::GetBrowseText(std::string& out, int count, int* first) const {
  out.clear();
  if (first) *first = tablemode() ? 0 : m_first + m_cursor;
  if (tablemode()) return;
  for (size_t r = 0; r < m_text.size(); r++) {
    if (r) out += "\r\n";
    size_t cells = count > 0 ? size_t(count) : m_text[r].size();
    for (size_t c = 0; c < cells; c++) {
      if (c) out += '\t';
      if (c < m_text[r].size()) out += m_text[r][c];
    }
  }
}

void CBrowseWnd::writetext() {
  if (m_dataMode != 1 || m_templateKind || !m_layoutChanged || !m_textSource) return;
  std::string text;
  GetBrowseText(text, 0, nullptr);
  if (m_textSource == 1) {
    filereplacebytes(m_textPath.c_str(), text + '\x1A');
    return;
  }
  int32_t rec = std::atoi(m_textName.c_str());
  int area = areanum();
  if (rec <= 0 || selectno(CATAREA) != 0) {
    selectno(area);
    return;
  }
  int32_t keep = int32_t(currecno());
  curgoto(rec);
  // the record lock, waited for; refused: message 131 was asked (or is reported now)
  if (currlock(browseset.lockwait)) {
    curreplace("REMARK1", text.c_str());
    curunlock();
  } else if (browseset.lockwait <= 0) {
    errorreport(MSG_LOCKREFUSED, curaliastext());
  }
  curgoto(keep);
  selectno(area);
}
