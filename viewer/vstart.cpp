// The viewer's start: its string table, numbers as it reads them, the command line and the
// font settings of TOL-VEN.INI.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/big5conv.h"
#include "viewer/viewer.h"

// Holds the viewer's texts and turns its start-up input into values. vformat and vformats look a
// text up with vstring and fill in its places. Numbers typed by the user or given as options pass
// through visnumber and vparsenumber, where -1 marks a refusal. vcmdline gathers options in a
// local VOPTIONS and hands it over only when every argument is accepted; vinifonts reads the font
// settings into a VFONTS whose faces are all filled in.
const char* const VMSG_EMPTY = "\xA8S\xA6\xB3\xB8\xEA\xAE\xC6 (Data Empty!)";
const char* const VDEFFONT = "\xB2\xD3\xA9\xFA\xC5\xE9";

namespace {

struct VSTR {
  int id;
  const char* zh;
  const char* en;
};

// Big5 bytes are written as hex escapes. A literal is split where the next character is itself a
// hex digit, as in "\xA6" "C", because the escape would otherwise swallow it. Both languages of an
// entry need the same %d and %s in the same order, as fill gets the same values for either. The
// order of entries does not matter.
const VSTR vstrings[] = {
    {32000, "\xB3]\xA9w", "Printer"},
    {32001, "\xA6" "C\xA6L", "Print"},
    {32002, "\xA4W\xAD\xB6", "Previous"},
    {32003, "\xA4U\xAD\xB6", "Next"},
    {32006, "\xC1\xD9\xAD\xEC", "Undo"},
    {32007, "\xAD\xD7\xA7\xEF", "Edit"},
    {32008, "\xC2\xF7\xB6}", "Exit"},
    {32009, "\xA6@ %d \xAD\xB6", "Total Pages: %d"},
    {32010, "\xBC" "e", "Width"},
    {32011, "\xAA\xF8", "Height"},
    {32012, "\xAD\xB6", "Page"},
    {32013, "\xBF\xE9\xA5X: %s", "Output: %s"},
    {32014, "\xB2\xC4 %d/%d \xAD\xB6", "Page: %d/%d"},
    {32015, "\xA6" "C\xA6L\xA4\xA4... \xB2\xC4 %d/%d \xAD\xB6", "Printing... Page: %d/%d"},
    {32016, "\n\xB3\xF8\xAA\xED\xA6" "C\xA6L\xA7\xB9\xA6\xA8 -- \xA6@\xA6" "C\xA6L %d \xAD\xB6 !!",
     "\nReport Output Complete -- Total %d Pages !!"},
    {32017, "\xA4\xF1\xB2v\xBD" "d\xB3\xF2\xA5\xB2\xBB\xDD\xA6" "b 5%~200% \xA4\xA7\xB6\xA1 !!",
     "Ratio must between 5%~200% !!"},
    {32018, "\xA7\xB9\xA6\xA8", "OK"},
    {32019, "\xB8\xFC\xA4J\xAD\xEC\xA9l\xB3\xF8\xAA\xED\xB8\xEA\xAE\xC6...", "Loading Report data..."},
    {32020, "\xB1z\xBDT\xA9w\xADn\xAD\xD7\xA7\xEF\xB6\xDC?", "Are you sure to change report?"},
    {32021, "\xB1z\xBDT\xA9w\xADn'\xA9\xF1\xB1\xF3'\xAD\xD7\xA7\xEF\xB6\xDC?", "Are you sure to abort?"},
    {32024, "\xA5\xF7\xBC\xC6", "Copy"},
    {VS_PREVIEW, "\xB9w\xC4\xFD\xA6" "C\xA6L", "Preview"},
    {VS_RANGEASK, "\xBD\xD0\xBF\xEF\xBE\xDC\xA6" "C\xA6L\xBD" "d\xB3\xF2", "Pages to print"},
    {VS_FROMPAGE, "\xB1q\xB2\xC4", "From page"},
    {VS_TOPAGE, "\xAD\xB6\xA6\xDC\xB2\xC4", "to page"},
    {VS_PAGEEND, "\xAD\xB6", ""},
    {VS_OK, "\xBDT\xA9w", "OK"},
    {VS_CANCEL, "\xA8\xFA\xAE\xF8", "Cancel"},
    {VS_YES, "\xACO", "Yes"},
    {VS_NO, "\xA7_", "No"},
    {VS_PRINTING, "\xA6" "C\xA6L\xB3\xF8\xAA\xED", "Printing the report"},
    {VS_CANCELPRINT, "\xA8\xFA\xAE\xF8\xA6" "C\xA6L", "Cancel printing"},
    {VS_ASKABORT, "\xBDT\xA9w\xADn\xA9\xF1\xB1\xF3\xB6\xDC? Are you sure to Abort?", "Are you sure to Abort?"},
    {VS_ABOUT, "\xC3\xF6\xA9\xF3\xA5\xBB\xB5{\xA6\xA1", "About"},
    {VS_SAVEAS, "\xA5t\xA6s\xB3\xF8\xAA\xED\xC0\xC9", "Save the report as"},
    {VS_OPENREP, "\xB6}\xB1\xD2\xB3\xF8\xAA\xED\xC0\xC9", "Open a report"},
    {VS_REPFILES, "\xB3\xF8\xAA\xED\xC0\xC9", "Report files"},
    {VS_ALLFILES, "\xA9\xD2\xA6\xB3\xC0\xC9\xAE\xD7", "All files"},
    {VS_PAGINATING, "\xB3\xF8\xAA\xED\xA4\xC0\xAD\xB6\xA4\xA4....", "Paginating the report...."},
    {VS_PAGES, "\xAD\xB6\xBC\xC6:", "Pages:"},
    {VS_UPDOWN, "\xA4W\xA4@\xAD\xB6/\xA4U\xA4@\xAD\xB6", "Previous/Next page"},
    {VS_OPENCAP, "\xB6}\xB1\xD2", "Open"},
    {VS_SAVECAP, "\xA6s\xC0\xC9", "Save"},
    {VS_ABOUTCAP, "\xC3\xF6\xA9\xF3", "About"},
    {VS_SAVEFAIL, "\xA6s\xC0\xC9 ", "Not saved: "},
    {VS_PRINTERFAIL, "\r\xA9\xD2\xAB\xFC\xA9w\xAA\xBA\xA6L\xAA\xED\xBE\xF7\xB5L\xAAk\xA5\xBF\xB1`\xB9" "B\xA7@!!",
     "\rThe printer chosen does not work!!"},
    {VS_NOFILE, "\r\xA7\xE4\xA4\xA3\xA8\xEC\xAB\xFC\xA9w\xAA\xBA\xAD\xEC\xA9l\xB3\xF8\xAA\xED!!",
     "\rThe report file was not found!!"},
    {VS_NOPRINTER, "\r\xA7@\xB7~\xA8t\xB2\xCE\xA8S\xA6\xB3\xB3]\xA9w\xA6L\xAA\xED\xBE\xF7",
     "\rThe system has no printer set up"},
    {VS_BADPRINTER, "\r\xA6L\xAA\xED\xBE\xF7\xB8\xB9\xBDX\xBF\xF9\xBB~!!", "\rNo printer of that number!!"},
    {VS_BADOPT, "\xB0\xD1\xBC\xC6 %s \xBF\xF9\xBB~!!", "Bad parameter %s !!"},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes only a to z, whatever the locale, and leaves Big5 lead bytes alone.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Any langoffset other than 5000 gives Chinese. The "" for an unknown id lets fill run without a
// null check.
const char* vstring(int id, int langoffset) {
  bool en = langoffset == 5000;
  for (const auto& s : vstrings)
    if (s.id == id) return en ? s.en : s.zh;
  return "";
}

namespace {

// Fills the %d and %s of a table string, in order.
std::string fill(const char* f, const long* nums, int nnums, std::string_view s) {
  std::string out;
  int k = 0;
  for (const char* p = f; *p; p++) {
    // Any other % is copied as it stands, so "5%~200%" comes through whole. At the end of the text
    // p[1] is the closing NUL, which matches neither letter.
    if (*p == '%' && (p[1] == 'd' || p[1] == 's')) {
      // A %d without a number left prints 0. Inserted text is not scanned again, so an argument
      // containing %d appears unchanged.
      if (p[1] == 'd') out += std::to_string(k < nnums ? nums[k] : 0), k++;
      else out += s;
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

// A text with one %d uses only a; 32014 in English with 3 and 12 gives "Page: 3/12".
std::string vformat(int id, int langoffset, long a, long b) {
  long nums[2] = {a, b};
  return fill(vstring(id, langoffset), nums, 2, {});
}

std::string vformats(int id, int langoffset, std::string_view s) {
  return fill(vstring(id, langoffset), nullptr, 0, s);
}

// "5." and ".5" pass; ".", "-5" and "1e3" do not. No accepted text is negative, which leaves -1
// free as vparsenumber's refusal.
bool visnumber(std::string_view s) {
  s = trim(s);
  if (s.empty()) return false;
  int digits = 0, points = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') digits++;
    else if (c == '.') points++;
    else return false;
  }
  return digits > 0 && points <= 1;
}

// unit is 0 until the point is met, then the weight of the next digit: "12.5" builds 12, then adds
// 5 × 0.1.
double vparsenumber(std::string_view s) {
  if (!visnumber(s)) return -1;
  s = trim(s);
  double v = 0, unit = 0;
  for (char c : s) {
    if (c == '.') {
      unit = 0.1;
    } else if (unit > 0) {
      v += (c - '0') * unit;
      unit /= 10;
    } else {
      v = v * 10 + (c - '0');
      if (v > 1e12) v = 1e12;   // a number too long for any use stays finite
    }
  }
  return v;
}

long vround(double v) { return std::lround(v); }

// The last argument is the report file, unless it starts with "-TOL" in either case; then the one
// before it is. Everything earlier must be an option, so "-C2 rep.txt -TOL" reads one option and
// the file rep.txt.
int vcmdline(const std::vector<std::string>& args, VOPTIONS& o, std::string& msg) {
  size_t n = args.size();
  if (n == 0) return VCMD_NONE;
  auto istol = [](const std::string& a) {
    return a.size() >= 4 && a[0] == '-' && upper(a[1]) == 'T' && upper(a[2]) == 'O' &&
           upper(a[3]) == 'L';
  };
  size_t fileat = istol(args[n - 1]) ? n - 2 : n - 1;
  // With "-TOL" alone, n - 2 above has wrapped round to a huge index, so this return must come
  // before fileat is used.
  if (istol(args[n - 1]) && n == 1) return VCMD_NONE;   // "-TOL" alone names no file
  VOPTIONS r;
  r.file = args[fileat];
  for (size_t i = 0; i < fileat; i++) {
    const std::string& a = args[i];
    auto bad = [&] {   // in the language an option before it chose
      msg = vformats(VS_BADOPT, r.langoffset, a);
      // Only the language reaches the caller on an error, for its message box. Options are read
      // left to right: "-SEN -Q" is reported in English, "-Q -SEN" in Chinese.
      o.langoffset = r.langoffset;
      return VCMD_BADOPT;
    };
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) return bad();
    char l = upper(a[1]);
    std::string_view val = std::string_view(a).substr(2);
    // An option without a value gives -1 here, so a bare "-C" is refused below, while A, M and S
    // do not look at num.
    double num = vparsenumber(val);
    bool isnum = num >= 0;
    switch (l) {
      case 'A':
      case 'M':
        if (a.size() != 2) return bad();
        (l == 'A' ? r.printatonce : r.startmin) = true;
        break;
      // A language other than TW or EN is no error; the one chosen so far stays.
      case 'S': {
        std::string v;
        for (char c : val) v += upper(c);
        if (v == "TW") r.langoffset = 0;
        else if (v == "EN") r.langoffset = 5000;
        break;
      }
      case 'C': case 'H': case 'L': case 'P': case 'V': case 'W': case 'X': case 'Z':
        if (!isnum) return bad();
        // C0 gives 1 copy, C2.5 gives 3 and C5000 gives 1000.
        if (l == 'C') r.copies = static_cast<int>(std::min(1000L, std::max(1L, vround(num))));
        if (l == 'H') r.basewr = num;
        if (l == 'V') r.basehr = num;
        // The cast drops the fraction, so L60.9 means 60, while C, P, X and Z are rounded. The cap
        // keeps the value within an int.
        if (l == 'L') r.linesperpage = static_cast<int>(std::min(1e6, num));
        if (l == 'P') {
          long p = vround(std::min(num, 1e6));
          // P3 becomes 2; P0 and P999 both choose the default printer.
          r.printerno = p == 0 || p == 999 ? -1 : static_cast<int>(p - 1);
        }
        if (l == 'X') r.cellw = static_cast<int>(vround(std::min(num, 1e6)));
        if (l == 'Z') r.cellh = static_cast<int>(vround(std::min(num, 1e6)));
        break;
      default:
        return bad();
    }
  }
  o = r;
  return VCMD_OK;
}

VFONTS vinifonts(std::string_view ini) {
  VFONTS f;
  // UTF-8 when the bytes decode as UTF-8 (beyond plain ASCII), else Big5 as they stand.
  std::string text(ini);
  // Looks for proof that the text is not UTF-8. Big5 text usually fails soon: the default face
  // starts with B2, which cannot begin a UTF-8 character.
  bool ascii = true, utf8 = true;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) { i++; continue; }
    ascii = false;
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (!len || i + len > text.size()) { utf8 = false; break; }
    for (int k = 1; k < len; k++)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) utf8 = false;
    if (!utf8) break;
    i += len;
  }
  // Plain ASCII reads the same in both encodings and needs no conversion. This comes before the
  // loop below, whose string views point into text.
  if (!ascii && utf8) text = utf8tobig5(text);

  // A letter without a line of its own gets this face, not DefaultFont.
  for (auto& m : f.map) m = VDEFFONT;
  std::string section;
  size_t pos = 0;
  // The <= lets a last line without a line feed through; setting pos to size + 1 then ends the
  // loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      section.clear();
      // For "[System]" the bracket is at 7, so 6 characters are taken. Without a closing bracket
      // the rest of the line is the name.
      for (char c : t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1))
        section += upper(c);
      continue;
    }
    if (section == "FONTMAP") {
      // The untrimmed line is tested, so the letter must stand in the first column, and blanks in
      // the face are kept. "b=face" sets map[1]; a later line for the same letter replaces it.
      if (line.size() >= 2 && line[1] == '=') {
        char l = upper(line[0]);
        if (l >= 'A' && l <= 'Z') {
          std::string face(line.substr(2));
          f.map[l - 'A'] = face.empty() ? VDEFFONT : face;
        }
      }
    } else if (section == "SYSTEM") {
      // Only the first "=" separates, so the value may hold others. Blanks around key and value
      // are dropped here, unlike in FontMap.
      size_t eq = t.find('=');
      if (eq == std::string_view::npos) continue;
      std::string key;
      for (char c : trim(t.substr(0, eq))) key += upper(c);
      if (key == "DEFAULTFONT") f.deffont = std::string(trim(t.substr(eq + 1)));
    }
  }
  if (f.deffont.empty()) f.deffont = VDEFFONT;
  return f;
}
