// The help project writer (see print/helpwrite.h).
#include "generator/helpwrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"
#include "core/fileopen.h"
#include "core/textfile.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "langcore/textrules.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

const char CREATING[] = "Creating ...";

// The fixed head of the topic file.
const char* const RTFHEAD[] = {
    "{\\rtf1\\ansi \\deff75\\deflang1033",
    "{\\fonttbl{\\f75\\fmodern\\fcharset136\\fprq1 \\'b2\\'d3\\'a9\\'fa\\'c5\\'e9;}}",
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\\red0\\green255\\blue0;"
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\\red255\\green255\\blue255;",
    "\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue128;"
    "\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;\\red192\\green192\\blue192;}",
    "{\\stylesheet{\\f75\\fs24 \\snext0 Normal;}{\\*\\cs10 \\additive Default Paragraph Font;}",
    "{\\s15\\f75\\fs20 \\sbasedon0\\snext15 footnote text;}{\\*\\cs16 \\additive\\super \\sbasedon10 footnote reference;}}",
    "{\\info}",
    "\\paperw11906\\paperh16838\\headery709\\footery709",
    "{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}{\\*\\pnseclvl2\\pnucltr\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}",
    "{\\*\\pnseclvl3\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}{\\*\\pnseclvl4\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxta )}}",
    "{\\*\\pnseclvl5\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}{\\*\\pnseclvl6\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}",
    "{\\*\\pnseclvl7\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}{\\*\\pnseclvl8\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}",
    "{\\*\\pnseclvl9\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}",
    "\\pard\\plain \\f75 ",
};

const char CRLF[] = "\r\n";

// Help text as Rich Text: a byte of 0x80 or more and the byte after it as two escapes,
// "\", "{" and "}" escaped, every other byte as it is; the text ends at a zero byte.
std::string rtftext(const std::string& s) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < s.size() && s[i]; i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
      if (i + 1 < s.size() && s[i + 1]) {
        std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(s[++i]));
        out += hex;
      }
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else {
      out += char(c);
    }
  }
  return out;
}

// A footnote of the kind (#, $, k, +) with its text, escaped as the help text is.
std::string footnote(char mark, const std::string& text) {
  std::string m(1, mark);
  return "{\\cs16\\super " + m + "{\\footnote \\pard\\plain \\s15\\f75\\fs20 {\\cs16\\super " + m + "} " + rtftext(text) +
         "}}";
}

struct HOTSPOT {
  int column = 0, length = 0;
  std::string target;
};

// A help line with its hot spots: each marked text becomes the target shown double-underlined
// with the target hidden behind it. Spots are applied from the right; one that lies outside the
// line or overlaps a spot on its right is left out.
std::string hotline(const std::string& line, std::vector<HOTSPOT> spots) {
  std::stable_sort(spots.begin(), spots.end(), [](const HOTSPOT& a, const HOTSPOT& b) { return a.column > b.column; });
  std::string tail;
  size_t end = line.size();
  for (const HOTSPOT& h : spots) {
    if (h.column < 1 || h.target.empty()) continue;
    size_t start = size_t(h.column - 1);
    if (start > end) continue;
    size_t stop = std::min(end, start + size_t(std::max(h.length, 0)));
    tail = "{\\uldb " + rtftext(h.target) + "}{\\v " + rtftext(h.target) + "}" + rtftext(line.substr(stop, end - stop)) +
           tail;
    end = start;
  }
  return rtftext(line.substr(0, end)) + tail;
}

// The topic of the current catalogue record when it is a help page ("" otherwise).
bool helptopic(std::string& topic) {
  std::string key = fieldbytes("MODULE");
  if (key.compare(0, 4, "HLP.") != 0) return false;
  topic = rtrim(key.substr(4), " \r\n");
  return true;
}

int number(const char* cell) { return cell ? std::atoi(cell) : 0; }

// One topic: its head line, its lines with their hot spots, "\par \page".
std::string topictext(const std::string& topic, int browse) {
  std::string out = footnote('#', topic) + CRLF + footnote('$', topic) + CRLF + footnote('k', topic) + CRLF +
                    footnote('+', "PAGE:" + std::to_string(browse)) + CRLF + rtftext(topic) + "\\par " + CRLF;
  std::vector<std::string> lines = textsplitlines(fieldbytes("REMARK1"), 512);
  std::vector<std::vector<HOTSPOT>> spots(lines.size());
  std::string obj = fieldbytes("OBJ1");
  if (!obj.empty()) {
    ARRAY rows;
    rowssplit(obj.c_str(), rows);
    for (uint32_t r = 0; r < rows.count; r++) {
      if (arraylen(rows, r) < 5) continue;
      int line = number(arraysubtext(rows, r, 1));
      if (line < 1 || size_t(line) > lines.size()) continue;
      spots[size_t(line - 1)].push_back({number(arraysubtext(rows, r, 2)), number(arraysubtext(rows, r, 3)),
                                         rtrim(arraysubtext(rows, r, 4), " \r\n")});
    }
    arrayfree(rows);
  }
  for (size_t i = 0; i < lines.size(); i++) out += "\\par " + hotline(lines[i], spots[i]) + CRLF;
  return out + "\\par \\page " + CRLF;
}

// The index topic and every help page of the catalogue, in catalogue order.
std::string topicsbody() {
  std::string out = footnote('#', "HELPLIST") + CRLF + footnote('k', "HELPLIST") + CRLF + footnote('$', "HELPLIST") +
                    CRLF + "HELP LIST \\par " + CRLF;
  std::string topic;
  for (curgotop(); !cureof(); curskip(1))
    if (helptopic(topic))
      out += "\\tab \\tab {\\uldb " + rtftext(topic) + "}{\\v " + rtftext(topic) + "} \\par " + CRLF;
  out += std::string("\\page ") + CRLF;
  int browse = 5;
  for (curgotop(); !cureof(); curskip(1)) {
    if (!helptopic(topic)) continue;
    out += topictext(topic, browse);
    browse += 5;
  }
  return out;
}

}  // namespace

int helpprojwrite(const char* name, const std::string& basepath) {
  std::string n = name ? name : "";
  if (n.empty()) return 0;
  if (n.find_first_of("\\/:") == std::string::npos) n = basepath + n;
  msgwindow(0, CREATING, -1, 0);
  std::string project = std::string("[OPTIONS]") + CRLF + "\tTITLE=HELP" + CRLF + "\tREPORT=ON" + CRLF +
                        "\tWARNING=3" + CRLF + CRLF + "[FILES]" + CRLF + "\t" + n + ".RTF" + CRLF + CRLF +
                        "[CONFIG]" + CRLF + "\tBrowseButtons()" + CRLF + CRLF;
  if (filereplacebytes((n + ".hpj").c_str(), project) != 0) {
    msgwindow(0, nullptr, -1, 0);
    return fileerrorquiet() ? fileerrorquiet() : 78;
  }
  std::string rtf;
  for (const char* line : RTFHEAD) rtf += std::string(line) + CRLF;
  int area = areanum();
  uint32_t record = curaliastext()[0] ? currecno() : 0;
  selectno(CATAREA);
  uint32_t catrecord = currecno();
  std::string filter = curfiltertext();
  if (!filter.empty()) curfilter("");
  rtf += topicsbody();
  if (!filter.empty()) curfilter(filter.c_str());
  curgoto(int32_t(catrecord));
  selectno(area);
  if (curaliastext()[0]) curgoto(int32_t(record));
  rtf += "}";
  rtf += CRLF;
  int r = filereplacebytes((n + ".RTF").c_str(), rtf);
  msgwindow(0, nullptr, -1, 0);
  return r == 0 ? 0 : 78;
}
