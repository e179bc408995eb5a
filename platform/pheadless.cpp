// The headless window backend: window records, cell grids, a script of input events.
#include "platform/pheadless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/big5conv.h"
#include "platform/pclock.h"

namespace {

// One script entry: the messages of one event, or a text to point at when the entry is reached.
struct HLENTRY {
  // Filled when the entry is scripted, or by processevents at poll time when point is set.
  std::vector<PMSG> msgs;
  std::string point;   // Big5
};

// All state the backend and the hl functions share. It sits in one struct so that hlreset can
// restore the defaults with a single assignment; what must outlive a reset has to be carried over
// there.
struct HLSTATE {
  std::map<uint32_t, HLWINDOW> windows;
  // Window and menu ids count up from 1. A higher id is a newer window, which pointat and
  // hlwindows rely on, and 0 stays free to mean no menu. After a reset the same ids are handed out
  // again.
  uint32_t nextid = 1;
  std::deque<HLENTRY> script;
  int waits = 0;   // timed waits since the reset
  std::vector<std::string> boxes;
  std::vector<int> cursors;
  std::function<void()> onempty;
  std::map<uint32_t, HLMENU> menus;
  // Window id to menu id. An entry can outlast its menu, because menudestroy does not clear it, so
  // readers look the menu up and cope with its absence.
  std::map<uint32_t, uint32_t> windowmenus;
  uint32_t nextmenu = 1;
  // Dialog answers queue up as a flag and a value: true hands the value to the program, false is a
  // cancel and the value is ignored.
  std::deque<std::pair<bool, LOGFONT>> fonts;
  std::deque<std::pair<bool, PCOLOR>> colors;
  LOGFONT fontasked;
  std::deque<std::pair<bool, std::string>> files;
  std::vector<HLFILEASK> fileasks;
  HLCLIP clip;
  std::vector<std::pair<uint32_t, bool>> layouts{{1, false}};
  uint32_t activelayout = 1;
};

HLSTATE& st() {
  static HLSTATE s;
  return s;
}

// The handler runs first, but returning from it does not resume the wait: the message and the
// abort still follow. A handler that wants to go on must leave another way, such as by throwing.
// The dialogs count on this, since they take the front of their queue right after the check.
[[noreturn]] void emptywait(const char* what) {
  if (st().onempty) st().onempty();
  std::fprintf(stderr, "headless: %s with an empty script\n", what);
  std::abort();
}

// Tells whether a command can be chosen in a menu or in the submenus below it. The depth limit
// ends the search when menus contain one another in a circle.
bool menuhas(uint32_t menu, int id, int depth = 0) {
  auto it = st().menus.find(menu);
  if (it == st().menus.end() || depth > 16) return false;
  for (auto& i : it->second.items) {
    if (i.submenu && menuhas(i.submenu, id, depth + 1)) return true;
    if (!(i.flags & (PMF_SEPARATOR | PMF_GRAYED | PMF_POPUP)) && i.id == id) return true;
  }
  return false;
}

// The pointer leads into a map node, so it stays good while other windows come and go, until this
// window is destroyed or the state is reset.
HLWINDOW* find(uint32_t id) {
  auto it = st().windows.find(id);
  return it == st().windows.end() ? nullptr : &it->second;
}

// The text of a grid row from a column on, in Big5.
std::string rowtext(const std::vector<HLCELL>& r, size_t from) {
  std::string big5;
  for (size_t c = from; c < r.size(); c++) {
    // The lead cell has already added both bytes of the pair.
    if (r[c].part == 3) continue;
    big5 += r[c].bytes[0];
    if (r[c].part == 2) big5 += r[c].bytes[1];
  }
  return big5;
}

// A pointer click on a text where it is shown now: an item of a popup being tracked is
// chosen; else an item of a window's menu bar: its pull-down opens (shown as tracked for that
// window, no event), another item is chosen; else the newest visible window whose cells begin
// the text at some cell is pressed and released there. Nothing found: no event.
std::vector<PMSG> pointat(const std::string& big5) {
  auto choose = [](uint32_t window, int id) {
    PMSG c;
    c.kind = PM_COMMAND;
    c.window = window;
    c.key = id;
    return std::vector<PMSG>{c};
  };
  for (auto& [k, m] : st().menus)
    if (m.tracking)
      for (auto& i : m.items)
        if (i.text == big5 && !(i.flags & (PMF_SEPARATOR | PMF_GRAYED | PMF_POPUP))) {
          // Choosing an item closes the popup, so a later entry with the same text does not find
          // it here again.
          m.tracking = false;
          return choose(m.window, i.id);
        }
  for (const auto& [window, bar] : st().windowmenus) {
    auto it = st().menus.find(bar);
    // The window may still name a menu that has been destroyed.
    if (it == st().menus.end()) continue;
    for (const HLMENUITEM& i : it->second.items) {
      if (i.text != big5 || (i.flags & (PMF_SEPARATOR | PMF_GRAYED))) continue;
      auto sub = i.submenu ? st().menus.find(i.submenu) : st().menus.end();
      // An item without a submenu, or whose submenu is gone, acts as a plain command.
      if (sub == st().menus.end()) return choose(window, i.id);
      for (auto& [k, m] : st().menus)   // one pull-down open at a time
        if (m.tracking && m.window == window) m.tracking = false;
      sub->second.window = window;
      // Opening a pull-down uses up the entry without a message. Choosing a command under a bar
      // item therefore takes two entries: the first names the bar item, the next finds the command
      // in the loop over tracked menus above.
      sub->second.tracking = true;
      return {};
    }
  }
  // Ids grow with creation, so walking the map backwards meets the newest window first.
  for (auto it = st().windows.rbegin(); it != st().windows.rend(); ++it) {
    const HLWINDOW& w = it->second;
    if (!w.visible) continue;
    for (size_t row = 0; row < w.grid.size(); row++)
      for (size_t col = 0; col < w.grid[row].size(); col++) {
        // A match may not start on a trail cell, as its bytes belong to the cell before. Near the
        // right edge the remaining row text is shorter than the wanted text and compares unequal,
        // so a text broken across rows is not found.
        if (w.grid[row][col].part == 3 || rowtext(w.grid[row], col).compare(0, big5.size(), big5) != 0) continue;
        PMSG d;
        d.kind = PM_LBUTTONDOWN;
        d.window = w.id;
        // Aims at the middle of the cell: with 8 by 17 cells, column 3 of row 2 gives x 28 and y
        // 42.
        d.x = int(col) * w.cw + w.cw / 2;
        d.y = int(row) * w.ch + w.ch / 2;
        PMSG u = d;
        u.kind = PM_LBUTTONUP;
        return {d, u};
      }
  }
  return {};
}

// The client size is the outer size less the frame on both sides, the caption and the scroll bars.
// A vertical bar takes width and a horizontal one takes height. A window smaller than its
// trimmings gets 0, not a negative size, which regrid needs for its row and column counts.
PRECT clientof(const HLWINDOW& w) {
  int frame = (w.flags & PWF_FRAME) ? PFRAME : 0;
  int cap = (w.flags & PWF_CAPTION) ? PCAPTION : 0;
  PRECT c;
  c.right = std::max(0, w.rect.width() - 2 * frame - ((w.flags & PWF_VSCROLL) ? PSCROLL : 0));
  c.bottom = std::max(0, w.rect.height() - 2 * frame - cap - ((w.flags & PWF_HSCROLL) ? PSCROLL : 0));
  return c;
}

void regrid(HLWINDOW& w) {
  PRECT c = clientof(w);
  // Rounds up so that a partly visible row or column has cells too: a client height of 100 with 17
  // pixel cells gives 116 / 17 = 6 rows, the last one showing 15 pixels.
  size_t rows = (c.bottom + w.ch - 1) / std::max(1, w.ch);
  size_t cols = (c.right + w.cw - 1) / std::max(1, w.cw);
  // Resizing keeps the cells at the top left and adds blank ones at the right and bottom. Contents
  // keep their row and column even when the cell size changes.
  w.grid.resize(rows);
  for (auto& r : w.grid) r.resize(cols);
}

// Blanks the other half of a pair that a write into (row, col) cuts.
void cutpair(HLWINDOW& w, size_t row, size_t col) {
  auto& r = w.grid[row];
  // This looks at the old cell, so it has to run before the write. The orphaned half becomes a
  // blank but keeps its own colours.
  if (r[col].part == 2 && col + 1 < r.size()) r[col + 1] = HLCELL{{' ', 0}, 0, r[col + 1].fg, r[col + 1].bg};
  if (r[col].part == 3 && col > 0) r[col - 1] = HLCELL{{' ', 0}, 0, r[col - 1].fg, r[col - 1].bg};
}

class HEADLESS final : public PUIBACKEND {
 public:
  const char* name() const override { return "headless"; }

  // The grid is built before the record is stored, so a new window can be drawn on at once. Unlike
  // winsetrect, creation posts no PM_SIZE.
  uint32_t wincreate(PWINKIND kind, uint32_t parent, PRECT r, uint32_t flags, const char* caption) override {
    HLWINDOW w;
    w.id = st().nextid++;
    w.kind = kind;
    w.parent = parent;
    w.rect = r;
    w.flags = flags;
    w.caption = caption ? caption : "";
    w.visible = flags & PWF_VISIBLE;
    regrid(w);
    st().windows[w.id] = w;
    return w.id;
  }
  void windestroy(uint32_t id) override {
    // The children are collected first because the recursive calls erase from the map being
    // walked. They go before their parent.
    std::vector<uint32_t> kids;
    for (auto& [k, w] : st().windows)
      if (w.parent == id) kids.push_back(k);
    for (auto k : kids) windestroy(k);
    st().windows.erase(id);
  }
  void winshow(uint32_t id, PSHOW how) override {
    if (auto* w = find(id)) {
      w->visible = how != PS_HIDE;
      // Hiding a window leaves its state alone, so a maximized window is still recorded as
      // maximized while hidden.
      if (how == PS_MAXIMIZE || how == PS_MINIMIZE || how == PS_RESTORE) w->state = how;
    }
  }
  bool winvisible(uint32_t id) override {
    auto* w = find(id);
    return w && w->visible;
  }
  void winsetcaption(uint32_t id, const char* c) override {
    if (auto* w = find(id)) w->caption = c ? c : "";
  }
  std::string wincaption(uint32_t id) override {
    auto* w = find(id);
    return w ? w->caption : "";
  }
  void winsetrect(uint32_t id, PRECT r) override {
    if (auto* w = find(id)) {
      // A plain move leaves the client size equal and posts nothing. The grid is rebuilt before
      // the message is posted, so whoever handles it finds the new grid.
      PRECT before = clientof(*w);
      w->rect = r;
      regrid(*w);
      PRECT after = clientof(*w);
      if (!(before == after)) {   // as a resized window reports its new size
        PMSG m;
        m.kind = PM_SIZE;
        m.window = id;
        m.x = after.right;
        m.y = after.bottom;
        pmsgpost(m);
      }
    }
  }
  PRECT winrect(uint32_t id) override {
    auto* w = find(id);
    return w ? w->rect : PRECT{};
  }
  PRECT winclient(uint32_t id) override {
    auto* w = find(id);
    return w ? clientof(*w) : PRECT{};
  }
  void winflash(uint32_t id, bool active) override {
    if (auto* w = find(id)) w->log.push_back(active ? "flash active" : "flash inactive");
  }
  void winraise(uint32_t id) override {
    if (auto* w = find(id)) w->log.push_back("raise");
  }
  void winscrollbar(uint32_t id, bool vertical, int min, int max, int pos) override {
    if (auto* w = find(id)) {
      (vertical ? w->vmin : w->hmin) = min;
      (vertical ? w->vmax : w->hmax) = max;
      (vertical ? w->vpos : w->hpos) = pos;
    }
  }
  void screensize(int* w, int* h) override {
    *w = 1024;
    *h = 768;
  }

  void drawcells(uint32_t id, int x, int y, int cw, int ch, const char* text, int n, PCOLOR fg,
                 PCOLOR bg, const LOGFONT&) override {
    auto* w = find(id);
    if (!w || cw <= 0 || ch <= 0) return;
    // A new cell size applies to the whole pane, not just to this text.
    if (w->cw != cw || w->ch != ch) {
      w->cw = cw;
      w->ch = ch;
      regrid(*w);
    }
    size_t row = y / ch, col = x / cw;
    // The sign has to be tested on x and y themselves: division truncates towards zero, so y = -5
    // with 17 pixel cells would land in row 0. A column past the right edge needs no test, as the
    // loop then ends at once.
    if (y < 0 || x < 0 || row >= w->grid.size()) return;
    auto& r = w->grid[row];
    std::string_view s(text, n);
    for (size_t i = 0; i < s.size() && col < r.size();) {
      size_t len = big5charlen(s, i);
      cutpair(*w, row, col);
      if (len == 2 && col + 1 < r.size()) {
        // The second half may fall on the lead of another pair. Writing a pair at columns 3 and 4
        // over an old one at 4 and 5 must blank column 5.
        cutpair(*w, row, col + 1);
        r[col] = HLCELL{{s[i], s[i + 1]}, 2, fg, bg};
        r[col + 1] = HLCELL{{0, 0}, 3, fg, bg};
        col += 2;
      } else {
        // A pair that has just one column left at the right edge is shown as a space, so no lead
        // cell is stored without its trail.
        r[col] = HLCELL{{len == 2 ? ' ' : s[i], 0}, 1, fg, bg};
        col++;
      }
      i += len;
    }
  }
  void fillrect(uint32_t id, PRECT rc, PCOLOR c) override {
    auto* w = find(id);
    if (!w) return;
    for (size_t row = 0; row < w->grid.size(); row++) {
      // A cell is filled when its middle lies inside the rectangle, right and bottom edges
      // excluded. With 8 pixel cells, a rectangle from x 4 to 12 fills column 0 (middle 4) but not
      // column 1 (middle 12).
      int cy = int(row) * w->ch + w->ch / 2;
      if (cy < rc.top || cy >= rc.bottom) continue;
      auto& r = w->grid[row];
      for (size_t col = 0; col < r.size(); col++) {
        int cx = int(col) * w->cw + w->cw / 2;
        if (cx < rc.left || cx >= rc.right) continue;
        cutpair(*w, row, col);
        // The cell keeps its text colour; just the background takes the fill.
        r[col] = HLCELL{{' ', 0}, 0, r[col].fg, c};
      }
    }
  }
  void drawpixels(uint32_t id, int x, int y, int width, int height, const PCOLOR* px) override {
    auto* w = find(id);
    if (!w || width <= 0 || height <= 0 || !px) return;
    // Drops the oldest picture first, so the list stays within its limit and in drawing order.
    if (w->pictures.size() >= HLPICTURESKEPT) w->pictures.erase(w->pictures.begin());
    // The pixels are copied, so the caller's buffer may go after the call. The factors are widened
    // before multiplying so that a large picture does not overflow int.
    w->pictures.push_back(HLPICTURE{x, y, width, height, std::vector<PCOLOR>(px, px + size_t(width) * size_t(height))});
  }
  void drawline(uint32_t id, int x1, int y1, int x2, int y2, PCOLOR c) override {
    if (auto* w = find(id)) {
      char buf[80];
      std::snprintf(buf, sizeof buf, "line %d,%d-%d,%d %06X", x1, y1, x2, y2, c);
      w->log.push_back(buf);
    }
  }
  // Moves the cells up by whole rows, adds blank rows at the bottom and returns the strip the
  // program has to repaint. With 17 pixel cells, a client height of 340 and dy = 34, two rows
  // leave at the top and the strip runs from 306 to 340.
  PRECT scrollup(uint32_t id, int dy) override {
    auto* w = find(id);
    if (!w) return {};
    PRECT c = clientof(*w);
    size_t rows = dy / std::max(1, w->ch);
    auto& g = w->grid;
    if (rows >= g.size()) rows = g.size();
    g.erase(g.begin(), g.begin() + rows);
    for (size_t i = 0; i < rows; i++) {
      // When everything scrolled out there is no row left to copy the width from, so it is
      // estimated from the client width; regrid below sets the exact column count.
      std::vector<HLCELL> blank(g.empty() ? c.right / std::max(1, w->cw) + 1 : g[0].size());
      g.push_back(blank);
    }
    regrid(*w);
    return PRECT{0, std::max(0, c.bottom - dy), c.right, c.bottom};
  }
  void invalidate(uint32_t id, bool erase) override { pmsgpostpaint(id, erase); }
  void setcellsize(uint32_t id, int cw, int ch) override {
    if (auto* w = find(id); w && cw > 0 && ch > 0) {
      w->cw = cw;
      w->ch = ch;
      regrid(*w);
    }
  }
  // The font plays no part: a byte counts as one cell of 8 pixels, so a letter followed by a
  // two-byte character is 3 cells, 24 pixels wide. Fixed sizes keep layouts the same on any
  // machine.
  void measure(const LOGFONT&, const char* text, int* width, int* height) override {
    std::string_view s(text ? text : "");
    int cells = 0;
    for (size_t i = 0; i < s.size();) {
      size_t len = big5charlen(s, i);
      cells += int(len);
      i += len;
    }
    *width = cells * 8;
    *height = 16;
  }
  void caret(uint32_t id, PCARET op, int x, int y, int width, int height) override {
    auto* w = find(id);
    if (!w) return;
    switch (op) {
      // A new caret starts hidden, and PC_SHOW has an effect only between create and destroy.
      case PC_CREATE: w->caretmade = true; w->caretw = width; w->careth = height; w->caretshown = false; break;
      case PC_MOVE: w->caretx = x; w->carety = y; break;
      case PC_SHOW: w->caretshown = w->caretmade; break;
      case PC_HIDE: w->caretshown = false; break;
      case PC_DESTROY: w->caretmade = w->caretshown = false; break;
    }
  }
  // Plays one script entry per call, so the program can react to an event before the next one
  // arrives.
  void processevents() override {
    if (st().script.empty()) return;
    HLENTRY e = std::move(st().script.front());
    st().script.pop_front();
    // The text is looked up now, against what earlier entries have brought onto the screen. If it
    // is not found, the entry is used up without a message.
    if (!e.point.empty()) e.msgs = pointat(e.point);
    for (auto& m : e.msgs) pmsgpost(m);
  }
  void waitms(int ms) override {
    if (ms < 0) {
      // A negative time means waiting without limit. With an entry or a queued message at hand it
      // returns at once and the program polls; with neither, no input could end the wait.
      if (st().script.empty() && pmsgcount() == 0) emptywait("input wait");
      return;
    }
    // Counts timed waits alone, a wait of 0 included.
    st().waits++;
    pfsleepms(ms);
  }
  bool fontdialog(LOGFONT& f) override {
    // Recorded before the queue is checked, so an empty-wait handler can already see what was
    // asked.
    st().fontasked = f;
    if (st().fonts.empty()) emptywait("font dialog");
    auto a = st().fonts.front();
    st().fonts.pop_front();
    // A cancel leaves the caller's font as it was.
    if (a.first) f = a.second;
    return a.first;
  }
  bool colordialog(PCOLOR& c) override {
    if (st().colors.empty()) emptywait("colour dialog");
    auto a = st().colors.front();
    st().colors.pop_front();
    if (a.first) c = a.second;
    return a.first;
  }
  bool filedialog(bool open, const std::string& dir, const std::string& name, std::string& chosen) override {
    // As with the font dialog, the question is kept even when no answer is waiting.
    st().fileasks.push_back({open, dir, name});
    if (st().files.empty()) emptywait("file dialog");
    auto a = st().files.front();
    st().files.pop_front();
    if (a.first) chosen = a.second;
    return a.first;
  }
  bool clipreadtext(std::string& t) override {
    if (!st().clip.hastext) return false;
    t = st().clip.text;
    return true;
  }
  bool clipwritetext(const std::string& t) override {
    // The lock refuses writes and leaves the contents in place; reading still works.
    if (st().clip.locked) return false;
    // Starting from an empty clipboard drops a picture stored earlier, so a write leaves just one
    // kind of content. clipwritedib does the same to a text.
    st().clip = HLCLIP{};
    st().clip.hastext = true;
    st().clip.text = t;
    return true;
  }
  bool clipreaddib(std::string& d) override {
    if (!st().clip.hasdib) return false;
    d = st().clip.dib;
    return true;
  }
  bool clipwritedib(const std::string& d) override {
    if (st().clip.locked) return false;
    st().clip = HLCLIP{};
    st().clip.hasdib = true;
    st().clip.dib = d;
    return true;
  }
  uint32_t menucreate(bool popup) override {
    uint32_t id = st().nextmenu++;
    st().menus[id].popup = popup;
    return id;
  }
  void menuappend(uint32_t menu, int id, const char* text, uint32_t flags, uint32_t submenu) override {
    auto it = st().menus.find(menu);
    if (it != st().menus.end()) it->second.items.push_back({id, text ? text : "", flags, submenu});
  }
  void menuenable(uint32_t menu, int id, bool on) override {
    auto it = st().menus.find(menu);
    if (it == st().menus.end()) return;
    // Looks at the items of this menu itself, not of its submenus, and changes all that share the
    // id.
    for (auto& i : it->second.items)
      if (i.id == id) i.flags = on ? (i.flags & ~PMF_GRAYED) : (i.flags | PMF_GRAYED);
  }
  void menudestroy(uint32_t menu) override {
    auto it = st().menus.find(menu);
    if (it == st().menus.end()) return;
    std::vector<uint32_t> subs;
    for (auto& i : it->second.items)
      if (i.submenu) subs.push_back(i.submenu);
    // The submenu ids were copied out because erasing frees the items. Erasing this menu before
    // descending also ends the recursion when menus refer to each other in a circle.
    st().menus.erase(it);
    for (auto s : subs) menudestroy(s);
  }
  void winsetmenu(uint32_t w, uint32_t menu) override {
    if (menu) st().windowmenus[w] = menu;
    else st().windowmenus.erase(w);
  }
  // Returns at once instead of waiting for a choice. The popup stays marked as tracked, and the
  // choice comes later as a PM_COMMAND from the script.
  void menutrack(uint32_t menu, uint32_t w, int x, int y) override {
    auto it = st().menus.find(menu);
    if (it == st().menus.end()) return;
    it->second.window = w;
    it->second.tracking = true;
    it->second.x = x;
    it->second.y = y;
  }
  void wintrack(uint32_t id, bool) override {
    if (auto* w = find(id)) w->tracks++;
  }
  void pointerset(uint32_t id, int x, int y) override {
    if (auto* w = find(id)) w->pointerx = x, w->pointery = y;
  }
  // Returns how many ids were written, at most max, not how many layouts exist.
  int kblayouts(uint32_t* out, int max) override {
    int n = 0;
    for (auto& l : st().layouts)
      if (n < max) out[n++] = l.first;
    return n;
  }
  bool kblayoutime(uint32_t id) override {
    for (auto& l : st().layouts)
      if (l.first == id) return l.second;
    return false;
  }
  uint32_t kblayoutactive() override { return st().activelayout; }
  void kblayoutactivate(uint32_t id) override { st().activelayout = id; }
  void msgbox(const char* text) override { st().boxes.push_back(text ? text : ""); }
  void mousecursor(int kind) override {
    if (kind == 0) {
      // Kind 0 takes back the latest cursor, uncovering the one set before it; one call too many
      // is ignored.
      if (!st().cursors.empty()) st().cursors.pop_back();
    } else {
      st().cursors.push_back(kind);
    }
  }
};

}  // namespace

// The backend object holds no data of its own, so one instance serves the whole run and a reset
// need not touch it.
PUIBACKEND& headlessbackend() {
  static HEADLESS h;
  return h;
}

int hlwaits() { return st().waits; }

void hlreset() {
  // The empty-wait handler survives a reset and is therefore saved before the state is
  // overwritten. The message queue lives outside HLSTATE and is cleared separately. Window and
  // menu pointers handed out earlier are dead afterwards.
  auto onempty = st().onempty;
  st() = HLSTATE();
  st().onempty = onempty;
  pmsgclear();
}

const HLWINDOW* hlwindow(uint32_t id) { return find(id); }

void hlsetrect(uint32_t id, PRECT r) {
  if (auto* w = find(id)) {
    w->rect = r;
    regrid(*w);
  }
}

std::vector<uint32_t> hlwindows() {
  std::vector<uint32_t> v;
  for (auto& [k, w] : st().windows) v.push_back(k);
  return v;
}

void hlscriptkey(const std::string& name) {
  PMSG m[2];
  int n = 0;
  // An unknown name aborts right here, where the script is written, not later when the entry is
  // polled.
  if (!pkeymessages(name, m, &n)) {
    std::fprintf(stderr, "headless: unknown key name %s\n", name.c_str());
    std::abort();
  }
  st().script.push_back({std::vector<PMSG>(m, m + n), ""});
}

void hlscripttext(const std::string& utf8) {
  std::string big5 = utf8tobig5(utf8);
  for (size_t i = 0; i < big5.size();) {
    size_t len = big5charlen(big5, i);
    if (len == 1 && (unsigned char)big5[i] < 0x80) {
      // ASCII characters take the same way as named keys, one entry for each character.
      hlscriptkey(std::string(1, big5[i]));
    } else {
      std::vector<PMSG> ev;
      for (size_t k = 0; k < len; k++) {
        PMSG c;
        c.kind = PM_CHAR;
        // The cast keeps bytes above 127 positive: where char is signed, 0xA4 would otherwise
        // arrive as -92 instead of 164.
        c.ch = (unsigned char)big5[i + k];
        ev.push_back(c);
      }
      // Both bytes of a pair share one entry, so a single poll delivers lead and trail together.
      st().script.push_back({ev, ""});
    }
    i += len;
  }
}

void hlscriptclick(uint32_t window, int x, int y) {
  PMSG d;
  d.kind = PM_LBUTTONDOWN;
  d.window = window;
  d.x = x;
  d.y = y;
  PMSG u = d;
  u.kind = PM_LBUTTONUP;
  // Press and release form one entry and arrive in the same poll. The window is not looked up
  // here, so the id is passed on as given.
  st().script.push_back({{d, u}, ""});
}

void hlscriptmsg(const PMSG& m) { st().script.push_back({{m}, ""}); }
// Converted to Big5 because grids and menus hold Big5 and pointat compares bytes. An empty text
// gives an entry that posts nothing when polled.
void hlscriptpoint(const std::string& utf8) { st().script.push_back({{}, utf8tobig5(utf8)}); }
size_t hlscriptsize() { return st().script.size(); }
void hlonemptywait(std::function<void()> handler) { st().onempty = std::move(handler); }
const std::vector<std::string>& hlmsgboxes() { return st().boxes; }

const HLMENU* hlmenu(uint32_t id) {
  auto it = st().menus.find(id);
  return it == st().menus.end() ? nullptr : &it->second;
}

uint32_t hlwindowmenu(uint32_t window) {
  auto it = st().windowmenus.find(window);
  return it == st().windowmenus.end() ? 0 : it->second;
}

std::vector<std::string> hlmenurows(uint32_t window) {
  std::vector<std::string> rows;
  if (const HLMENU* bar = hlmenu(hlwindowmenu(window))) {
    std::string row;
    for (const HLMENUITEM& i : bar->items)
      if (!(i.flags & PMF_SEPARATOR)) row += (row.empty() ? "" : "  ") + i.text;
    // A bar with no items still gives one empty row, while a window without a menu gives none.
    rows.push_back(big5toutf8(row));
  }
  for (const auto& [k, m] : st().menus)
    if (m.tracking && m.window == window)
      for (const HLMENUITEM& i : m.items)
        rows.push_back(i.flags & PMF_SEPARATOR ? std::string("  ----") : "  " + big5toutf8(i.text));
  return rows;
}

// The menus are checked now, not when the entry is polled: a pull-down must already be known to
// the bar or tracked over the window, and greying the item afterwards does not withdraw the queued
// command.
bool hlscriptchoose(uint32_t window, int id) {
  uint32_t menu = hlwindowmenu(window);
  bool found = menu && menuhas(menu, id);
  for (auto& [k, m] : st().menus)
    if (!found && m.tracking && m.window == window && menuhas(k, id)) found = true;
  if (!found) return false;
  PMSG m;
  m.kind = PM_COMMAND;
  m.window = window;
  m.key = id;
  st().script.push_back({{m}, ""});
  return true;
}

// The font is copied, so the caller's may go after the call; null queues a cancel.
void hlscriptfont(const LOGFONT* f) { st().fonts.push_back({f != nullptr, f ? *f : LOGFONT()}); }
void hlscriptcolor(const PCOLOR* c) { st().colors.push_back({c != nullptr, c ? *c : 0}); }
const LOGFONT& hlfontasked() { return st().fontasked; }
void hlscriptfile(const char* chosen) { st().files.push_back({chosen != nullptr, chosen ? chosen : ""}); }
const std::vector<HLFILEASK>& hlfileasks() { return st().fileasks; }
// Direct changes bypass the lock and the rule of one kind of content, which are kept by the write
// methods alone.
HLCLIP& hlclipboard() { return st().clip; }
// The active id is taken as given, without checking that it is in the list.
void hlsetlayouts(const std::vector<std::pair<uint32_t, bool>>& layouts, uint32_t active) {
  st().layouts = layouts;
  st().activelayout = active;
}
uint32_t hlactivelayout() { return st().activelayout; }
int hlmousecursor() { return st().cursors.empty() ? 0 : st().cursors.back(); }

std::vector<std::string> hlscreentext(uint32_t window) {
  std::vector<std::string> rows;
  // An unknown window gives no rows. A hidden one is dumped like a visible one.
  auto* w = find(window);
  if (!w) return rows;
  for (auto& r : w->grid) {
    // Blanks are trimmed while the row is still Big5; a space is not a valid trail byte, so this
    // cannot cut a pair in half.
    std::string big5;
    for (auto& c : r) {
      if (c.part == 3) continue;
      big5 += c.bytes[0];
      if (c.part == 2) big5 += c.bytes[1];
    }
    while (!big5.empty() && big5.back() == ' ') big5.pop_back();
    // Blank rows are kept as empty strings, so an index in the result is the grid row.
    rows.push_back(big5toutf8(big5));
  }
  return rows;
}
