// The text editor's rules on a line list: typing, wrap, breaks, deletes, moves, blocks, search.
#include "console/editrules.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "langcore/textrules.h"

// Applies editing operations to a list of Big5 lines held in a TEXTEDIT, whose cursor line may
// stand one past the last line and whose column may stand past the end of the text. An operation
// that adds or removes lines or columns also passes the change to blockshift or editlayoutsync, so
// that the marked block and the layout items stay with their text. The cut buffer and the search
// texts are shared by the editors, and the buffer's owner tells whose block it is. Typing past the
// margin runs the word wrap of editbreak. Moves change just the cursor; editscroll then brings the
// window to it.
CUTBUFFER cutbuffer;
SEARCHSTATE searchstate;
// Gives the current lines of the editor known by an owner value. While it is null, a block marked
// in another editor can be pasted only if its lines were copied into the buffer.
const std::vector<std::string>* (*cutownerlines)(const void* owner) = nullptr;

void cutbufferreset() {
  cutbuffer = CUTBUFFER();
  searchstate = SEARCHSTATE();
}

namespace {

// Makes the cursor's line real when it lies past the end. The reference ends with the next
// insertion into e.lines, so callers copy what they need before that.
std::string& curline(TEXTEDIT& e) {
  if (e.line >= int(e.lines.size())) e.lines.resize(size_t(e.line) + 1);
  return e.lines[size_t(e.line)];
}

void padto(std::string& s, int n) {
  if (int(s.size()) < n) s.resize(size_t(n), ' ');
}

int leading(const std::string& s) {
  int n = 0;
  while (n < int(s.size()) && s[size_t(n)] == ' ') n++;
  return n;
}

std::string trim(const std::string& s) {
  int a = leading(s);
  return rtrim(s.substr(size_t(a)));
}

// Without an owner the address of the TEXTEDIT is the identity, so a copy of it counts as another
// editor.
const void* idof(const TEXTEDIT& e) { return e.owner ? e.owner : &e; }

bool mine(const TEXTEDIT& e) { return cutbuffer.owner == idof(e) && cutbuffer.state != CUTNONE; }

// Block corners below line move by delta (a split: +1, a join or a removed line: -1).
void blockshift(TEXTEDIT& e, int line, int delta) {
  if (!mine(e)) return;
  if (cutbuffer.line1 > line) cutbuffer.line1 += delta;
  if (cutbuffer.line2 > line) cutbuffer.line2 += delta;
}

// A new line made by a split: indented like the line above, the indent cut so that the line
// fits the visible width.
std::string indented(const std::string& above, const std::string& rest, int width) {
  std::string t = trim(rest);
  int indent = leading(above);
  // With width 40, indent 10 and 35 bytes of text, the indent becomes 40 - 35 - 1 = 4. Text wider
  // than the window gets no indent.
  if (indent + int(t.size()) > width) indent = std::max(0, width - int(t.size()) - 1);
  return std::string(size_t(indent), ' ') + t;
}

// Joins line n + 1 to line n when the result fits the join limit; dropblanks drops the next
// line's leading blanks.
bool joinnext(TEXTEDIT& e, int n, bool dropblanks) {
  if (n + 1 >= int(e.lines.size())) return false;
  std::string next = e.lines[size_t(n) + 1];
  int dropped = dropblanks ? leading(next) : 0;
  next.erase(0, size_t(dropped));
  // Tested before anything is changed, so a refused join leaves both lines as they were.
  if (int(e.lines[size_t(n)].size() + next.size()) > e.longestjoin) return false;
  int at = int(e.lines[size_t(n)].size());
  e.lines[size_t(n)] += next;
  e.lines.erase(e.lines.begin() + n + 1);
  blockshift(e, n, -1);
  // Items of the lower line move by at - dropped: with 20 bytes above and 4 blanks dropped, one at
  // column 6 comes to 22.
  editlayoutsync(e, LAYJOIN, n, at, dropped);
  e.modified = true;
  e.repaint = true;
  return true;
}

// The cursor column put back on a character start after a vertical move.
void fitcol(TEXTEDIT& e) {
  if (e.line < int(e.lines.size())) e.col = editcharstart(e.lines[size_t(e.line)], e.col);
}

}  // namespace

// Walks from column 0, because the second byte of a Big5 pair can look like a first byte and can't
// be judged alone. Column 1 inside a leading pair gives 0; a column at or past the end comes back
// unchanged.
int editcharstart(const std::string& s, int col) {
  if (col >= int(s.size())) return col;
  int i = 0;
  while (i < col) {
    int n = big5lead(s[size_t(i)]) && size_t(i) + 1 < s.size() ? 2 : 1;
    if (i + n > col) return i;
    i += n;
  }
  return i;
}

// Expects col on a character start. Past the text each column counts as one step, which lets the
// cursor move beyond the line's end.
int editnextcol(const std::string& s, int col) {
  if (col >= int(s.size())) return col + 1;
  return col + (big5lead(s[size_t(col)]) && size_t(col) + 1 < s.size() ? 2 : 1);
}

// From the end of the text it steps over a whole pair; farther right it goes back one column at a
// time.
int editprevcol(const std::string& s, int col) {
  if (col <= 0) return 0;
  if (col > int(s.size())) return col - 1;
  return editcharstart(s, col - 1);
}

// ---- typing and breaks

void edittype(TEXTEDIT& e, const std::string& ch) {
  if (e.readonly || ch.empty()) return;
  if (editlayoutsync(e, LAYFIND) >= 0) return;   // an item takes no typing
  std::string& s = curline(e);
  // Typing right of the text fills the gap with blanks.
  padto(s, e.col);
  if (e.insert) {
    s.insert(size_t(e.col), ch);
    // Items right of the cursor move with the insertion here, before a wrap below moves them again
    // with the split. Overwriting shifts no later column and needs no such call.
    editlayoutsync(e, LAYINSERT, e.line, e.col, int(ch.size()));
  } else {
    // Overwrite whole characters: those under the new bytes go, blanks fill what is left over.
    int end = e.col;
    while (end < e.col + int(ch.size()) && end < int(s.size())) end = editnextcol(s, end);
    // One byte typed over a pair: end lies 2 columns on, so put becomes the byte and a blank, and
    // the text behind keeps its columns.
    std::string put = ch;
    padto(put, std::min<int>(end, int(s.size())) - e.col);
    s.replace(size_t(e.col), size_t(std::min<int>(end, int(s.size())) - e.col), put);
  }
  e.col += int(ch.size());
  e.modified = true;
  // Trailing blanks don't count, so blanks typed at the end of a line cause no wrap.
  if (int(rtrim(s).size()) > e.margin) editbreak(e, BREAKWRAP);
}

void editbreak(TEXTEDIT& e, int kind) {
  if (kind == BREAKINSERT) {
    if (e.readonly) return;
    if (e.line > int(e.lines.size())) e.lines.resize(size_t(e.line));
    e.lines.insert(e.lines.begin() + std::min<int>(e.line, int(e.lines.size())), std::string());
    // The new line goes in above the cursor's line, so a corner on that line must move too; hence
    // line - 1.
    blockshift(e, e.line - 1, 1);
    editlayoutsync(e, LAYPASTELINES, e.line, 0, 1);
    e.col = 0;
    e.modified = true;
    e.repaint = true;
    return;
  }
  if (kind == BREAKENTER) {
    if (e.readonly || !e.insert) {
      // Read-only or in overwrite mode, Enter just moves to the start of the next line and splits
      // nothing.
      if (e.line < int(e.lines.size())) e.line++;
      e.col = 0;
      return;
    }
    if (e.line >= int(e.lines.size())) {   // past the last line: that line becomes real
      e.lines.resize(size_t(e.line) + 1);
      e.line++;
      e.col = 0;
      e.modified = true;
      e.repaint = true;
      return;
    }
    std::string& s = curline(e);
    // Copied before the line is cut, as the new line takes its indent from the whole line; a cut
    // at column 0 would otherwise lose it.
    std::string above = s;
    std::string rest = e.col < int(s.size()) ? s.substr(size_t(e.col)) : std::string();
    if (e.col < int(s.size())) s.erase(size_t(e.col));
    std::string made = indented(above, rest, e.width);
    if (rest.empty()) made.clear();   // at the end: an empty line
    e.lines.insert(e.lines.begin() + e.line + 1, made);
    blockshift(e, e.line, 1);
    // The last argument is the column change of the items behind the break. Break at 6, rest "
    // cd", new indent 4: 4 - 6 - 3 = -5, so an item on "cd" at column 9 lands at 4.
    editlayoutsync(e, LAYSPLIT, e.line, e.col, leading(made) - e.col - leading(rest));
    e.line++;
    // An empty new line stays empty while the cursor stands at the indent of the line above;
    // edittype fills in the blanks if something is typed there.
    e.col = made.empty() ? std::min(leading(above), std::max(0, e.width - 1)) : leading(made);
    if (e.layout) e.col = 0;
    e.modified = true;
    e.repaint = true;
    return;
  }
  // Word wrap: the word that crosses the margin goes to a new line.
  std::string& s = curline(e);
  int m = e.margin;
  if (int(s.size()) <= m) return;
  int bp;
  if (s[size_t(m)] == ' ') {
    // A blank at the margin: the break goes behind the run of blanks, so the rest begins with a
    // word.
    bp = m;
    while (bp < int(s.size()) && s[size_t(bp)] == ' ') bp++;
  } else {
    bp = editcharstart(s, m);
    while (bp > 0 && s[size_t(bp) - 1] != ' ') bp--;
    // Without a blank to break at, or when more than 24 columns would move down, the word itself
    // is cut at the margin. With margin 70, a word begun at 50 moves whole and one begun at 40 is
    // cut.
    if (bp == 0 || m - bp > 24) bp = editcharstart(s, m);
  }
  if (bp <= 0) bp = editcharstart(s, m);
  std::string above = s;
  std::string rest = s.substr(size_t(bp));
  s = rtrim(s.substr(0, size_t(bp)));
  std::string made = indented(above, rest, e.width);
  // The new indent less the blanks dropped from the rest. A cursor at 65 with the break at 60 and
  // a change of 4 comes to column 9, and the items take the same change.
  int shift = int(made.size()) - int(trim(rest).size()) - leading(rest);   // column change
  e.lines.insert(e.lines.begin() + e.line + 1, made);
  blockshift(e, e.line, 1);
  editlayoutsync(e, LAYSPLIT, e.line, bp, shift - bp);
  int moved = e.line + 1;
  // Decided with the column before the split; a cursor left of the break stays on the upper line.
  bool follow = e.col >= bp;
  int newcol = e.col - bp + shift;
  // The moved text joins the line after it when both fit (a blank line ends a paragraph).
  if (moved + 1 < int(e.lines.size()) && !trim(e.lines[size_t(moved) + 1]).empty()) {
    std::string& nl = e.lines[size_t(moved)];
    std::string next = trim(e.lines[size_t(moved) + 1]);
    // The 1 stands for the blank put between the two texts.
    if (int(nl.size() + 1 + next.size()) <= e.longestjoin) {
      nl += ' ';
      joinnext(e, moved, true);
    }
  }
  if (follow) {
    e.line = moved;
    e.col = std::max(0, newcol);
  }
  e.modified = true;
  e.repaint = true;
}

// ---- deletes

void editdelete(TEXTEDIT& e, int kind) {
  if (e.readonly || e.line >= int(e.lines.size())) return;
  std::string& s = curline(e);
  // With the cursor right of the text, the blanks make the next line join at the cursor's column
  // instead of at the text's end.
  padto(s, e.col);
  if (e.col < int(s.size())) {
    int end = editnextcol(s, e.col);
    if (kind == DELWORD) {
      const char* p = wordscan(s.c_str() + e.col, 1, s.c_str());
      end = int(p - s.c_str());
      if (end > e.col + 1 && end < int(s.size()) && s[size_t(end) - 1] != ' ')
        end = editcharstart(s, end - 1);   // keep the character before the next word
      // A word delete takes at least one character, even when the scan does not get beyond the
      // cursor.
      if (end <= e.col) end = editnextcol(s, e.col);
    }
    s.erase(size_t(e.col), size_t(end - e.col));
    editlayoutsync(e, LAYDELCHARS, e.line, e.col, end - e.col);
    e.modified = true;
    return;
  }
  // At the line's end the next line is pulled up. Its leading blanks go only for a word delete
  // without layout items.
  joinnext(e, e.line, kind == DELWORD && !e.layout);
}

void editbackspace(TEXTEDIT& e) {
  // At column 0 nothing happens: a backspace does not join the line to the one above.
  if (e.readonly || e.col == 0) return;
  int to = e.line < int(e.lines.size()) ? editprevcol(e.lines[size_t(e.line)], e.col) : e.col - 1;
  // Right of the text there is nothing to remove, and just the cursor moves back.
  if (e.line < int(e.lines.size()) && to < int(e.lines[size_t(e.line)].size())) {
    std::string& s = e.lines[size_t(e.line)];
    int n = editnextcol(s, to) - to;
    s.erase(size_t(to), size_t(n));
    editlayoutsync(e, LAYDELCHARS, e.line, to, n);
    e.modified = true;
  }
  e.col = to;
}

void editdeleteline(TEXTEDIT& e) {
  if (e.readonly || e.line >= int(e.lines.size())) return;
  e.lines.erase(e.lines.begin() + e.line);
  editlayoutsync(e, LAYDELLINE, e.line);
  if (mine(e)) {
    bool in = cutbuffer.line1 <= e.line && e.line <= cutbuffer.line2;
    if (in && cutbuffer.line1 == cutbuffer.line2) {
      cutbuffer.state = CUTNONE;   // a block left empty goes
    } else {
      if (cutbuffer.line1 > e.line) cutbuffer.line1--;
      if (cutbuffer.line2 >= e.line) cutbuffer.line2--;
    }
  }
  fitcol(e);
  e.modified = true;
  e.repaint = true;
}

// ---- moves

void editright(TEXTEDIT& e) {
  // Tested before the step, so a pair that begins just before the margin can carry the cursor one
  // column past it.
  if (e.col >= e.margin) return;
  e.col = e.line < int(e.lines.size()) ? editnextcol(e.lines[size_t(e.line)], e.col) : e.col + 1;
}

void editleft(TEXTEDIT& e) {
  e.col = e.line < int(e.lines.size()) ? editprevcol(e.lines[size_t(e.line)], e.col) : std::max(0, e.col - 1);
}

void editup(TEXTEDIT& e) {
  if (e.line > 0) e.line--;
  fitcol(e);
}

void editdown(TEXTEDIT& e) {
  // Stops one past the last line, where typing or Enter makes a new line.
  if (e.line < int(e.lines.size())) e.line++;
  fitcol(e);
}

void edithome(TEXTEDIT& e) { e.col = 0; }

void editend(TEXTEDIT& e) {
  e.col = e.line < int(e.lines.size()) ? int(rtrim(e.lines[size_t(e.line)]).size()) : 0;
}

void editwordnext(TEXTEDIT& e) {
  int n = int(e.lines.size());
  if (e.line < n) {
    const std::string& s = e.lines[size_t(e.line)];
    if (e.col < int(s.size())) {
      const char* p = wordscan(s.c_str() + e.col, 1, s.c_str());
      // A scan that ends on the closing zero found no further word in this line.
      if (*p) {
        e.col = int(p - s.c_str());
        return;
      }
    }
  }
  // On to column 0 of the next line that begins with a word.
  int l = e.line + 1;
  while (l < n) {
    const std::string& s = e.lines[size_t(l)];
    unsigned char c = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
    // A line counts when its first byte is a digit or from '@' up, which takes in letters and Big5
    // pairs. Empty lines, indented lines and those that begin with lower punctuation are passed
    // over.
    if (!(c < '0' || (c > '9' && c < '@'))) break;
    l++;
  }
  e.line = std::min(l, n);
  e.col = 0;
}

void editwordprev(TEXTEDIT& e) {
  for (;;) {
    if (e.line < int(e.lines.size())) {
      const std::string& s = e.lines[size_t(e.line)];
      int at = std::min<int>(e.col, int(s.size()));
      const char* p = wordscan(s.c_str() + at, -1, s.c_str());
      // The backward scan answers a pointer before the text when it finds no word; the search then
      // goes on from the end of the line above.
      if (p >= s.c_str()) {
        e.col = int(p - s.c_str());
        return;
      }
    }
    if (e.line == 0) {
      e.col = 0;
      return;
    }
    e.line--;
    e.col = int(e.lines[size_t(e.line)].size());
  }
}

void edittab(TEXTEDIT& e) {
  // Moves by a fixed width, not to a tab stop: from column 3 with size 8 to 11. A step that would
  // reach the margin is not made.
  if (e.col + e.tabsize < e.margin) e.col += e.tabsize;
}

void editpage(TEXTEDIT& e, int direction) {
  int n = int(e.lines.size());
  // Cursor and window move by the same number of lines, so the cursor keeps its row in the window
  // unless a limit stops one of them. The cursor may go one past the last line, the window's first
  // line may not.
  e.line = std::clamp(e.line + direction * e.height, 0, std::max(n, 0));
  e.firstline = std::clamp(e.firstline + direction * e.height, 0, std::max(n - 1, 0));
  e.repaint = true;
  fitcol(e);
}

void edittop(TEXTEDIT& e) {
  e.line = 0;
  e.col = 0;
}

void editbottom(TEXTEDIT& e) {
  e.line = int(e.lines.size());
  e.col = 0;
}

void editscroll(TEXTEDIT& e) {
  int fl = e.firstline, fc = e.firstcol;
  if (e.line < e.firstline || e.line >= e.firstline + e.height) {
    e.firstline = e.line < e.height / 2 ? 0 : e.line - e.height / 2;
  }
  if (e.col < e.firstcol || e.col >= e.firstcol + e.width) {
    e.firstcol = e.col < e.width / 2 ? 0 : e.col - e.width / 2;
  }
  if (fl != e.firstline || fc != e.firstcol) e.repaint = true;
}

// ---- blocks

bool editblockmine(const TEXTEDIT& e) { return cutbuffer.owner == idof(e) && cutbuffer.state == CUTMARKED; }

// The first call sets a corner, the second completes the block, and a third drops it and starts a
// new one at the cursor. A block of another owner is dropped at once.
void editblockmark(TEXTEDIT& e) {
  CUTBUFFER& c = cutbuffer;
  if (c.owner != idof(e)) {
    c.lines.clear();
    c.state = CUTNONE;
    c.owner = idof(e);
  }
  if (c.state == CUTMARKED) c.state = CUTNONE;
  if (c.state == CUTNONE) {
    c.line1 = e.line;
    c.col1 = e.col;
    c.state = CUTCORNER;
    e.repaint = true;
    return;
  }
  int l1 = c.line1, c1 = c.col1, l2 = e.line, c2 = e.col;
  if (l2 < l1) {
    std::swap(l1, l2);
    std::swap(c1, c2);
  }
  c.line1 = l1;
  c.line2 = l2;
  if (c1 == 0 && c2 == 0) {
    c.kind = BLOCKLINES;
    c.col1 = 0;
    c.col2 = e.width;
  } else {
    c.kind = BLOCKCOLUMNS;
    c.col1 = std::min(c1, c2);
    c.col2 = std::max(c1, c2);
  }
  c.state = CUTMARKED;
  e.repaint = true;
}

bool editblockspan(const TEXTEDIT& e, int line, int& from, int& to) {
  const CUTBUFFER& c = cutbuffer;
  if (c.owner != idof(e) || c.state == CUTNONE) return false;
  if (c.state == CUTCORNER) {   // only the first corner: its line
    if (line != c.line1 || line >= int(e.lines.size())) return false;
    from = 0;
    to = int(e.lines[size_t(line)].size());
    return true;
  }
  if (line < c.line1 || line > c.line2 || line >= int(e.lines.size())) return false;
  const std::string& s = e.lines[size_t(line)];
  if (c.kind == BLOCKLINES) {
    from = 0;
    // Lines shorter than the window are marked out to its width, empty ones too.
    to = std::max<int>(int(s.size()), c.col2);
  } else {
    // Both edges go back to a character start, so a pair cut by the left edge belongs to the block
    // and one cut by the right edge does not. editblockcopy and editblockdelete use the same
    // edges.
    from = editcharstart(s, c.col1);
    to = editcharstart(s, c.col2);
  }
  return true;
}

std::vector<std::string> editblockcopy(const std::vector<std::string>& lines) {
  const CUTBUFFER& c = cutbuffer;
  std::vector<std::string> out;
  for (int l = c.line1; l <= c.line2 && l < int(lines.size()); l++) {
    const std::string& s = lines[size_t(l)];
    if (c.kind == BLOCKLINES) {
      out.push_back(s);
      continue;
    }
    int a = editcharstart(s, c.col1), b = editcharstart(s, c.col2);
    std::string piece = a < int(s.size()) ? s.substr(size_t(a), size_t(std::max(0, std::min<int>(b, int(s.size())) - a))) : "";
    // Short lines are filled to the block's width, so that the text right of a pasted block stays
    // aligned.
    padto(piece, c.col2 - c.col1);
    out.push_back(piece);
  }
  return out;
}

void editblockdelete(TEXTEDIT& e) {
  CUTBUFFER& c = cutbuffer;
  if (e.readonly || c.owner != idof(e) || c.state != CUTMARKED) return;
  // The text may have become shorter than the block since it was marked.
  int last = std::min<int>(c.line2, int(e.lines.size()) - 1);
  if (c.kind == BLOCKLINES) {
    if (c.line1 <= last) e.lines.erase(e.lines.begin() + c.line1, e.lines.begin() + last + 1);
    editlayoutsync(e, LAYDELLINES, c.line1, 0, last - c.line1 + 1);
  } else {
    editlayoutsync(e, LAYDELCOLS, c.line1, c.col1, last - c.line1 + 1, c.col2 - c.col1);
    for (int l = c.line1; l <= last; l++) {
      std::string& s = e.lines[size_t(l)];
      int a = editcharstart(s, c.col1), b = editcharstart(s, c.col2);
      // Lines that end left of the block stay as they are.
      if (a < int(s.size())) s.erase(size_t(a), size_t(std::min<int>(b, int(s.size())) - a));
    }
  }
  e.line = c.line1;
  e.col = c.kind == BLOCKLINES ? 0 : c.col1;
  c.state = CUTNONE;
  e.modified = true;
  e.repaint = true;
}

void editblockpaste(TEXTEDIT& e, bool move) {
  CUTBUFFER& c = cutbuffer;
  if (e.readonly || c.state != CUTMARKED) return;
  std::vector<std::string> lines = c.lines;
  uint8_t kind = c.kind;
  int width = c.col2 - c.col1;
  if (lines.empty()) {
    // A block without copied lines is read from its owner's present text: this editor's own, or
    // another's through the hook. If neither can be had, nothing is pasted.
    const std::vector<std::string>* src = c.owner == idof(e) ? &e.lines : cutownerlines ? cutownerlines(c.owner) : nullptr;
    if (!src) return;
    lines = editblockcopy(*src);
    if (lines.empty()) return;
  }
  if (kind == BLOCKLINES) width = e.width;
  // The items of a moved block go with it: kept apart from the block's corner meanwhile.
  std::vector<LAYOUTITEM> carried;
  if (move && c.owner == idof(e) && e.layout) {
    for (const auto& it : *e.layout) {
      bool in = it.row - 1 >= c.line1 && it.row - 1 <= c.line2 &&
                (kind == BLOCKLINES || (it.col - 1 >= c.col1 && it.col - 1 < c.col2));
      if (!in) continue;
      carried.push_back(it);
      carried.back().row -= c.line1;
      if (kind == BLOCKCOLUMNS) carried.back().col -= c.col1;
    }
  }
  if (move && c.owner == idof(e)) {
    int count = c.line2 - c.line1 + 1;
    bool below = e.line > c.line2;
    // editblockdelete puts the cursor at the block's start, so the target is kept here.
    int line = e.line, col = e.col;
    editblockdelete(e);
    // Whole lines taken out above the target move it up: block 2 to 4 with the cursor at 10 goes
    // in at 7.
    e.line = below && kind == BLOCKLINES ? line - count : line;
    e.col = col;
  }
  if (e.line > int(e.lines.size())) e.lines.resize(size_t(e.line));
  int at = e.line;
  // Makes room among the items already there. The carried ones are added afterwards, or this call
  // would shift them as well.
  editlayoutsync(e, kind == BLOCKLINES ? LAYPASTELINES : LAYPASTECOLS, at, e.col, int(lines.size()), width);
  for (auto it : carried) {
    it.row += at;
    if (kind == BLOCKCOLUMNS) it.col += e.col;
    e.layout->push_back(it);
  }
  if (kind == BLOCKLINES) {
    e.lines.insert(e.lines.begin() + at, lines.begin(), lines.end());
    e.col = 0;
  } else {
    for (size_t i = 0; i < lines.size(); i++) {
      if (at + int(i) >= int(e.lines.size())) e.lines.resize(size_t(at) + i + 1);
      std::string& s = e.lines[size_t(at) + i];
      int col = editcharstart(s, e.col);
      padto(s, col);
      s.insert(size_t(col), lines[i]);
    }
  }
  // The pasted text becomes this editor's marked block. The copied lines are cleared so that the
  // next paste reads the block from the text itself.
  c.owner = idof(e);
  c.kind = kind;
  c.line1 = at;
  c.col1 = kind == BLOCKLINES ? 0 : e.col;
  c.line2 = at + int(lines.size()) - 1;
  c.col2 = c.col1 + width;
  c.lines.clear();
  c.state = CUTMARKED;
  e.modified = true;
  e.repaint = true;
}

// Gives up the owner's claim on the buffer. The lines of a marked block are copied first, so it
// can still be pasted; a lone first corner is forgotten.
void editblockrelease(const void* owner, const std::vector<std::string>& lines) {
  CUTBUFFER& c = cutbuffer;
  if (c.owner != owner) return;
  if (c.state == CUTMARKED && c.lines.empty()) c.lines = editblockcopy(lines);
  else if (c.state == CUTCORNER) c.state = CUTNONE;
  c.owner = nullptr;
}

std::vector<std::string> cliplines() {
  const CUTBUFFER& c = cutbuffer;
  // Copied lines go first; otherwise a marked block is read from its owner through the hook.
  if (!c.lines.empty() || c.state != CUTMARKED || !c.owner || !cutownerlines) return c.lines;
  const std::vector<std::string>* src = cutownerlines(c.owner);
  return src ? editblockcopy(*src) : std::vector<std::string>();
}

void clipset(std::vector<std::string> lines) {
  cutbuffer.owner = nullptr;
  cutbuffer.lines = std::move(lines);
  // An empty list leaves no block to paste.
  cutbuffer.state = cutbuffer.lines.empty() ? CUTNONE : CUTMARKED;
}

std::string cliptext(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\r\n";
  return t;
}

// A closing line break adds no empty line, so text made by cliptext gives its lines back, apart
// from lines cut at the length limit. "a\r\n\r\nb" gives "a", an empty line and "b".
std::vector<std::string> clipsplit(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
    do {   // a long line goes on in the next, cut between characters
      size_t n = big5cut(line.c_str(), CLIPLINEMAX);
      out.push_back(line.substr(0, n));
      line.erase(0, n);
    } while (!line.empty());
    if (e == std::string::npos) break;
    // CR with LF is one break; either of them alone is one as well.
    p = e + (text.compare(e, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

// ---- layout items

namespace {

// True when the picture's first nonblank is '@' followed by one of the four letters in either
// case: "  @m" counts, "@" alone does not.
bool showsarea(const LAYOUTITEM& it) {
  std::string p = it.picture;
  size_t at = p.find_first_not_of(' ');
  if (at == std::string::npos || p.size() < at + 2 || p[at] != '@') return false;
  char c = char(std::toupper(static_cast<unsigned char>(p[at + 1])));
  return c == 'M' || c == 'P' || c == 'V' || c == 'W';
}

// Moves an item; a memo, picture, video or wave area that moves asks for a repaint.
void moveitem(TEXTEDIT& e, LAYOUTITEM& it, int drow, int dcol) {
  if (drow == 0 && dcol == 0) return;
  it.row += drow;
  it.col = std::max(1, it.col + dcol);
  if (showsarea(it)) e.repaint = true;
}

void dropitems(TEXTEDIT& e, const std::function<bool(const LAYOUTITEM&)>& gone) {
  auto& v = *e.layout;
  for (const auto& it : v)
    if (gone(it) && showsarea(it)) e.repaint = true;
  v.erase(std::remove_if(v.begin(), v.end(), gone), v.end());
}

// Items in the order the cursor visits them: by row, then column.
std::vector<int> itemorder(const std::vector<LAYOUTITEM>& v) {
  // Sorts indexes, not the items, so the layout keeps its own order and the results can be used to
  // address it.
  std::vector<int> order(v.size());
  for (size_t i = 0; i < v.size(); i++) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return v[size_t(a)].row != v[size_t(b)].row ? v[size_t(a)].row < v[size_t(b)].row : v[size_t(a)].col < v[size_t(b)].col;
  });
  return order;
}

// An item's first column on its line (its col counts from 1).
int itemstart(const LAYOUTITEM& it) { return it.col - 1; }

// The item under the cursor (or just after it while inserting); -1 for none.
int layoutfind(const TEXTEDIT& e) {
  const auto& v = *e.layout;
  for (size_t i = 0; i < v.size(); i++) {
    const auto& it = v[i];
    // An item with col 11 and width 5 answers for columns 10 to 14, and while inserting for column
    // 9 too. Where items overlap, the first in the list wins.
    int from = itemstart(it) - (e.insert ? 1 : 0);
    if (it.row == e.line + 1 && e.col >= from && e.col < itemstart(it) + it.width) return int(i);
  }
  return -1;
}

// The cursor onto the next (or previous) item in visiting order, round at the ends: its index.
int layoutstep(TEXTEDIT& e, bool next) {
  const auto& v = *e.layout;
  std::vector<int> order = itemorder(v);
  if (order.empty()) return -1;
  // An item that starts exactly at the cursor is neither after nor before it, so a step leaves it,
  // unless the round ends there again.
  auto after = [&](int i) {
    const auto& it = v[size_t(i)];
    return it.row - 1 > e.line || (it.row - 1 == e.line && itemstart(it) > e.col);
  };
  auto before = [&](int i) {
    const auto& it = v[size_t(i)];
    return it.row - 1 < e.line || (it.row - 1 == e.line && itemstart(it) < e.col);
  };
  int pick = -1;
  if (next) {
    for (int i : order)
      if (after(i)) {
        pick = i;
        break;
      }
    if (pick < 0) pick = order.front();   // round to the first
  } else {
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (before(*it)) {
        pick = *it;
        break;
      }
    if (pick < 0) pick = order.back();
  }
  e.line = v[size_t(pick)].row - 1;
  e.col = itemstart(v[size_t(pick)]);
  editscroll(e);
  return pick;
}

// One blank line more while an item lies below the text.
void layoutpastend(TEXTEDIT& e) {
  int lowest = 0;
  for (const auto& it : *e.layout) lowest = std::max(lowest, it.row);
  // Adds a single line a call, and only with the cursor past the last line, so the text grows step
  // by step towards the lowest item.
  if (e.line >= int(e.lines.size()) && lowest > int(e.lines.size())) {
    e.lines.emplace_back();
    e.repaint = true;
  }
}

// The items moved (or dropped) with a change op of the text at page row row.
void layoutshift(TEXTEDIT& e, int op, int row, int col, int n, int m) {
  // Rows count from 1 here, columns from 0. What n and m mean depends on op: a number of columns
  // or rows, for a split the column change, for a join the blanks dropped.
  auto& v = *e.layout;
  auto on = [&](const LAYOUTITEM& it) { return it.row == row; };
  auto inrows = [&](const LAYOUTITEM& it) { return it.row >= row && it.row < row + n; };
  switch (op) {
    case LAYDELCHARS:
      // Items are dropped before the others move. With 3 columns deleted at 10, an item at 14
      // moves to 11; moved first, it would be taken for a deleted one.
      dropitems(e, [&](const LAYOUTITEM& it) { return on(it) && itemstart(it) >= col && itemstart(it) < col + n; });
      for (auto& it : v)
        if (on(it) && itemstart(it) >= col + n) moveitem(e, it, 0, -n);
      return;
    case LAYINSERT:
      for (auto& it : v)
        if (on(it) && itemstart(it) >= col) moveitem(e, it, 0, n);
      return;
    case LAYDELLINE:
      dropitems(e, on);
      for (auto& it : v)
        if (it.row > row) moveitem(e, it, -1, 0);
      return;
    case LAYSPLIT:
      for (auto& it : v) {
        if (it.row > row) moveitem(e, it, 1, 0);
        else if (on(it) && itemstart(it) >= col) moveitem(e, it, 1, n);
      }
      return;
    case LAYJOIN:
      for (auto& it : v) {
        if (it.row == row + 1) moveitem(e, it, -1, col - n);
        else if (it.row > row + 1) moveitem(e, it, -1, 0);
      }
      return;
    case LAYDELLINES:
      dropitems(e, inrows);
      for (auto& it : v)
        if (it.row >= row + n) moveitem(e, it, -n, 0);
      return;
    case LAYDELCOLS:
      dropitems(e, [&](const LAYOUTITEM& it) { return inrows(it) && itemstart(it) >= col && itemstart(it) < col + m; });
      for (auto& it : v)
        if (inrows(it) && itemstart(it) >= col + m) moveitem(e, it, 0, -m);
      return;
    case LAYPASTECOLS:
      for (auto& it : v)
        if (inrows(it) && itemstart(it) >= col) moveitem(e, it, 0, m);
      return;
    case LAYPASTELINES:
      for (auto& it : v)
        if (it.row >= row) moveitem(e, it, n, 0);
      return;
    default:
      return;
  }
}

}  // namespace

int editlayoutsync(TEXTEDIT& e, int op, int line, int col, int n, int m) {
  // Without a layout the searches answer -1 and changes do nothing, so callers need not test for
  // one.
  if (!e.layout) return op == LAYFIND || op == LAYNEXT || op == LAYPREV ? -1 : 0;
  switch (op) {
    case LAYFIND: return layoutfind(e);
    case LAYNEXT: case LAYPREV: return layoutstep(e, op == LAYNEXT);
    case LAYPASTEND: layoutpastend(e); return 0;
    default: layoutshift(e, op, line + 1, col, n, m); return 0;
  }
}

// The first column behind the items of a line: col 11 and width 5 give 15. A line without items
// gives 0.
int editlayoutend(const TEXTEDIT& e, int line) {
  int end = 0;
  if (e.layout)
    for (const auto& it : *e.layout)
      if (it.row == line + 1) end = std::max(end, it.col - 1 + it.width);
  return end;
}

// ---- the mouse

int editmouse(TEXTEDIT& e, const EDITMOUSE& m, bool layout) {
  bool corner = cutbuffer.owner == idof(e) && cutbuffer.state == CUTCORNER;
  auto place = [&](int row, int col) {
    e.line = std::min<int>(e.firstline + row, int(e.lines.size()));
    e.col = e.firstcol + col;
    fitcol(e);
  };
  if (m.vert == 0 && m.horz == 0) {
    place(m.row, m.col);
    // A drag takes two marks: the first puts the cursor at the point where it began, and a later
    // call with mode 0 asks for the second at the pointer.
    if (m.mode == 4 && !corner) {
      place(m.dragrow, m.dragcol);
      return EK_MARK;
    }
    if (m.mode == 0 && corner) return EK_MARK;
    if (m.mode == 2 && layout) return EK_ENTER;
    return -1;
  }
  // Outside the window a drag with an open corner answers cursor keys, so the block grows by
  // steps; the vertical direction goes first.
  if (m.mode != 4 || !corner) return -1;
  if (m.vert) return m.vert < 0 ? EK_UP : EK_DOWN;
  return m.horz < 0 ? EK_LEFT : EK_RIGHT;
}

// ---- search and replace

namespace {

std::string findtext() { return rtrim(searchstate.find); }
std::string repltext() { return rtrim(searchstate.repl); }

// The first match in line l at a character start at or after col; -1 for none.
int findin(const std::string& s, const std::string& f, int col) {
  if (f.empty()) return -1;
  // Steps by whole characters, so a match can't begin on the second byte of a pair.
  for (int i = editcharstart(s, col); i + int(f.size()) <= int(s.size()); i = editnextcol(s, i))
    if (s.compare(size_t(i), f.size(), f) == 0) return i;
  return -1;
}

}  // namespace

// Looks from the cursor to the end of the text and does not go round. A failed search leaves the
// cursor in place.
bool editsearch(TEXTEDIT& e) {
  std::string f = findtext();
  for (int l = e.line; l < int(e.lines.size()); l++) {
    int at = findin(e.lines[size_t(l)], f, l == e.line ? e.col : 0);
    if (at >= 0) {
      e.line = l;
      // The cursor goes behind the match: the next search continues there, and editreplaceone
      // looks for the match just before it.
      e.col = at + int(f.size());
      return true;
    }
  }
  return false;
}

bool editreplaceone(TEXTEDIT& e) {
  std::string f = findtext(), r = repltext();
  if (e.readonly || f.empty() || e.line >= int(e.lines.size())) return false;
  std::string& s = e.lines[size_t(e.line)];
  int at = e.col - int(f.size());
  // Replaces only when the search text ends at the cursor, so a cursor moved since the search
  // changes nothing.
  if (at < 0 || s.compare(size_t(at), f.size(), f) != 0) return false;
  s.replace(size_t(at), f.size(), r);
  e.col = at + int(r.size());
  e.modified = true;
  e.repaint = true;
  return true;
}

int editreplaceall(TEXTEDIT& e) {
  int count = 0;
  std::string f = findtext();
  // Expects the cursor just behind a match, as editsearch leaves it. Without one the count is 0,
  // and the cursor still goes to the end of the text.
  if (e.readonly || f.empty()) return 0;
  // Each search goes on after the text put in, so a replacement holding the search text ends.
  while (editreplaceone(e)) {
    count++;
    if (!editsearch(e)) break;
  }
  e.line = int(e.lines.size());
  e.col = 0;
  e.repaint = true;
  return count;
}
