/*
 * Turns the tokens of a report line into draw calls on a target, with the position, font metrics
 * and text state kept in REPRENDER from one call to the next. reprenderinit has to come first,
 * because it sets the target and base cell and builds the first font. reprenderline gathers plain
 * characters into a pending run and flushes it before the look, the position or the kind of
 * drawing changes. reppages splits a file into line lists of the form reprenderlines takes.
 */
#include "print/reprender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char mingface[] = "\xB2\xD3\xA9\xFA\xC5\xE9";   // the Ming face, 細明體

int roundi(double v) { return static_cast<int>(std::lround(v)); }

// Bounds that a print file from outside cannot push the layout past: fonts and gaps at most 64
// base cells, positions at most a billion device units (nothing is drawn that far anyway).
constexpr int MAXSCALE = 64;
constexpr int MAXPOS = 1000000000;

// Stops at MAXPOS: 999999990 + 24 gives 1000000000. There is no lower bound because the steps are
// positive: cells are at least 1 and gaps at least 0.
int advanced(int pos, long step) {
  long v = static_cast<long>(pos) + step;
  return static_cast<int>(v > MAXPOS ? MAXPOS : v);
}

// Keeps the gaps a sequence set inside the bounds.
void boundgaps(REPRENDER& r) {
  // The max with 1 keeps the upper limit above 0 for an unset base cell, as std::clamp needs. A
  // base cell of 8 allows gaps up to 512.
  r.st.chargap = std::clamp(r.st.chargap, 0, MAXSCALE * std::max(r.basecw, 1));
  r.st.linegap = std::clamp(r.st.linegap, 0, MAXSCALE * std::max(r.baselh, 1));
}

// The drawing colours of the text state: reverse swaps them.
void runcolours(const REPTEXTSTATE& st, REPRUN& run) {
  run.fore = st.reverse ? st.back : st.text;
  run.back = st.reverse ? st.text : st.back;
  // Tested after the swap, so black on white under reverse becomes white on an opaque black.
  run.opaque = !(run.back == REPRGB{255, 255, 255});
}

struct PENDING {
  std::string text;
  int x = 0;
};

// The run takes the font and colours in force at the time of the call, so callers flush before
// they change r.st, r.y or the font.
void flush(REPRENDER& r, PENDING& p) {
  if (p.text.empty()) return;
  REPRUN run;
  run.x = p.x;
  run.y = r.y;
  run.advance = r.cw + r.st.chargap;
  run.lineh = r.lh;
  run.underline = r.st.underline;
  runcolours(r.st, run);
  if (r.t.text) r.t.text(r.t.ctx, p.text, run);
  p.text.clear();
}

void addtext(REPRENDER& r, PENDING& p, std::string_view ch) {
  if (p.text.empty()) p.x = r.x;
  p.text.append(ch);
  // Counted in bytes, so a two-byte character takes two cells: with cw 8 and a gap of 1 it moves x
  // by 18.
  r.x = advanced(r.x, static_cast<long>(ch.size()) * (r.cw + r.st.chargap));
}

}  // namespace

LOGFONT repbasefont(const LOGFONT* fromtext) {
  LOGFONT f;
  if (fromtext) {
    f = *fromtext;
  } else {
    f.weight = 400;
    f.italic = f.underline = f.strikeout = 0;
    f.charset = 136;
    f.outprecision = 1;
    f.clipprecision = 2;
    f.quality = 1;
    f.pitchfamily = 49;
    f.escapement = f.orientation = 0;
    std::memset(f.face, 0, sizeof f.face);
    std::memcpy(f.face, mingface, sizeof mingface - 1);
  }
  f.height = 0;
  f.width = 0;
  return f;
}

void reprenderfont(REPRENDER& r) {
  LOGFONT f = r.base;
  const REPTEXTSTATE& st = r.st;
  // The cap also covers the gap share that reptextheight adds. A scale of 100 on a base of 16
  // would be 1600 and becomes 1024.
  f.height = roundi(std::min(reptextheight(st, r.baselh), double(MAXSCALE) * r.baselh));
  f.width = roundi(std::min(reptextwidth(st, r.basecw), double(MAXSCALE) * r.basecw));
  // A size of 0 asks for the face's default, so the adjustment must not turn it into a real size.
  if (f.height != 0) f.height += r.hadj;
  if (f.width != 0) f.width += r.wadj;
  f.underline = 0;   // the renderer draws the underline itself, unbroken over blanks
  // The vertical face: "@" before the name.
  std::string face(f.face, strnlen(f.face, sizeof f.face));
  // A base face may already carry "@"; dropping it first avoids a doubled mark and lets horizontal
  // text lose it.
  if (!face.empty() && face[0] == '@') face.erase(0, 1);
  if (st.vertical) face = '@' + face;
  std::memset(f.face, 0, sizeof f.face);
  std::memcpy(f.face, face.data(), std::min(face.size(), sizeof f.face - 1));
  r.cur = f;
  // Preset to the base cell, which stands when the target has no font callback.
  int cw = r.basecw, lh = r.baselh;
  if (r.t.font) r.t.font(r.t.ctx, f, cw, lh);
  r.cw = cw > 0 ? cw : 1;
  r.lh = lh > 0 ? lh : 1;
  r.st.refont = false;
}

void reprenderinit(REPRENDER& r, const REPTARGET& t, const LOGFONT& base, int basecw, int baselh) {
  r.t = t;
  r.base = base;
  r.basecw = basecw;
  r.baselh = baselh;
  // Cleared before the first build so that the font is measured unadjusted.
  r.hadj = r.wadj = 0;
  r.st = REPTEXTSTATE{};
  r.x = r.y = 0;
  r.pages = 0;
  reprenderfont(r);
  // A face whose "中" measures other than the base cell is corrected once.
  if (r.cw != basecw || r.lh != baselh) {
    // With a base height of 16 and a measured 18, hadj is -2 and the second build asks for 14 at
    // scale 1.
    r.hadj = baselh - r.lh;
    r.wadj = basecw - r.cw;
    reprenderfont(r);
  }
}

void reprenderline(REPRENDER& r, std::string_view text) {
  reprenderfont(r);
  PENDING p;
  for (const REPTOKEN& tok : reptextscan(text, r.ffcode)) {
    switch (tok.kind) {
      case RepTok::Letter:
        flush(r, p);
        reptextapply(r.st, tok, r.palette);
        // X and L store their numbers unbounded, so the gaps are clamped before anything measures
        // with them.
        boundgaps(r);
        break;
      case RepTok::Picture: {
        flush(r, p);
        // The rectangle is counted in cells of the current font, so a waiting font change has to
        // be made first. The picture does not move the position.
        if (r.st.refont) reprenderfont(r);
        REPPICTURE pic;
        if (reppicture(tok.text.data(), tok.text.size(), pic) && r.t.picture)
          r.t.picture(r.t.ctx, pic, r.x, r.y, pic.width * r.cw, pic.height * r.lh);
        break;
      }
      case RepTok::LineFeed:
        flush(r, p);
        r.x = 0;
        // A font change still waiting does not affect this advance, while a new line gap does.
        // reprenderlines sends the feed as a text of its own, so there the font is built first.
        r.y = advanced(r.y, r.lh + r.st.linegap);
        break;
      case RepTok::PageEnd:
        flush(r, p);
        if (r.t.pageend) r.t.pageend(r.t.ctx);
        r.pages++;
        r.x = r.y = 0;
        break;
      case RepTok::Text: {
        // Waiting until text arrives makes one build serve a whole sequence such as "~W2Z2X3;".
        if (r.st.refont) reprenderfont(r);
        std::string_view s = tok.text;
        for (size_t i = 0; i < s.size();) {
          size_t len = reptextcharlen(s, i);
          std::string_view ch = s.substr(i, len);
          i += len;
          // A plain blank only moves the position and splits the run; under underline it joins the
          // run so that the line stays unbroken.
          if (len == 1 && ch[0] == ' ' && !r.st.underline) {
            flush(r, p);
            r.x = advanced(r.x, r.cw + r.st.chargap);
          } else if (reptextisbox(ch)) {
            flush(r, p);
            REPRUN run;
            runcolours(r.st, run);
            int w = 2 * (r.cw + r.st.chargap);
            // The height includes the line gap, so vertical strokes reach the box cell in the next
            // row.
            if (r.t.box) r.t.box(r.t.ctx, ch, r.x, r.y, w, r.lh + r.st.linegap, run.fore);
            r.x = advanced(r.x, w);
          } else {
            addtext(r, p, ch);
          }
        }
        break;
      }
    }
  }
  flush(r, p);
}

void reprenderlines(REPRENDER& r, const std::vector<std::string>& lines) {
  std::string nl(1, '\n');
  for (const std::string& l : lines) {
    reprenderline(r, l);
    // The page end has already set the position to 0, 0; a feed would start the next page one line
    // down.
    if (!(l.size() == 1 && static_cast<unsigned char>(l[0]) == r.ffcode)) reprenderline(r, nl);
  }
}

std::vector<std::vector<std::string>> reppages(std::string_view file, int eject, int fflines,
                                               unsigned char ffcode) {
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> cur;
  bool open = false;
  auto close = [&] {
    // Page-end bytes in a row add no empty pages, since a page counts only once it holds a line.
    if (open) pages.push_back(std::move(cur));
    cur.clear();
    open = false;
  };
  for (const std::string& line : reptextlines(file)) {
    // Pages are counted by lines alone here and page-end bytes are not looked for. With fflines 0
    // or less the whole file is one page.
    if (eject == 0) {
      cur.push_back(line);
      open = true;
      if (fflines > 0 && static_cast<int>(cur.size()) >= fflines) close();
      continue;
    }
    size_t start = 0;
    bool any = false;   // a page-end byte met in this line
    for (size_t i = 0; i < line.size();) {
      size_t len = reptextcharlen(line, i);
      if (len == 1 && static_cast<unsigned char>(line[i]) == ffcode) {
        if (i > start) {
          cur.push_back(line.substr(start, i - start));
          open = true;
        }
        close();
        any = true;
        start = i + 1;
      }
      i += len;
    }
    // An empty line without a page-end byte is kept as a blank row, but nothing is added when the
    // byte ends the line. "AB", byte, "CD" puts "AB" last on one page and "CD" first on the next.
    if (start < line.size() || !any) {
      cur.push_back(line.substr(start));
      open = true;
    }
  }
  close();
  return pages;
}
