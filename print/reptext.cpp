/*
 * Writes the print file's text and takes it apart again. On the reading side reptextlines cuts the
 * file into lines, reptextscan cuts a line into tokens, reppicture checks a picture token's text,
 * and reptextapply folds letter tokens into a REPTEXTSTATE from which reptextheight and
 * reptextwidth work out the font size. The scanners step by reptextcharlen, so that the second
 * byte of a character is not taken for a control byte. reptextprinter stands apart and picks a
 * printer's strings out of a tab-separated table.
 */
#include "print/reptext.h"

#include <cmath>

#include "langcore/big5cut.h"

void reptextpage(std::string& out, const std::vector<std::string>& lines, const REPPAGEEND& end,
                 bool withend) {
  size_t n = lines.size();
  for (size_t i = 0; i < n; i++) {
    out += lines[i];
    if (end.eject == 2 && i + 1 == n) break;   // the page end follows the last line directly
    out += "\r\n";
  }
  if (!withend) return;
  if (end.eject == 0) {
    // Pads with empty lines: 60 lines on a page of 66 get six more. A page already full or longer
    // gets none.
    for (size_t i = n; i < static_cast<size_t>(end.fflines > 0 ? end.fflines : 0); i++) out += "\r\n";
    return;
  }
  if (end.ctrl) out += static_cast<char>(end.ffcode);
  else out += "\r\n";
}

// reptextlines stops reading at this byte, so it is appended after the last page.
void reptextclose(std::string& out) { out += '\x1a'; }

std::vector<std::string> reptextlines(std::string_view file) {
  std::vector<std::string> lines;
  std::string cur;
  // Keeps a file that ends in CR LF from yielding an extra empty line, while a last line without a
  // line end is still returned.
  bool open = false;   // bytes seen since the last line end
  for (size_t i = 0; i < file.size(); i++) {
    char c = file[i];
    if (c == '\x1a') break;
    // Only the pair ends a line; a CR without its LF stays in the line as an ordinary byte.
    if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
      open = false;
      i++;
      continue;
    }
    // A lead byte takes its trail byte with it, unless that is a line end or the file's end.
    if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < file.size() && file[i + 1] != '\r' &&
        file[i + 1] != '\x1a' && file[i + 1] != '\n') {
      cur += c;
      cur += file[++i];
    } else {
      cur += c;
    }
    open = true;
  }
  if (open) lines.push_back(std::move(cur));
  return lines;
}

namespace {

bool isdigit_(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at line[i]; answers whether there were any.
bool readint(std::string_view s, size_t& i, double& v) {
  bool any = false;
  while (i < s.size() && isdigit_(s[i])) {
    v = v * 10 + (s[i] - '0');
    // Further digits are still consumed, but the value stays at a billion, which fits an int when
    // reptextapply converts it.
    if (v > 1e9) v = 1e9;
    i++;
    any = true;
  }
  return any;
}

// Digits, then runs of "." and fraction digits, each run added ("1.2.3" is 1.5).
bool readscale(std::string_view s, size_t& i, double& v) {
  // The leading digits may be missing: ".5" reads as 0.5.
  bool any = readint(s, i, v);
  while (i < s.size() && s[i] == '.') {
    i++;
    double unit = 0.1;
    while (i < s.size() && isdigit_(s[i])) {
      v += (s[i] - '0') * unit;
      unit /= 10;
      i++;
    }
    // A "." without digits also counts as a number, with nothing added to the value.
    any = true;
  }
  return any;
}

}  // namespace

std::vector<REPTOKEN> reptextscan(std::string_view line, unsigned char ffcode) {
  std::vector<REPTOKEN> toks;
  std::string text;
  auto flush = [&] {
    if (text.empty()) return;
    REPTOKEN t;
    t.kind = RepTok::Text;
    t.text = std::move(text);
    toks.push_back(std::move(t));
    text.clear();
  };
  size_t i = 0, n = line.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    // Page-end and LF bytes are recognised only outside sequences; between "~" and ";" they are
    // skipped like other stray bytes, or taken into a picture's text.
    if (c == ffcode) {
      flush();
      toks.emplace_back().kind = RepTok::PageEnd;
      i++;
      continue;
    }
    if (c == '\n') {
      flush();
      toks.emplace_back().kind = RepTok::LineFeed;
      i++;
      continue;
    }
    if (c != '~') {
      size_t len = reptextcharlen(line, i);
      text.append(line.substr(i, len));
      i += len;
      continue;
    }
    flush();
    i++;   // past "~"
    // One sequence may hold several letters, each becoming its own token in order. Without a ";"
    // the sequence runs to the end of the line, and none of the rest is printed as text.
    while (i < n && line[i] != ';') {
      char l = line[i];
      if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
      // A picture takes everything up to ";", commas and letters included, so it is the last item
      // of its sequence. Letters before it have already become tokens.
      if (l == '@') {
        REPTOKEN t;
        t.kind = RepTok::Picture;
        std::string field;
        i++;
        size_t from = i;
        while (i < n && line[i] != ';') {
          size_t len = reptextcharlen(line, i);
          if (len == 1 && line[i] == ',') {
            t.fields.push_back(std::move(field));
            field.clear();
          } else {
            field.append(line.substr(i, len));
          }
          i += len;
        }
        // The last field has no comma after it and is added here, even when empty, so a picture
        // token has at least one field.
        t.fields.push_back(std::move(field));
        t.text = std::string(line.substr(from, i - from));
        toks.push_back(std::move(t));
        break;
      }
      if (l < 'A' || l > 'Z') {   // a stray digit or byte: skipped, whole characters at once
        i += reptextcharlen(line, i);
        continue;
      }
      i++;
      REPTOKEN t;
      t.kind = RepTok::Letter;
      t.letter = l;
      switch (l) {
        case 'U': case 'R': case 'G':
          // A single digit, 1 or 2, is the argument. "U3" gives a U without a number, and the 3 is
          // then skipped as a stray digit.
          if (i < n && (line[i] == '1' || line[i] == '2')) {
            t.num = line[i] - '0';
            t.hasnum = true;
            i++;
          }
          break;
        case 'Z': case 'W':
          // The number ends at the first byte that is neither a digit nor ".", so letters need no
          // separator: "W1Z1.5X6" gives W 1, Z 1.5 and X 6.
          t.hasnum = readscale(line, i, t.num);
          break;
        case 'X': case 'L': case 'C': case 'B':
          // Whole numbers only: "X6.5" gives 6, and the ".5" is skipped.
          t.hasnum = readint(line, i, t.num);
          break;
        default:
          break;
      }
      toks.push_back(std::move(t));
    }
    if (i < n) i++;   // past ";"
  }
  flush();
  return toks;
}

namespace {

// A whole field of decimal digits (blanks around allowed); false for anything else.
bool fieldnum(std::string_view f, long& v) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  // At most nine digits, so the value stays below a billion and fits a long of 32 bits.
  if (f.empty() || f.size() > 9) return false;
  v = 0;
  for (char c : f) {
    if (!isdigit_(c)) return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

std::string trimmed(std::string_view f) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return std::string(f);
}

}  // namespace

// Splits the text itself and does not need the token's fields. out is written only on success, so
// a caller's picture stays as it was after a false.
bool reppicture(const char* seq, size_t len, REPPICTURE& out) {
  std::vector<std::string_view> f;
  std::string_view s(seq, len);
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    size_t step = reptextcharlen(s, i);
    if (step == 1 && s[i] == ',') {
      f.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    i += step;
  }
  f.push_back(s.substr(start));
  // Field 0 is the text before the first comma, so ",5,20,1,C,logo" means 5 lines high, 20 columns
  // wide, mode 1, kind C, name "logo".
  if (f.size() < 6) return false;
  REPPICTURE p;
  long h, w, m;
  // A picture is at most as wide as a line can be long, and as high.
  if (!fieldnum(f[1], h) || !fieldnum(f[2], w) || !fieldnum(f[3], m) || h < 1 || w < 1 ||
      h > 1024 || w > 1024)
    return false;
  std::string kind = trimmed(f[4]);
  if (kind.size() != 1) return false;
  p.kind = kind[0] >= 'a' && kind[0] <= 'z' ? static_cast<char>(kind[0] - 'a' + 'A') : kind[0];
  p.height = static_cast<int>(h);
  p.width = static_cast<int>(w);
  p.mode = static_cast<int>(m);
  p.name = trimmed(f[5]);
  if (p.name.empty()) return false;
  if (p.kind == 'B') {
    // Kind B needs two more fields, a record number, which may be 0, and a field name that is not
    // blank. Fields beyond those are ignored.
    if (f.size() < 8 || !fieldnum(f[6], p.record)) return false;
    p.field = trimmed(f[7]);
    if (p.field.empty()) return false;
  } else if (p.kind != 'C') {
    return false;
  }
  out = std::move(p);
  return true;
}

bool reptextisbox(std::string_view ch) {
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xA2 &&
         static_cast<unsigned char>(ch[1]) >= 0x71 && static_cast<unsigned char>(ch[1]) <= 0x7D;
}

const REPRGB reppalettedefault[16] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},     {0, 128, 128},
    {255, 0, 0},   {255, 0, 128}, {128, 128, 0},   {192, 192, 192},
    {128, 128, 128}, {0, 0, 255}, {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0},   {255, 255, 255}};

void reptextapply(REPTEXTSTATE& st, const REPTOKEN& t, const REPRGB* palette) {
  if (t.kind != RepTok::Letter) return;
  int n = static_cast<int>(t.num);
  switch (t.letter) {
    // Resets gaps, colours, scales and the vertical face, but leaves underline and reverse as they
    // are.
    case 'I':
      st.chargap = 0;
      st.linegap = 0;
      st.text = {0, 0, 0};
      st.back = {255, 255, 255};
      st.zscale = st.wscale = 1;
      st.vertical = false;
      st.refont = true;
      break;
    case 'U':
      // 2 switches on and 1 switches off; without a number the state stays. R works the same way
      // but needs no new font, as it only swaps colours.
      if (t.hasnum) {
        st.underline = n == 2;
        st.refont = true;
      }
      break;
    case 'R':
      if (t.hasnum) st.reverse = n == 2;
      break;
    case 'H':
      // The font is rebuilt only if the direction really changes.
      if (st.vertical) st.refont = true;
      st.vertical = false;
      break;
    case 'V':
      if (!st.vertical) st.refont = true;
      st.vertical = true;
      break;
    case 'Z':
      // Z without a number sets the scale to 0, which makes the height 0, the face's default. W
      // does the same for the width.
      st.zscale = t.num;
      st.refont = true;
      break;
    case 'W':
      st.wscale = t.num;
      st.refont = true;
      break;
    case 'X':
      // The gap is stored as read, up to a billion, so a renderer has to bound it before use. The
      // font is rebuilt because above scale 1 its width includes the gap.
      st.chargap = n;
      st.refont = true;
      break;
    case 'L':
      st.linegap = n;
      st.refont = true;
      break;
    case 'C':
      // Colours count from 1 and wrap after 16, so 17 is the same as 1. 0 or a missing number
      // changes nothing. The palette must have 16 entries.
      if (n >= 1) st.text = palette[(n - 1) % 16];
      break;
    case 'B':
      if (n >= 1) st.back = palette[(n - 1) % 16];
      break;
    default:
      break;   // G and unknown letters
  }
}

double reptextheight(const REPTEXTSTATE& st, double base) {
  double h = base * st.zscale;
  // An enlarged character also covers the gaps between the lines it spans: base 16, scale 2 and
  // gap 4 give 32 + 4 = 36. At scale 1 or below no gap is added.
  if (st.zscale > 1) h += st.linegap * (st.zscale - 1);
  return h;
}

double reptextwidth(const REPTEXTSTATE& st, double base) {
  double w = base * st.wscale;
  // The same rule across: base 8, scale 3 and gap 2 give 24 + 4 = 28.
  if (st.wscale > 1) w += st.chargap * (st.wscale - 1);
  return w;
}

namespace {

// Cell k of a tab-separated line (empty when missing).
std::string_view cell(std::string_view line, int k) {
  // k counts from 0, so cell 0 is the text before the first tab.
  size_t start = 0;
  for (int i = 0; i < k; i++) {
    size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  size_t end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string cut20(std::string_view s) {
  std::string t(s);
  t.resize(big5cut(t.c_str(), 20));
  return t;
}

}  // namespace

REPPRINTERSTR reptextprinter(std::string_view remark1, int printer, int size, int style,
                             bool ctrl) {
  REPPRINTERSTR r;
  if (printer < 1) return r;
  // Line n of the text is printer n; lines end with CR LF or LF.
  std::string_view line;
  size_t start = 0;
  for (int k = 1;; k++) {
    if (start > remark1.size()) return r;
    size_t nl = remark1.find('\n', start);
    std::string_view l = remark1.substr(start, nl == std::string_view::npos ? std::string_view::npos
                                                                             : nl - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (k == printer) {
      line = l;
      break;
    }
    // A text with fewer lines than the printer number gives empty strings throughout.
    if (nl == std::string_view::npos) return r;
    start = nl + 1;
  }
  r.port = std::string(cell(line, 1));
  // The port is already set, so it is answered even when no control strings are wanted.
  if (!ctrl || size < 1 || style < 1 || style > 3) return r;
  // After two leading cells each size has a block of ten: three start and stop pairs, one per
  // style, then the lon, loff, uon and uoff cells shared by the styles. Size 2 with style 3 has
  // base 12, so pon is cell 16, poff 17 and lon 18.
  int base = 10 * (size - 1) + 2;
  r.pon = cut20(cell(line, base + 2 * (style - 1)));
  r.poff = cut20(cell(line, base + 2 * (style - 1) + 1));
  r.lon = cut20(cell(line, base + 6));
  r.loff = cut20(cell(line, base + 7));
  r.uon = cut20(cell(line, base + 8));
  r.uoff = cut20(cell(line, base + 9));
  if (r.pon.empty()) r.pon = "~W1Z1X6;";
  return r;
}
