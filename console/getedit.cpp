// The field editor's rules (see getedit.h).
#include "console/getedit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "langcore/big5text.h"
#include "core/datetext.h"
#include "langcore/dates.h"
#include "langcore/picture.h"

namespace {

// Template characters that take typing. Any other template byte is a literal the cursor skips; the
// point is left out here because editable lets it in for numbers only.
const char EDITABLE[] = "ANX9#LY!$*";

// Bytes of the character starting at i (a lead byte at the end counts 1).
int clen(const std::string& s, int i) {
  return i + 1 < int(s.size()) && big5lead(s[size_t(i)]) ? 2 : 1;
}

// Whether byte i starts a character.
bool isstart(const std::string& s, int i) {
  // A trail byte can have a value in the lead range, so the byte alone does not tell; the walk
  // from the front does. Overshooting i means i is a trail.
  int p = 0;
  while (p < i) p += clen(s, p);
  return p == i;
}

// Blanks a lead byte whose trail lies at or past end (the text's first end bytes).
void mendend(std::string& s, int begin, int end) {
  // begin must be the start of a character, or the walk pairs leads and trails wrongly.
  for (int p = begin; p < end;) {
    if (!big5lead(s[size_t(p)])) {
      p++;
      continue;
    }
    if (p + 1 >= end) s[size_t(p)] = ' ';
    p += 2;
  }
}

bool editable(const GETFIELD& f, int i) {
  if (i < 0 || i >= int(f.tpl.size())) return false;
  char t = f.tpl[size_t(i)];
  if (t == '.' && f.numeric) return true;
  // strchr also finds the closing zero of EDITABLE, so a zero template byte is ruled out first.
  return t && std::strchr(EDITABLE, t);
}

// A place the cursor may rest on: editable and not the trail of a two-byte character. The moves
// below go from stop to stop.
bool stop(const GETFIELD& f, int i) { return editable(f, i) && isstart(f.buf, i); }

int firstpos(const GETFIELD& f) {
  for (int i = 0; i < int(f.buf.size()); i++)
    if (stop(f, i)) return i;
  // Also 0 when the field has no stop at all, so the result is not proof of an editable place.
  return 0;
}

int nextpos(const GETFIELD& f, int p) {
  // Starts past the whole character under p, so a two-byte character is one move.
  for (int i = p + clen(f.buf, p); i < int(f.buf.size()); i++)
    if (stop(f, i)) return i;
  return -1;
}

int prevpos(const GETFIELD& f, int p) {
  for (int i = p - 1; i >= 0; i--)
    if (stop(f, i)) return i;
  return -1;
}

// The run of editable positions around p: [begin, end).
void run(const GETFIELD& f, int p, int& begin, int& end) {
  if (f.scroll) {
    begin = 0;
    end = int(f.buf.size());
    return;
  }
  // Literals bound the run, so deleting and inserting shift text inside one part only. With
  // template 99/99/9999 and p = 4 the run is [3, 5). On a literal, end stays at p, and delat and
  // putat then do nothing.
  begin = end = p;
  while (begin > 0 && editable(f, begin - 1)) begin--;
  while (end < int(f.buf.size()) && editable(f, end)) end++;
}

// The window follows the cursor (scrolling).
void follow(GETFIELD& f) {
  if (!f.scroll) return;
  // To the left the window starts at the cursor; to the right it slides by whole characters until
  // the one under the cursor fits. With width 5, off 0 and pos 7 on single bytes, off becomes 3.
  // The test off < pos ends the loop when the window is narrower than the character.
  if (f.pos < f.off) f.off = f.pos;
  while (f.pos + clen(f.buf, f.pos) > f.off + f.width && f.off < f.pos) f.off += clen(f.buf, f.off);
}

void delat(GETFIELD& f, int p) {
  int b, e;
  run(f, p, b, e);
  if (p >= e) return;
  int n = std::min(clen(f.buf, p), e - p);
  f.buf.erase(size_t(p), size_t(n));
  // The run is filled up at its end, so literals and later parts keep their places: deleting the
  // first byte of a run "abc" leaves "bc ".
  f.buf.insert(size_t(e - n), size_t(n), ' ');
}

// Puts the character c (n bytes) at p, inserting or overwriting; false when it does not fit.
bool putat(GETFIELD& f, int p, const char* c, int n, bool insert) {
  int b, e;
  run(f, p, b, e);
  if (e - p < n) return false;
  if (insert) {
    f.buf.insert(size_t(p), c, size_t(n));
    // What the insertion pushed past the run's end is dropped and the text behind the run returns
    // to its place: X put at 0 of "12/34" gives "X1/34".
    f.buf.erase(size_t(e), size_t(n));
  } else {
    int gone = 0;   // whole characters under the cursor make room
    while (gone < n && p + gone < e) gone += clen(f.buf, p + gone);
    gone = std::min(gone, e - p);
    f.buf.replace(size_t(p), size_t(gone), c, size_t(n));
    // One byte typed over a two-byte character leaves a byte free; the rest of the run moves left
    // and the blank goes in at the run's end.
    if (gone > n) f.buf.insert(size_t(e - (gone - n)), size_t(gone - n), ' ');
    else if (n > gone) f.buf.erase(size_t(e), size_t(n - gone));
  }
  // The shift may have cut a two-byte character at the run's end; its lone lead byte would pair
  // with the literal behind it.
  mendend(f.buf, b, e);
  return true;
}

void blankall(GETFIELD& f) {
  // Literals and the point stay, so a cleared number keeps its layout.
  for (int i = 0; i < int(f.buf.size()); i++)
    if (f.scroll || (editable(f, i) && f.tpl[size_t(i)] != '.')) f.buf[size_t(i)] = ' ';
}

// The character c as the template character t lets it in; 0 refused.
int accept(const GETFIELD& f, char t, int c) {
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool digit = c >= '0' && c <= '9';
  switch (t) {
    case '9': case '$': case '*':
      return digit || c == '-' || c == '.' || c == ' ' || c == '?' || c == t ? c : 0;
    // Lower case letters are raised and everything else passes unchanged.
    case '!': return c >= 'a' && c <= 'z' ? c - 32 : c;
    case '#': return c >= 32 && c <= 64 ? c : 0;
    case 'A': return letter || c == ' ' ? c : 0;
    case 'N': return letter || digit ? c : 0;
    case 'L': case 'Y': {   // either pair of letters, shown in the template's own
      // The zero test is needed because strchr would match the closing zero of either list.
      bool yes = c && std::strchr("TtYy", c), no = c && std::strchr("FfNn", c);
      if (!yes && !no) return 0;
      return t == 'L' ? (yes ? 'T' : 'F') : (yes ? 'Y' : 'N');
    }
    // In a number the point's place takes nothing but a point.
    case '.': return f.numeric && c == '.' ? c : (f.numeric ? 0 : c);
    default: return c;
  }
}

// A point typed at a digit place: the digits left of the cursor go right-aligned before the
// point of the template, the cursor after it.
bool alignpoint(GETFIELD& f) {
  size_t dot = f.tpl.find('.', size_t(f.pos));
  // With no point ahead, or with the cursor on it, nothing is aligned and type puts the character
  // in as usual.
  if (dot == std::string::npos || dot == size_t(f.pos)) return false;
  std::string digits;
  // Blanks are dropped, so the digits close up. With template 999.99, "12" typed and the cursor at
  // 2, the text becomes " 12." and the cursor goes to 4.
  for (int i = 0; i < f.pos; i++)
    if (editable(f, i) && f.buf[size_t(i)] != ' ') digits += f.buf[size_t(i)];
  // A point typed first stands for zero, so a digit comes before it.
  if (f.pos == firstpos(f) && digits.empty()) digits = "0";
  // Filled from the point leftwards, last digit first; literals such as a thousands comma are
  // stepped over and places left over are blanked.
  for (int i = int(dot) - 1; i >= 0; i--) {
    if (!editable(f, i)) continue;
    if (digits.empty()) {
      f.buf[size_t(i)] = ' ';
    } else {
      f.buf[size_t(i)] = digits.back();
      digits.pop_back();
    }
  }
  f.buf[dot] = '.';
  int n = nextpos(f, int(dot));
  f.pos = n >= 0 ? n : int(dot);
  f.changed = true;
  return true;
}

// Typed character (one or two bytes): GETGOON or the exit code.
int type(GETFIELD& f, const char* c, int n, GETENV& env) {
  if (f.choice) {
    f.bells++;
    return GETGOON;
  }
  char t = f.pos < int(f.tpl.size()) ? f.tpl[size_t(f.pos)] : 'X';
  char ch[2] = {c[0], n > 1 ? c[1] : '\0'};
  if (n == 2) {
    // A two-byte character fits only where the template does not ask for a kind of single byte,
    // and where its second byte is editable too.
    if (std::strchr("9$*#ANLY.", t) || !editable(f, f.pos + 1)) {
      f.bells++;
      return GETGOON;
    }
  } else {
    int a = accept(f, t, static_cast<unsigned char>(c[0]));
    // With ADD 2 a date may begin with one of these marks although its template wants a digit;
    // getdateok and getresult know the same exception.
    if (f.date && env.add == 2 && (c[0] == '*' || c[0] == '#') && f.pos == firstpos(f)) a = c[0];
    if (!a) {
      f.bells++;
      return GETGOON;
    }
    ch[0] = char(a);
    if (ch[0] == '.' && t && std::strchr("9$*", t) && f.tpl.find('.', size_t(f.pos)) != std::string::npos) {
      // The old value must go before the digits are aligned, or its decimals would stay behind the
      // new point.
      if (f.armed) blankall(f);
      f.armed = false;
      if (alignpoint(f)) return GETGOON;
    }
  }
  // Reached only once the character has been accepted, so a refused key leaves the old value and
  // the armed state alone.
  if (f.armed) {
    blankall(f);
    f.armed = false;
  }
  if (!putat(f, f.pos, ch, n, env.insert)) {
    f.bells++;
    return GETGOON;
  }
  f.changed = true;
  int next = nextpos(f, f.pos);
  if (next >= 0) {
    f.pos = next;
  } else if (!env.confirm) {
    // Filling the last place ends the field as Enter does; with confirm set the cursor stays there
    // and waits for a key that ends it.
    return 0;
  }
  return GETGOON;
}

int choicestep(GETFIELD& f, int dir) {
  int n = int(f.items.size());
  if (n == 0) return GETGOON;
  // Adding n keeps the remainder from going negative: from item 0 of 3 a step of -1 gives item 2.
  f.item = (f.item + dir + n) % n;
  f.changed = true;
  return GETGOON;
}

std::string choiceitem(const GETFIELD& f) {
  return f.item >= 0 && f.item < int(f.items.size()) ? f.items[size_t(f.item)] : std::string();
}

// The word start after (dir 1) or before (dir -1) the cursor.
int wordmove(const GETFIELD& f, int dir) {
  const char* s = f.buf.c_str();
  const char* p = wordscan(s + f.pos, dir > 0 ? 1 : -1, s);
  int i = int(p - s);
  // A scan that ran off the front goes to the first stop; one that ran off the end leaves the
  // cursor where it is. Otherwise the result moves right to the next stop.
  if (i < 0) return firstpos(f);
  if (i >= int(f.buf.size())) return f.pos;
  while (i < int(f.buf.size()) && !stop(f, i)) i++;
  return i < int(f.buf.size()) ? i : f.pos;
}

int act(GETFIELD& f, int slot, GETENV& env) {
  // Slots that end the field are answered before anything changes, so the field is left as it
  // stood.
  if (int end = getslotend(slot); end != GETGOON) return end;
  // A choice has no text to edit, so slots 8 to 13 and slot 18 have no effect on it.
  if (f.choice && ((slot >= EK_DELCHAR && slot <= EK_CANCEL) || slot == EK_DELLINE)) return GETGOON;
  // Moving or editing shows the value is to be kept, so the next typed character no longer clears
  // it. EK_CANCEL sets armed itself.
  if (slot != EK_CANCEL) f.armed = false;
  switch (slot) {
    case EK_RIGHT:
      if (f.choice) return choicestep(f, 1);
      if (int n = nextpos(f, f.pos); n >= 0) f.pos = n;
      else if (f.scroll && f.off + f.width < int(f.buf.size())) f.off += clen(f.buf, f.off);
      break;
    case EK_LEFT:
      if (f.choice) return choicestep(f, -1);
      if (int p = prevpos(f, f.pos); p >= 0) f.pos = p;
      else if (f.scroll) f.off = 0;
      break;
    case EK_INSERT: env.insert = !env.insert; break;
    case EK_DELCHAR: delat(f, f.pos); f.changed = true; break;
    case EK_BACKSPACE:
      // Stepping back first lets delat work in the run of the new place. Across a literal, the
      // part behind the literal does not shift.
      if (int p = prevpos(f, f.pos); p >= 0) f.pos = p;
      delat(f, f.pos);
      f.changed = true;
      break;
    case EK_DELWORD: {
      int target = wordmove(f, 1);
      // Without a further word the deletion runs to the end of the buffer.
      int n = target > f.pos ? target - f.pos : int(f.buf.size()) - f.pos;
      if (target > f.pos && target > 0 && f.buf[size_t(target - 1)] != ' ') n--;
      int gone = 0;
      // The text slides left under a fixed cursor, so each round deletes at the same place. The
      // width is taken before the deletion, and gone grows even where delat does nothing, which
      // ends the loop.
      while (gone < n) {
        int c = clen(f.buf, f.pos);
        delat(f, f.pos);
        gone += c;
      }
      f.changed = true;
      break;
    }
    case EK_HOME: f.pos = firstpos(f); f.off = 0; break;
    case EK_END: {
      int last = -1, p = firstpos(f);
      for (; p >= 0 && p < int(f.buf.size()); p = nextpos(f, p)) {
        // With @R the last place counts whether blank or not; otherwise the last character that is
        // not blank does.
        if (f.fn == 'R') last = p;
        else if (f.buf[size_t(p)] != ' ') last = p;
        if (nextpos(f, p) < 0) break;
      }
      if (f.fn == 'R' || last < 0) {
        f.pos = last < 0 ? firstpos(f) : last;
      } else {
        // The cursor goes one stop past the text, ready to append: "ab   " gives 2. A full field
        // keeps it on the last character.
        int n = nextpos(f, last);
        f.pos = n >= 0 ? n : last;
      }
      break;
    }
    case EK_CANCEL:
      // Goes back to the buffer as getopen laid it out, not to the raw entry value, and arms the
      // field again if it was armed on entry.
      f.buf = f.entrybuf;
      f.item = f.entryitem;
      f.pos = firstpos(f);
      f.off = 0;
      f.changed = false;
      f.armed = f.clears;
      break;
    case EK_WORDNEXT: f.pos = wordmove(f, 1); break;
    case EK_WORDPREV: f.pos = wordmove(f, -1); break;
    case EK_DELLINE:
      // Unlike delat this goes past the end of the run: later parts are blanked too, their
      // literals kept.
      for (int i = f.pos; i < int(f.buf.size()); i++)
        if (f.scroll || editable(f, i)) f.buf[size_t(i)] = ' ';
      f.changed = true;
      break;
    case EK_CHARCODE: case EK_MARK: case EK_PASTE: case EK_HISTORY: case EK_DICT:
      // Nothing is done here; the caller reads request after the step and carries it out.
      f.request = slot;
      break;
    default: break;
  }
  // getclick calls act without stepshown, so the window has to follow here as well.
  follow(f);
  return GETGOON;
}

// The visible text of a field before the window cut.
std::string fulltext(const GETFIELD& f) {
  if (f.choice == 'S') {
    std::string s;
    // The single blank between items is what getclick and getcaret count with; all three must
    // change together.
    for (size_t i = 0; i < f.items.size(); i++) s += (i ? " " : "") + f.items[i];
    return s;
  }
  if (f.choice) return choiceitem(f);
  return f.buf;
}

std::string pad(std::string s, int len) {
  // Cut first and fill after, so the result has exactly len bytes even where the cut falls short
  // of len to spare a character.
  s.resize(big5cut(s.c_str(), size_t(std::max(len, 0))));
  s.resize(size_t(std::max(len, 0)), ' ');
  return s;
}

// @V, @P, @W and @L given a width (the third piece; @L the value's) become @S of that width.
void widthfunction(GETFIELD& f, std::string& pic, int len) {
  std::vector<std::string> pieces;
  size_t s = 0;
  for (size_t c; (c = pic.find(',', s)) != std::string::npos; s = c + 1) pieces.push_back(pic.substr(s, c - s));
  pieces.push_back(pic.substr(s));
  std::string w = pieces.size() > 2 ? pieces[2] : "";
  if (f.fn == 'L') w = std::to_string(len);
  if (w.empty() && f.fn != 'L') return;
  // The width is held to the value's length: "@V,x,20" becomes "@S20" for a value of 30 bytes and
  // "@S10" for one of 10.
  if (std::atoi(w.c_str()) > len) w = std::to_string(len);
  pic = "@S" + w;
  f.fn = 'S';
}

// @E: a choice among the picture's items, the value's item (by number for @EM) chosen first.
void choiceopen(GETFIELD& f, const std::string& pic, const std::string& v, int len, int room) {
  f.choice = pic.size() > 2 ? char(std::toupper(static_cast<unsigned char>(pic[2]))) : '1';
  // "@E,a,b" has no kind letter, so the comma found in its place means the plain kind.
  if (f.choice == ',') f.choice = '1';
  size_t c = pic.find(',');
  // Each item runs from one comma to the next, empty ones included: "@EM,yes,no" gives "yes" and
  // "no".
  for (size_t s = c; s != std::string::npos;) {
    size_t e = pic.find(',', s + 1);
    f.items.push_back(pic.substr(s + 1, e == std::string::npos ? std::string::npos : e - s - 1));
    s = e;
  }
  if (f.choice == 'M') {
    // The stored number counts from 1, so "02" chooses item 1; a number outside the list chooses
    // the first.
    int n = std::atoi(v.c_str()) - 1;
    f.item = n >= 0 && n < int(f.items.size()) ? n : 0;
  } else {
    // The value is stored padded, so blanks around it are taken off before the comparison. A value
    // found in no item also chooses the first.
    std::string t = v;
    if (t.find_first_not_of(' ') != std::string::npos) {
      t.erase(t.find_last_not_of(' ') + 1);
      t.erase(0, t.find_first_not_of(' '));
    }
    auto it = std::find(f.items.begin(), f.items.end(), t);
    f.item = it == f.items.end() ? 0 : int(it - f.items.begin());
  }
  f.entryitem = f.item;
  f.buf = v;
  f.tpl.assign(v.size(), 'X');
  int w = int(fulltext(f).size());
  // Wide enough for the longest item, so stepping through the choices does not change the field's
  // width.
  for (const std::string& i : f.items) w = std::max(w, int(i.size()));
  if (f.choice != 'S') w = std::max(w, len);
  f.width = room > 0 ? std::min(w, room) : w;
}

// The edit buffer and its template by the picture: none (the value cut to the room), a number
// or @X / @! (the value as it stands), a date in its display layout, else the formatted value.
void pictureopen(GETFIELD& f, const std::string& pic, const std::string& v, int len, int room) {
  if (pic.empty()) {
    // What lies past the room is not edited; getresult takes it back from entry.
    int w = room > 0 ? std::min(len, room) : len;
    f.buf = v.substr(0, size_t(w));
    mendend(f.buf, 0, w);
    f.tpl.assign(f.buf.size(), 'X');
    f.raw = true;
  } else if (f.numeric || f.fn == 'X' || f.fn == '!') {
    f.raw = true;
    f.buf = v;
    double x = std::atof(v.c_str());
    f.tpl = f.numeric == 2 && f.fn == 'N' ? std::string() : picturetemplate(pic.c_str(), v.c_str(), x);
    // buf and tpl are read with the same index. When the lengths differ the template is made from
    // the value itself: "12.50" gives "99.99".
    if (f.tpl.size() != f.buf.size()) {
      f.tpl.clear();
      for (char c : v) f.tpl += f.numeric ? (c == '.' ? '.' : '9') : (f.fn == '!' ? '!' : 'X');
    }
  } else {
    f.date = f.fn == 'D';
    if (f.date) {   // the display layout, a 6-byte value given its century
      std::string full = v.size() == 6 ? centuryof(std::atoi(v.substr(0, 2).c_str()), coreset) + v : v;
      f.buf = ctypetext(datedisplay(full.c_str()));
      // A sample date put through the same layout shows where the digits stand; they become 9 and
      // the separators stay as literals.
      for (char c : std::string(ctypetext(datedisplay("20000101")))) f.tpl += c >= '0' && c <= '9' ? '9' : c;
    } else {
      f.buf = formatpicture(v.c_str(), pic.c_str());
      f.tpl = picturetemplate(pic.c_str(), v.c_str(), 0);
    }
    // The shorter of the two is filled up, as later code indexes both by one position.
    if (f.tpl.size() < f.buf.size()) f.tpl.resize(f.buf.size(), 'X');
    if (f.buf.size() < f.tpl.size()) f.buf.resize(f.tpl.size(), ' ');
  }
  int w = int(f.buf.size());
  f.width = room > 0 ? std::min(w, room) : w;
}

}  // namespace

void getopen(GETFIELD& f, const char* value, int len, const char* picture, int numeric,
             int room) {
  f = GETFIELD();
  len = std::max(len, 0);
  // Takes len bytes as they stand and does not stop at a zero, so value must hold that many.
  std::string v(value ? value : "", size_t(len));
  f.entry = v;
  f.vlen = len;
  f.numeric = numeric;
  std::string pic = picture ? picture : "";
  std::string func;   // the function letters, up to the first blank
  if (pic.size() > 1 && pic[0] == '@') {
    func = pic.substr(1, pic.find(' ') == std::string::npos ? std::string::npos : pic.find(' ') - 1);
    f.fn = char(std::toupper(static_cast<unsigned char>(pic[1])));
  }
  // Must come before the tests of fn below, because it can turn the picture and fn into those of a
  // scrolling field.
  if (f.fn == 'V' || f.fn == 'P' || f.fn == 'W' || f.fn == 'L') widthfunction(f, pic, len);
  if (f.fn == 'N') f.numeric = 2;
  f.clears = f.fn == 'K' || f.numeric != 0;
  if (f.fn == 'S') {
    f.scroll = f.raw = true;
    // "@S12" shows 12 columns; without a number the value's length is used. Either is held to the
    // room.
    int n = std::atoi(pic.c_str() + 2);
    f.width = std::max(0, std::min(n > 0 ? n : len, room > 0 ? room : len));
    f.buf = v;
    f.tpl.assign(v.size(), func.find('!') != std::string::npos ? '!' : 'X');
  } else if (f.fn == 'E') {
    choiceopen(f, pic, v, len, room);
  } else {
    pictureopen(f, pic, v, len, room);
  }
  f.pict = !pic.empty();
  f.entrybuf = f.buf;
  f.armed = f.clears;
  f.pos = firstpos(f);
}

int getslotend(int slot) {
  // Indexed by slot from EK_ACCEPT to EK_BOTTOM; -1 marks a slot that edits inside the field. A
  // new slot among these needs its entry here.
  static const int ends[23] = {GE_ACCEPT, GE_ESC, GE_ENTER, -1, -1, GE_UP, GE_DOWN, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, GE_ENTER, -1, -1, GE_PGUP, GE_PGDN, GE_TOP, GE_BOTTOM};
  return slot >= 0 && slot < 23 && ends[slot] >= 0 ? ends[slot] : GETGOON;
}

int getslot(const GETENV& env, int key) {
  // An unused slot holds 0, so key 0 must not be looked up. When two slots share a key the lower
  // one wins.
  if (!env.keys || key == 0) return -1;
  for (int i = 0; i < GETKEYS; i++)
    if (env.keys[i] == key) return i;
  return -1;
}

namespace {

// Runs one step and records the visible columns it changed.
template <class STEP>
int stepshown(GETFIELD& f, STEP step) {
  // Cleared at every step, so a request belongs to the key just handled.
  f.request = -1;
  std::string before = getshown(f);
  int r = step();
  follow(f);
  std::string after = getshown(f);
  f.from = f.to = 0;
  // One span from the first to the last changed column: "abcd" turned into "aXcY" gives from 1 and
  // to 4, the unchanged column between included.
  for (int i = 0; i < int(after.size()); i++) {
    if (i < int(before.size()) && before[size_t(i)] == after[size_t(i)]) continue;
    if (f.to <= f.from) f.from = i;
    f.to = i + 1;
  }
  return r;
}

// A character after a waiting lead byte: the two typed as one.
int typetrail(GETFIELD& f, int key, GETENV& env) {
  char c[2] = {char(f.lead), char(key)};
  // Cleared before the trail is checked, so a refused key drops the lead too and the next key
  // starts afresh.
  f.lead = -1;
  if (key >= 64 && key <= 255) return type(f, c, 2, env);
  f.bells++;
  return GETGOON;
}

}  // namespace

int gettypecode(GETFIELD& f, int code, GETENV& env) {
  return stepshown(f, [&] {
    if (code < 1 || code > 255) return GETGOON;
    if (f.lead >= 0) return typetrail(f, code, env);
    if (code >= 129) {
      f.lead = code;
      return GETGOON;
    }
    char c = char(code);
    return type(f, &c, 1, env);
  });
}

int getstep(GETFIELD& f, int key, GETENV& env) {
  return stepshown(f, [&] {
    // Comes before the slot lookup, since a trail byte may have the same code as an editing key.
    if (f.lead >= 0) return typetrail(f, key, env);
    // A key in the lead range that is assigned to a slot works as that slot and does not start a
    // character.
    if (key >= 129 && key <= 255 && getslot(env, key) < 0) {
      f.lead = key;
      return GETGOON;
    }
    // Slot 17 and slots 26 to 31 mean nothing in a field, so their keys go on to be typed when
    // they are characters.
    if (int slot = getslot(env, key); slot >= 0 && slot != 17 && (slot < 26 || slot > 31))
      return act(f, slot, env);
    if (f.choice && key == ' ') return choicestep(f, 1);
    if (key >= 32 && key <= 255) {
      char c = char(key);
      return type(f, &c, 1, env);
    }
    return GETGOON;
  });
}

int getclick(GETFIELD& f, bool samerow, int col, GETENV& env) {
  if (env.mousemode == 0) return GETGOON;
  // The columns just outside the window on either side work as the left and right keys.
  if (f.scroll && env.mousemode > 2 && samerow && (col == -1 || col == f.width)) {
    act(f, col < 0 ? EK_LEFT : EK_RIGHT, env);
    return GETGOON;
  }
  // A click beside the field on its own row gives the same code as one on another row.
  if (!samerow || col < 0 || col >= f.width) return 7;
  if (f.choice == 'S') {
    int at = 0;
    for (int i = 0; i < int(f.items.size()); i++) {
      int end = at + int(f.items[size_t(i)].size());
      if (col >= at && col < end) {
        if (f.item != i) f.changed = true;
        f.item = i;
        break;
      }
      // The blank between items belongs to neither: "yes" takes columns 0 to 2, "no" 4 and 5.
      at = end + 1;
    }
  } else if (!f.choice) {
    // A click on a literal or a trail byte goes to the next stop on the right; with none there the
    // cursor stays.
    for (int i = f.off + col; i < int(f.buf.size()); i++) {
      if (stop(f, i)) {
        f.pos = i;
        break;
      }
    }
  }
  // Code 10 lies above the codes that move between fields; readmove stays on the current GET for
  // it.
  if (env.mousemode == 2 && env.pickmode) return 10;
  return GETGOON;
}

std::string getshown(const GETFIELD& f) {
  std::string full = fulltext(f);
  int off = f.scroll ? f.off : 0;
  std::string s = off < int(full.size()) ? full.substr(size_t(off)) : std::string();
  if (int(s.size()) > f.width) {
    s.resize(size_t(f.width));
    // The window's edge may split a character; its lead byte is shown as a blank.
    mendend(s, 0, f.width);
  }
  s.resize(size_t(std::max(f.width, 0)), ' ');
  return s;
}

int getcaret(const GETFIELD& f) {
  if (f.choice == 'S') {
    int at = 0;
    for (int i = 0; i < f.item && i < int(f.items.size()); i++) at += int(f.items[size_t(i)].size()) + 1;
    return at;
  }
  if (f.choice) return 0;
  return f.pos - (f.scroll ? f.off : 0);
}

bool getdateok(const GETFIELD& f, int add) {
  if (!f.date) return true;
  bool blank = true;
  // Only editable places count, as the separators are there even in an empty date.
  for (int i = 0; i < int(f.buf.size()); i++)
    if (editable(f, i) && f.buf[size_t(i)] != ' ') blank = false;
  if (blank || datevalid(f.buf.c_str())) return true;
  int first = firstpos(f);
  char c = first < int(f.buf.size()) ? f.buf[size_t(first)] : ' ';
  return add == 2 && (c == '*' || c == '#');
}

bool getresult(const GETFIELD& f, int add, std::string& value) {
  if (f.choice) {
    std::string item = choiceitem(f);
    if (f.choice == 'M') item = (f.item + 1 < 10 ? "0" : "") + std::to_string(f.item + 1);
    value = pad(item, f.vlen);
    return true;
  }
  if (f.date) {
    int first = firstpos(f);
    char c = first < int(f.buf.size()) ? f.buf[size_t(first)] : ' ';
    std::string d = texttodate(f.buf.c_str(), 0).d;
    // A 6-byte date is stored without its century.
    if (f.vlen == 6) d = d.substr(2);
    else if (f.vlen != 8) return false;
    // Set after the century is cut off, so the mark lands on the first stored byte.
    if (add == 2 && (c == '*' || c == '#')) d[0] = c;
    value = d;
    return true;
  }
  if (f.numeric || (f.fn == 'R' && !f.scroll)) {
    std::string g;
    for (int i = 0; i < int(f.buf.size()); i++) {
      if (!editable(f, i)) continue;
      char c = f.buf[size_t(i)];
      if (f.numeric) {
        if (!std::strchr("0123456789.+-", c) || c == 0) {
          // In a number held as text, blanks behind the point count as zeros: "12.5 " gives
          // "12.50".
          if (f.numeric == 2 && c == ' ' && g.find('.') != std::string::npos) g += '0';
          continue;
        }
        if (c == '-' && !g.empty()) continue;
      }
      g += c;
    }
    if (f.numeric) {
      // Set right-aligned in the value's length: "42" in 5 bytes gives "   42". Fields of up to 3
      // columns are left unpadded.
      if (int(g.size()) < f.vlen && f.width > 3) g.insert(0, size_t(f.vlen) - g.size(), ' ');
      value = g;
    } else {
      value = pad(g, f.vlen);
    }
    return true;
  }
  // Starts from the entry value and lays the buffer over its front, so bytes the field had no room
  // to show are kept.
  std::string v = f.entry;
  size_t n = std::min(f.buf.size(), v.size());
  v.replace(0, n, f.buf, 0, n);
  if (n < v.size() && !isstart(f.entry, int(n))) v[n] = ' ';   // a trail the window cut off
  if (f.pict && !f.scroll && v.size() >= f.tpl.size() && f.buf.size() >= f.tpl.size()) v.resize(f.tpl.size());
  value = v;
  return true;
}

bool getismemo(const char* picture) {
  return picture && picture[0] == '@' && (picture[1] == 'M' || picture[1] == 'm');
}

GETMEMO getmemoplace(const char* picture, int row, int col, int bottom, int lastcol) {
  GETMEMO m;
  std::vector<std::string> pieces;   // height, width, longest, vbar, hbar, stretch right
  std::string rest = getismemo(picture) ? picture + 2 : "";
  if (!rest.empty() && rest[0] == ',') rest.erase(0, 1);
  size_t s = 0;
  for (size_t c; (c = rest.find(',', s)) != std::string::npos; s = c + 1) pieces.push_back(rest.substr(s, c - s));
  pieces.push_back(rest.substr(s));
  // Pieces left out become empty and read as 0, so the indexes below exist whatever the picture
  // gives.
  pieces.resize(6);
  auto num = [&](int i) { return std::atoi(pieces[size_t(i)].c_str()); };
  m.top = row;
  m.left = col;
  if (!pieces[0].empty() && std::toupper(static_cast<unsigned char>(pieces[0][0])) == 'A') {
    m.kind = 5;
    m.bottom = bottom;
    // Keeps five rows where the window has them: row 22 with bottom 24 leaves three, so the top
    // moves up to 20.
    if (bottom - row + 1 < 5) m.top = std::max(0, std::min(row, bottom - 4));
  } else {
    m.bottom = row + std::max(num(0), 1) - 1;
    // A height that runs past the window is cut at its last row and the cut is noted in
    // stretchbottom.
    if (m.bottom > bottom) {
      m.bottom = bottom;
      m.stretchbottom = 1;
    }
  }
  int width = num(1);
  m.right = width > 0 ? col + width - 1 : std::max(col, lastcol);
  m.longest = std::max(num(2), m.right - col + 1);
  m.vbar = num(3);
  m.hbar = num(4);
  m.stretchright = num(5);
  return m;
}

std::string getmemovalue(const std::string& text, int len, bool whole) {
  std::string typed = text;   // the editor ends every line, the last one too: that end was not typed
  // Only one line end is taken off, so empty lines typed at the end stay.
  if (typed.size() >= 2 && typed.compare(typed.size() - 2, 2, "\r\n") == 0) typed.resize(typed.size() - 2);
  return whole ? typed : pad(typed, len);
}

// Pick lists.

void pickopen(GETPICK& p, const GETFIELD& f, int rows) {
  p = GETPICK();
  p.items = f.items;
  p.numbered = f.choice == 'M';
  p.cur = p.entry = f.item;
  p.rows = std::max(1, std::min(rows, int(p.items.size())));
  // The chosen item comes first unless that would leave rows empty at the end: with 10 items, 4
  // rows and item 8, top is 6.
  p.top = std::max(0, std::min(p.cur, int(p.items.size()) - p.rows));
}

int pickstep(GETPICK& p, int key, bool emupdown, int& mousemode) {
  int n = int(p.items.size());
  // Recorded before any return, because pickresult needs it to tell Esc from a choice.
  p.lastkey = key;
  if (n == 0) return key == GK_ESC ? 6 : 0;
  switch (key) {
    case GK_ESC: return 6;
    case GK_ENTER: case GK_TAB: return 0;
    case GK_MOUSE:
      if (mousemode == 1) return 7;
      if (mousemode == 2) {
        mousemode = 1;
        return 2;
      }
      return GETGOON;
    case GK_UP:
      // Up and down leave the list unless emupdown is set; then they move as left and right do,
      // wrapping at the ends.
      if (!emupdown) return 1;
      [[fallthrough]];
    case GK_LEFT: p.cur = p.cur == 0 ? n - 1 : p.cur - 1; break;
    case GK_DOWN:
      if (!emupdown) return 2;
      [[fallthrough]];
    case GK_RIGHT: case GK_SPACE: p.cur = p.cur == n - 1 ? 0 : p.cur + 1; break;
    case GK_HOME: p.cur = 0; break;
    case GK_END: p.cur = n - 1; break;
    case GK_PGUP: p.cur = std::max(0, p.cur - p.rows); break;
    case GK_PGDN: p.cur = std::min(n - 1, p.cur + p.rows); break;
    default:
      if (key >= '0' && key <= '9') {
        // The search begins after the current item and wraps, so repeating a digit goes through
        // the matches: in a numbered list of 12, "1" on the first item goes to "10.".
        for (int k = 1; k <= n; k++) {
          int i = (p.cur + k) % n;
          std::string line = pickline(p, i);
          if (!line.empty() && line[0] == char(key)) {
            p.cur = i;
            break;
          }
        }
      }
      break;
  }
  if (p.cur < p.top) p.top = p.cur;
  if (p.cur >= p.top + p.rows) p.top = p.cur - p.rows + 1;
  return GETGOON;
}

std::string pickline(const GETPICK& p, int i) {
  if (i < 0 || i >= int(p.items.size())) return std::string();
  return p.numbered ? std::to_string(i + 1) + "." + p.items[size_t(i)] : p.items[size_t(i)];
}

bool pickresult(const GETPICK& p, const GETFIELD& f, std::string& value) {
  // An empty list also ends here, as cur cannot have moved, so items is not indexed without an
  // item.
  if (p.cur == p.entry || p.lastkey == GK_ESC) return false;
  std::string item = p.items[size_t(p.cur)];
  if (p.numbered) item = (p.cur + 1 < 10 ? "0" : "") + std::to_string(p.cur + 1);
  value = pad(item, f.vlen);
  return true;
}

int readmove(int cur, int count, int code, const int* rows, const int* cols, const int* widths,
             int crow, int ccol, int* accepted) {
  *accepted = 1;
  if (code > 9) return cur;
  switch (code) {
    case 1: case 8:
      if (cur > 0) return cur - 1;
      // On the first GET moving back stays put, but a single GET ends READ.
      return count == 1 ? -1 : cur;
    case 5: return -1;
    case 6: *accepted = 0; return -1;
    case 3: return 0;
    case 4: return count - 1;
    case 7:
      for (int i = 0; i < count; i++) {
        // A GET answers to clicks over at least 10 columns, however short its picture.
        int w = std::max(widths[i], 10);
        if (rows[i] == crow && ccol >= cols[i] && ccol < cols[i] + w) return i;
      }
      return cur;
    default: return cur + 1 < count ? cur + 1 : -1;
  }
}

void historyadd(std::string& h, const std::string& value) {
  std::string v = value;
  // Trailing blanks go, so values that differ only in padding count as one entry.
  v.erase(v.find_last_not_of(' ') == std::string::npos ? 0 : v.find_last_not_of(' ') + 1);
  std::string entry = v + "\n";
  if (h.compare(0, entry.size(), entry) == 0) return;   // already first
  // The line ends on both sides make this match whole lines only: adding "b" to "a", "b", "c"
  // removes the old "b" and gives "b", "a", "c".
  size_t at = h.find("\n" + entry);
  if (at != std::string::npos) {
    h.erase(at + 1, entry.size());
  } else {
    // the oldest goes: a closing line end, else the unterminated tail
    if (!h.empty() && h.back() == '\n') h.pop_back();
    else h.resize(h.rfind('\n') == std::string::npos ? 0 : h.rfind('\n'));
  }
  h.insert(0, entry);
}
