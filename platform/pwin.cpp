// The message queue, the backend registry, key names and font faces.
#include "platform/pwin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/big5conv.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"

namespace {

// Built on first use, so a message can be posted even while other static objects are being set up.
// Input, paint requests and timer messages share this queue in order of posting.
std::deque<PMSG>& queue() {
  static std::deque<PMSG> q;
  return q;
}

struct PTIMER {
  uint32_t window;
  int id, ms;
  int64_t due;
};

std::vector<PTIMER>& timers() {
  static std::vector<PTIMER> t;
  return t;
}

// A timer is known by its window and id together; a match means its last message has not been
// taken yet.
bool timerqueued(const PTIMER& t) {
  for (const PMSG& m : queue())
    if (m.kind == PM_TIMER && m.window == t.window && m.key == t.id) return true;
  return false;
}

// Queues the timers that are due; answers whether one was.
bool posttimers() {
  bool any = false;
  int64_t now = pfmonotonicms();
  for (PTIMER& t : timers()) {
    if (now < t.due) continue;
    // Counted from now, not from the missed time, so a late poll brings no burst: a 100 ms timer
    // due at 1000 and polled at 1350 gives one message and is next due at 1450. It moves on even
    // when the old message is still queued.
    t.due = now + t.ms;
    if (timerqueued(t)) continue;
    PMSG m;
    m.kind = PM_TIMER;
    m.window = t.window;
    m.key = t.id;
    queue().push_back(m);
    any = true;
  }
  return any;
}

// The wait of a poll, cut short where a timer falls due.
int timerwait(int sleepms) {
  int64_t now = pfmonotonicms();
  // With a sleep of 50 and a timer due in 20 the result is 20; an overdue timer gives 0, for which
  // pmsgpoll skips the wait.
  for (const PTIMER& t : timers()) sleepms = int(std::min<int64_t>(sleepms, std::max<int64_t>(t.due - now, 0)));
  return sleepms;
}

PUIBACKEND*& installed() {
  static PUIBACKEND* b = nullptr;
  return b;
}

struct KEYROW {
  const char* name;
  int vk, scan, ch;
};

// Named keys: virtual key, set-1 scan code, character sent with it (0: none).
const KEYROW namedkeys[] = {
    {"ENTER", PVK_RETURN, 0x1C, 13}, {"RETURN", PVK_RETURN, 0x1C, 13},
    {"ESC", PVK_ESCAPE, 0x01, 27},   {"TAB", PVK_TAB, 0x0F, 9},
    {"BACKSPACE", PVK_BACK, 0x0E, 8}, {"BS", PVK_BACK, 0x0E, 8},
    {"SPACE", PVK_SPACE, 0x39, 32},  {"PGUP", PVK_PRIOR, 0x49, 0},
    {"PGDN", PVK_NEXT, 0x51, 0},     {"END", PVK_END, 0x4F, 0},
    {"HOME", PVK_HOME, 0x47, 0},     {"LEFT", PVK_LEFT, 0x4B, 0},
    {"UP", PVK_UP, 0x48, 0},         {"RIGHT", PVK_RIGHT, 0x4D, 0},
    {"DOWN", PVK_DOWN, 0x50, 0},     {"INS", PVK_INSERT, 0x52, 0},
    {"DEL", PVK_DELETE, 0x53, 0},
};

// Set-1 scan codes of the letters and digits.
const char letterrow[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
// Runs parallel to letterrow, so both must keep the same order: A is at index 10 and gives 0x1E.
const int letterscan[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                          0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
// A table because the codes are not consecutive: F10 is 0x44 but F11 is 0x57.
const int fkeyscan[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

}  // namespace

// The 13 numbers equal the defaults of LOGFONT's fields in the same order; the face follows as
// Big5 bytes.
const char PDEFAULTFONT[] = "-16,0,0,0,400,0,0,0,136,3,2,1,49,\xB2\xD3\xA9\xFA\xC5\xE9";

PUIBACKEND& pui() {
  if (installed()) return *installed();
  return headlessbackend();
}

void puiinstall(PUIBACKEND* b) { installed() = b; }

void pmsgpost(const PMSG& m) { queue().push_back(m); }

bool pmsgtake(PMSG& m) {
  if (queue().empty()) return false;
  m = queue().front();
  queue().pop_front();
  return true;
}

bool pmsgpeek(PMSG& m) {
  if (queue().empty()) return false;
  m = queue().front();
  return true;
}

size_t pmsgcount() { return queue().size(); }

void pmsgpostpaint(uint32_t window, bool erase, PRECT band) {
  PMSG m;
  m.kind = PM_PAINT;
  m.window = window;
  m.key = erase;
  m.rect = band;
  pmsgpost(m);
}
void pmsgclear() { queue().clear(); }

bool pmsgpoll(PMSG& m, int sleepms) {
  if (pmsgtake(m)) return true;
  pui().processevents();
  if (pmsgtake(m)) return true;
  // Timers are looked at only after the queue and the backend's events came up empty, so input
  // goes first.
  if (posttimers()) return pmsgtake(m);
  if (sleepms > 0) {
    if (int wait = timerwait(sleepms); wait > 0) pui().waitms(wait);
    // waitms only waits; what ended the wait reaches the queue through this second call.
    pui().processevents();
    if (queue().empty()) posttimers();
  }
  return pmsgtake(m);
}

void psettimer(uint32_t window, int id, int ms) {
  // Also drops a message still queued from the earlier setting, so a restarted timer cannot fire
  // early.
  pkilltimer(window, id);
  // With 0 the timer would be due again at every poll.
  ms = std::max(ms, 1);
  timers().push_back({window, id, ms, pfmonotonicms() + ms});
}

void pkilltimer(uint32_t window, int id) {
  auto& t = timers();
  std::erase_if(t, [&](const PTIMER& x) { return x.window == window && x.id == id; });
  std::erase_if(queue(), [&](const PMSG& m) { return m.kind == PM_TIMER && m.window == window && m.key == id; });
}

void ptimersclear() { timers().clear(); }

bool pkeymessages(const std::string& name, PMSG out[2], int* count) {
  *count = 0;
  if (name.empty()) return false;
  // A single character stands for itself, even "<"; anything longer must be enclosed in angle
  // brackets.
  if (name.size() == 1 || name.front() != '<' || name.back() != '>') {
    if (name.size() != 1) return false;
    unsigned char c = name[0];
    PMSG ch;
    ch.kind = PM_CHAR;
    ch.ch = c;
    // A letter gives a key down and a character: "A" has key 0x41, scan 0x1E and shift, "a" the
    // same without shift. Digits and signs give the character alone, with no scan code.
    if (std::isalpha(c)) {
      PMSG d;
      d.kind = PM_KEYDOWN;
      d.key = std::toupper(c);
      d.scan = letterscan[std::strchr(letterrow, std::toupper(c)) - letterrow];
      d.mods = std::isupper(c) ? PMOD_SHIFT : 0;
      ch.scan = d.scan;
      ch.mods = d.mods;
      out[0] = d;
      out[1] = ch;
      *count = 2;
      return true;
    }
    out[0] = ch;
    *count = 1;
    return true;
  }
  std::string body = name.substr(1, name.size() - 2);
  int mods = 0;
  for (;;) {
    // Prefixes may come in any order and add up: "CTRL-SHIFT-F3" leaves "F3" with mods 3.
    if (body.rfind("CTRL-", 0) == 0) { mods |= PMOD_CTRL; body.erase(0, 5); }
    else if (body.rfind("ALT-", 0) == 0) { mods |= PMOD_ALT; body.erase(0, 4); }
    else if (body.rfind("SHIFT-", 0) == 0) { mods |= PMOD_SHIFT; body.erase(0, 6); }
    else break;
  }
  PMSG d;
  d.kind = (mods & PMOD_ALT) ? PM_SYSKEYDOWN : PM_KEYDOWN;
  d.mods = mods;
  int ch = 0;
  // The length test leaves a lone "F" to the letter branch. "F3" gives key 0x72 and scan 0x3D.
  if (body.size() >= 2 && body[0] == 'F' && std::isdigit((unsigned char)body[1])) {
    int n = std::atoi(body.c_str() + 1);
    if (n < 1 || n > 12) return false;
    d.key = PVK_F1 + n - 1;
    d.scan = fkeyscan[n - 1];
  } else if (body.size() == 1 && std::isalpha((unsigned char)body[0])) {
    char c = std::toupper((unsigned char)body[0]);
    d.key = c;
    d.scan = letterscan[std::strchr(letterrow, c) - letterrow];
    // Ctrl turns C into character 3, also when Alt is held; Alt alone gives no character. Without
    // either, the case comes from SHIFT and not from the name: "<X>" sends "x".
    if (mods & PMOD_CTRL) ch = c - 'A' + 1;
    else if (!(mods & PMOD_ALT)) ch = (mods & PMOD_SHIFT) ? c : std::tolower(c);
  } else {
    const KEYROW* row = nullptr;
    for (auto& k : namedkeys)
      if (body == k.name) row = &k;
    if (!row) return false;
    d.key = row->vk;
    d.scan = row->scan;
    // Shift keeps the key's character, while Ctrl or Alt drops it except for the two cases below.
    if (!(mods & (PMOD_CTRL | PMOD_ALT))) ch = row->ch;
    else if (mods == PMOD_CTRL && row->vk == PVK_RETURN) ch = 10;   // as the keyboard sends them
    else if (mods == PMOD_CTRL && row->vk == PVK_BACK) ch = 127;
  }
  out[0] = d;
  *count = 1;
  if (ch) {
    PMSG c;
    c.kind = PM_CHAR;
    c.ch = ch;
    c.scan = d.scan;
    c.mods = mods;
    out[1] = c;
    *count = 2;
  }
  return true;
}

std::string pmsgdescribe(const PMSG& m) {
  // Indexed by the message kind, so the names must stay in the order of PMSGKIND; a kind past the
  // end prints as "?".
  static const char* kinds[] = {"NONE", "KEYDOWN", "CHAR", "SYSKEYDOWN", "LBUTTONDOWN", "LBUTTONUP",
                                "LBUTTONDBL", "RBUTTONDOWN", "MOUSEMOVE", "COMMAND", "SYSCOMMAND",
                                "SIZE", "MOVE", "ACTIVATE", "CLOSE", "PAINT", "ERASE", "MENUSELECT",
                                "VSCROLL", "HSCROLL", "QUERYENDSESSION", "TIMER", "IMEREPORT"};
  char buf[128];
  const char* k = m.kind < sizeof kinds / sizeof *kinds ? kinds[m.kind] : "?";
  if (m.kind == PM_CHAR)
    std::snprintf(buf, sizeof buf, "CHAR %02X scan=%02X mods=%d", m.ch, m.scan, m.mods);
  else if (m.kind == PM_KEYDOWN || m.kind == PM_SYSKEYDOWN)
    std::snprintf(buf, sizeof buf, "%s vk=%02X scan=%02X mods=%d", k, m.key, m.scan, m.mods);
  else
    std::snprintf(buf, sizeof buf, "%s win=%u key=%d x=%d y=%d", k, m.window, m.key, m.x, m.y);
  return buf;
}

std::string pfontfamily(const LOGFONT& f) {
  // A face that fills all 32 bytes has no terminating zero, so the length is bounded by the array.
  std::string face(f.face, strnlen(f.face, sizeof f.face));
  // Compared as Big5 bytes, before any conversion; an empty face gets the same family as the
  // default one.
  if (face.empty() || face == "\xB2\xD3\xA9\xFA\xC5\xE9" || face == "\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9")
    return "AR PL UMing TW";   // the Ming faces (fine and new fine Ming)
  return big5toutf8(face);
}
