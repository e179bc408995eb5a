// The viewer's control letters and its page walk: a page becomes a list of things to draw (the
// characters with their cells and fonts, underlines, pictures and bar codes) in twips, which
// the Qt side paints on the preview or a printer page.
#include <algorithm>
#include <cmath>

#include "print/reptext.h"
#include "viewer/viewer.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isdigit_(char c) { return c >= '0' && c <= '9'; }

// The run of digits (and points with points) at s[i]; i is left after it.
std::string_view token(std::string_view s, size_t& i, bool points) {
  size_t b = i;
  while (i < s.size() && (isdigit_(s[i]) || (points && s[i] == '.'))) i++;
  return s.substr(b, i - b);
}

// A number argument right after a letter: its value, or -1 (then nothing is consumed).
double numarg(std::string_view s, size_t& i, bool points = true) {
  size_t j = i;
  double v = vparsenumber(token(s, j, points));
  if (v >= 0) i = j;
  return v;
}

// Spacings and factors kept within what a page can use (a text may hold any number).
int spacing(double v) { return static_cast<int>(vround(std::min(v, 100000.0))); }
double factor(double v) { return std::min(v, 100.0); }

// "C" and its red, green and blue values (from i); "CR" black.
void seqcolour(VATTR& a, std::string_view seq, size_t& i) {
  size_t n = seq.size();
  if (i < n && upper(seq[i]) == 'R') {   // "CR": black; the R is read on its own
    a.r = a.g = a.b = 0;
    return;
  }
  size_t j = i;
  uint8_t* parts[3] = {&a.r, &a.g, &a.b};
  for (int k = 0; k < 3; k++) {
    if (k > 0) {
      size_t c = j;
      while (c < n && seq[c] == ',') c++;
      if (c == j) break;
      j = c;
    }
    double p = vparsenumber(token(seq, j, false));
    if (p < 0) break;
    *parts[k] = static_cast<uint8_t>(std::min(p, 255.0));
    if (k == 2) i = j;   // all three read: go on after them
  }
}

// One letter l of a control sequence, its arguments read from i on.
void seqletter(VATTR& a, char l, std::string_view seq, size_t& i, bool fontfromtext, bool* resetline) {
  size_t n = seq.size();
  double v;
  switch (l) {
    case 'B':
      v = numarg(seq, i);
      if (v == 1 || v == 2) a.bold = v == 2;
      a.fontdirty = true;
      break;
    case 'T':
      v = numarg(seq, i);
      if (v == 1 || v == 2) a.italic = v == 2;
      a.fontdirty = true;
      break;
    case 'U':
      v = numarg(seq, i);
      if (v == 1 || v == 2) a.underline = v == 2;
      if (v == 3 || v == 4) a.overline = v == 4;
      a.fontdirty = true;
      break;
    case 'G':
      v = numarg(seq, i);
      if (v == 1 || v == 2) a.boxglyphs = v == 2;
      break;
    case 'C':
      seqcolour(a, seq, i);
      break;
    case 'F':
      if (i < n && upper(seq[i]) >= 'A' && upper(seq[i]) <= 'Z') {
        if (fontfromtext) a.face = upper(seq[i]) - 'A';
        a.fontdirty = true;
        i++;
      }
      break;
    case 'H':
      a.vertical = false;
      a.escapement = 0;
      a.fontdirty = true;
      break;
    case 'V':
      a.vertical = true;
      a.fontdirty = true;
      break;
    case 'I':
      a.linespacing = a.charspacing = 0;
      a.wfactor = a.hfactor = 1;
      a.underline = a.overline = a.boxglyphs = a.bold = a.italic = a.vertical = false;
      if (fontfromtext) a.face = -1;
      a.fontdirty = true;
      if (resetline) *resetline = true;
      break;
    case 'L':
      if ((v = numarg(seq, i)) >= 0) a.linespacing = spacing(v);
      break;
    case 'X':
      if ((v = numarg(seq, i)) >= 0) a.charspacing = spacing(v);
      break;
    case 'W':
      if ((v = numarg(seq, i)) >= 0) a.wfactor = factor(v), a.fontdirty = true;
      break;
    case 'Z':
      if ((v = numarg(seq, i)) >= 0) a.hfactor = factor(v), a.fontdirty = true;
      break;
    default:
      break;   // a letter the viewer does not know
  }
}

}  // namespace

void vapplyseq(VATTR& a, std::string_view seq, bool fontfromtext, std::vector<VFIELD>& fields,
               bool* resetline) {
  size_t i = 0, n = seq.size();
  while (i < n) {
    char l = upper(seq[i]);
    if (l == '@') {
      REPPICTURE p;
      std::string_view rest = seq.substr(i + 1);
      if (reppicture(rest.data(), rest.size(), p) && p.kind == 'C' && p.mode >= 1 && p.mode <= 6)
        fields.push_back({static_cast<double>(p.height), static_cast<double>(p.width), p.mode, p.name});
      return;   // a picture sequence is taken whole, up to ";"
    }
    if (l < 'A' || l > 'Z') {
      i += reptextcharlen(seq, i);
      continue;
    }
    i++;
    seqletter(a, l, seq, i, fontfromtext, resetline);
  }
}

bool visboxchar(unsigned char lead, unsigned char trail) {
  unsigned code = lead << 8 | trail;
  return code == 0xA158 || code == 0xA159 || (code >= 0xA271 && code <= 0xA27E) ||
         (code >= 0xA2A1 && code <= 0xA2A3) || (code >= 0xF9DD && code <= 0xF9FD);
}

namespace {

// The next control sequence of the line from i on (its "~"), or the line's end: what a part past
// the page's edge still holds for the attributes.
size_t nextsequence(const std::string& line, size_t i) {
  while (i < line.size() && line[i] != '~') i += reptextcharlen(line, i);
  return i;
}

}  // namespace

void vdrawpage(const std::vector<std::string>& lines, int from, int to, const VMETRICS& m,
               VATTR& a, bool fontfromtext, std::vector<VDRAWOP>& ops) {
  from = std::clamp(from, 0, static_cast<int>(lines.size()));
  to = std::clamp(to, from, static_cast<int>(lines.size()));
  a.fontdirty = true;
  a.escapement = 0;
  auto lead = [&] { return static_cast<int>(vround((a.linespacing + 20) * m.scale * m.hratio)); };
  long y = m.topmargin - lead() - m.cellh;
  long lineheight = m.cellh;
  std::vector<VFIELD> fields;
  for (int li = from; li < to; li++) {
    const std::string& line = lines[li];
    long x = m.leftmargin;
    y += lead() + lineheight;
    lineheight = m.cellh;
    for (size_t i = 0; i < line.size();) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == '~') {
        size_t e = i + 1;
        while (e < line.size() && line[e] != ';') e += reptextcharlen(line, e);
        bool reset = false;
        fields.clear();
        vapplyseq(a, std::string_view(line).substr(i + 1, std::min(e, line.size()) - i - 1),
                  fontfromtext, fields, &reset);
        if (reset) lineheight = m.cellh;
        for (const auto& f : fields) {
          VDRAWOP op;
          op.kind = f.kind <= 4 ? VOpKind::Picture : VOpKind::BarCode;
          op.x = static_cast<int>(x);
          op.y = static_cast<int>(y);
          op.w = static_cast<int>(vround(std::min(1e6, m.cellw * f.width * a.wfactor)));
          op.h = static_cast<int>(vround(std::min(1e6, m.cellh * f.height * a.hfactor)));
          op.text = f.name;
          op.picturekind = f.kind;
          op.attr = a;
          ops.push_back(std::move(op));
        }
        i = e + 1;
        continue;
      }
      size_t len = reptextcharlen(line, i);
      bool two = len == 2;
      if (m.right > 0 && x >= m.right) {   // past the page's edge: the line's rest draws nothing
        lineheight = std::max<long>(lineheight, static_cast<int>(vround(m.cellh * a.hfactor)));
        i = nextsequence(line, i);
        continue;
      }
      if (a.vertical) {
        int esc = two ? -900 : 0;
        if (a.escapement != esc || two) a.fontdirty = true;
        a.escapement = esc;
      }
      int cw = static_cast<int>(vround(m.cellw * a.wfactor));
      int ch = static_cast<int>(vround(m.cellh * a.hfactor));
      lineheight = std::max<long>(lineheight, ch);
      int advance = two ? 2 * cw : cw;
      bool blank = !two && (c <= ' ' || (i == 0 && c == 0x0c));
      if (!blank) {
        VDRAWOP op;
        op.kind = VOpKind::Char;
        op.x = static_cast<int>(x);
        op.y = static_cast<int>(y + (two && a.escapement != 0 ? ch : 0));
        op.w = advance;
        op.h = ch;
        op.text = line.substr(i, len);
        op.attr = a;
        op.fontw = cw;
        op.fonth = ch;
        if (two && a.boxglyphs &&
            visboxchar(static_cast<unsigned char>(line[i]), static_cast<unsigned char>(line[i + 1]))) {
          op.joinfont = true;
          op.fonth = ch + static_cast<int>(vround((a.linespacing + 40) * m.scale * m.hratio));
          op.fontw = cw + static_cast<int>(vround((a.charspacing + 8) * m.scale * m.wratio));
          op.y = static_cast<int>(y);
        }
        ops.push_back(std::move(op));
      }
      if (a.underline || a.overline) {
        VDRAWOP op;
        op.kind = VOpKind::Line;
        op.x = static_cast<int>(x);
        op.w = advance;
        op.attr = a;
        if (a.underline) {
          op.y = static_cast<int>(y + ch);
          ops.push_back(op);
        }
        if (a.overline) {
          op.y = static_cast<int>(y);
          ops.push_back(op);
        }
      }
      a.fontdirty = false;
      x += vround(a.charspacing * m.scale * m.wratio) + advance;
      i += len;
    }
  }
}

// ---- Code 39 ----------------------------------------------------------------------------------

namespace {

const char* const patterns[44] = {
    "321434143",  // blank
    "323232343",  // $
    "343232323",  // %
    "323414143",  // *
    "323432323",  // +
    "323434141",  // -
    "123434143",  // .
    "323234323",  // /
    "343214143",  // 0
    "143234341",  // 1
    "341234341",  // 2
    "141234343",  // 3
    "343214341",  // 4
    "143214343",  // 5
    "341214343",  // 6
    "343234141",  // 7
    "143234143",  // 8
    "341234143",  // 9
    "143432341",  // A
    "341432341",  // B
    "141432343",  // C
    "343412341",  // D
    "143412343",  // E
    "341412343",  // F
    "343432141",  // G
    "143432143",  // H
    "341432143",  // I
    "343412143",  // J
    "143434321",  // K
    "341434321",  // L
    "141434323",  // M
    "343414321",  // N
    "143414323",  // O
    "341414323",  // P
    "343434121",  // Q
    "143434123",  // R
    "341434123",  // S
    "343414123",  // T
    "123434341",  // U
    "321434341",  // V
    "121434343",  // W
    "323414341",  // X
    "123414343",  // Y
    "321414343",  // Z
};

}  // namespace

const char* code39pattern(int entry) { return entry >= 0 && entry < 44 ? patterns[entry] : nullptr; }

int code39entry(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c < 32 || c > 'Z') return -1;
  if (c < 36) return c - 32;
  if (c < 42) return c - 35;
  if (c < 45) return c - 39;
  if (c < 65) return c - 40;
  return c - 47;
}

bool code39layout(std::string_view text, int left, int top, int width, int height, VBARCODE& out) {
  out = {};
  if (text.empty() || width <= 0 || height <= 0) return false;
  for (char c : text)
    if (code39entry(static_cast<unsigned char>(c)) < 0) return false;
  double q = width / (20.0 * (text.size() + 1));
  auto r = [](double v) { return static_cast<int>(vround(v)); };
  out.module = q;
  double p = r(5 * q + left);
  for (char c : text) {
    const char* pat = patterns[code39entry(static_cast<unsigned char>(c))];
    for (int k = 0; k < 9; k++) {
      switch (pat[k]) {
        case '1': {
          int p1 = r(p + q);
          out.bars.push_back({p1, r(3 * q)});
          p = r(p1 + 2 * q);
          break;
        }
        case '2': p = r(r(p + q) + 2 * q); break;
        case '3':
          out.bars.push_back({static_cast<int>(p), r(q)});
          p = r(p + q);
          break;
        default: p = r(r(p + q) + q); break;
      }
    }
    p = r(p + 3 * q);
  }
  out.trim = r(13 * q) / 2;
  out.textsize = r(10 * q);
  for (size_t k = 0; k < text.size(); k++) out.textx.push_back(r(10 * q + left) + static_cast<int>(k) * r(13 * q));
  out.texty = top + height - r(6 * q);
  return true;
}
