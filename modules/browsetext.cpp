// The rows of a text browse: read from the caller's text, a ".TXT" file or REMARK1 of the
// current catalogue record ("=>SYSTEM"), and written back to their source when the window goes
// after a change. A ".TXT" file comes back as it was but for the rows changed: lines whole,
// each with its own line end, the bytes after the text (its 0x1A) as they were.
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

// The lines of a text with the break each ends in ("\r\n", "\n", "\r" or none), whole.
std::vector<std::pair<std::string, std::string>> splitlines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find_first_of("\r\n", at);
    if (e == std::string::npos) {
      lines.emplace_back(text.substr(at), "");
      break;
    }
    size_t n = text.compare(e, 2, "\r\n") == 0 ? 2 : 1;
    lines.emplace_back(text.substr(at, e - at), text.substr(e, n));
    at = e + n;
  }
  return lines;
}

// The bytes of a file from offset on ("" when there are none or they cannot be read).
std::string filetail(const std::string& path, int64_t offset) {
  int h = pfopen(path.c_str(), PF_RDONLY, PF_DENYNONE);
  if (h < 0) return "";
  int64_t size = pfsize(h);
  std::string tail;
  if (size > offset) {
    tail.resize(size_t(size - offset));
    if (pfpread(h, tail.data(), tail.size(), offset) != int64_t(tail.size())) tail.clear();
  }
  pfclose(h);
  return tail;
}

std::string joincells(const std::vector<std::string>& row) {
  std::string line;
  for (size_t c = 0; c < row.size(); c++) line += (c ? "\t" : "") + row[c];
  return line;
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
    int64_t length = m_textPath.empty() ? -1 : filereadtext(m_textPath.c_str(), bytes);
    if (length >= 0 || (!m_textPath.empty() && !pfexists(m_textPath.c_str()))) m_textSource = 1;
    if (length >= 0) {
      m_textLines = splitlines(ctypetext(bytes));
      m_textTail = filetail(m_textPath, length);
      m_text.clear();
      for (const auto& l : m_textLines) m_text.push_back(textsplitat(l.first, '\t'));
      ctypefree(bytes);
      return;
    }
    m_textLines.clear();
    m_textTail = "\x1A";   // a new file in the system's form
    ctypefree(bytes);
  }
  m_text = splitrows(text);
}

// A ".TXT" file's bytes again: a row as read keeps its line end, a changed or new one takes the
// file's first line end (CR LF for a file that had none), the last row the file's last end.
std::string CBrowseWnd::textfilebytes() const {
  std::string dominant = "\r\n";
  for (const auto& l : m_textLines)
    if (!l.second.empty()) {
      dominant = l.second;
      break;
    }
  std::string out;
  size_t next = 0;   // the first line read not yet matched
  for (size_t r = 0; r < m_text.size(); r++) {
    std::string line = joincells(m_text[r]);
    std::string end = dominant;
    for (size_t k = next; k < m_textLines.size(); k++)
      if (m_textLines[k].first == line) {
        end = m_textLines[k].second;
        next = k + 1;
        break;
      }
    if (r + 1 == m_text.size()) end = m_textLines.empty() ? "" : m_textLines.back().second;
    else if (end.empty()) end = dominant;
    out += line + end;
  }
  return out + m_textTail;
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
  if (m_textSource == 1) {
    filereplacebytes(m_textPath.c_str(), textfilebytes());
    return;
  }
  std::string text;
  GetBrowseText(text, 0, nullptr);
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
