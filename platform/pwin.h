// The window layer: our own message records and queue, windows with drawing surfaces, fonts
// from the 14-field font description, caret, scroll bars and the modal OK box, behind one
// backend interface. Two backends: Qt 6 Widgets (platform/qt, linked only by GUI programs) and
// the headless in-memory one (platform/pheadless.h) that tests drive.
//
// Rule of the polling model: a backend's own callbacks only append to the queue or paint its
// backing image; program code runs only when a caller takes a message (pmsgpoll).
// Texts are Big5 bytes; a backend converts them only where it shows them.
#pragma once
#include <cstdint>
#include <string>

using PCOLOR = uint32_t;   // 0xRRGGBB
constexpr PCOLOR prgb(int r, int g, int b) { return PCOLOR((r & 255) << 16 | (g & 255) << 8 | (b & 255)); }

struct PRECT {
  int left = 0, top = 0, right = 0, bottom = 0;   // right and bottom exclusive
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PRECT&) const = default;
};

// The font description the windows keep: the 14 pieces of the font text in their order.
struct LOGFONT {
  int32_t height = -16, width = 0, escapement = 0, orientation = 0, weight = 400;
  uint8_t italic = 0, underline = 0, strikeout = 0, charset = 136, outprecision = 3,
          clipprecision = 2, quality = 1, pitchfamily = 49;
  char face[32] = {};   // Big5
};

// Messages. Keys carry a virtual key code (PVK_ or the capital letter / digit), the set-1 scan
// code, the modifier state and a repeat count; a character message carries one byte (a Big5
// character arrives as its lead and trail byte, scan code 0).
enum PMSGKIND : uint8_t {
  PM_NONE, PM_KEYDOWN, PM_CHAR, PM_SYSKEYDOWN, PM_LBUTTONDOWN, PM_LBUTTONUP, PM_LBUTTONDBL,
  PM_RBUTTONDOWN, PM_MOUSEMOVE, PM_COMMAND, PM_SYSCOMMAND, PM_SIZE, PM_MOVE, PM_ACTIVATE,
  PM_CLOSE, PM_PAINT, PM_ERASE, PM_MENUSELECT, PM_VSCROLL, PM_HSCROLL, PM_QUERYENDSESSION,
  PM_TIMER,        // key: the timer's id
  PM_IMEREPORT     // an input-method report: key the code, ch the data
};
// PM_IMEREPORT codes: the user selected an input method (data 1).
enum : int { PIMR_SELECT = 0x130 };
enum : int { PMOD_SHIFT = 1, PMOD_CTRL = 2, PMOD_ALT = 4 };
enum : int {
  PVK_BACK = 0x08, PVK_TAB = 0x09, PVK_RETURN = 0x0D, PVK_ESCAPE = 0x1B, PVK_SPACE = 0x20,
  PVK_PRIOR = 0x21, PVK_NEXT = 0x22, PVK_END = 0x23, PVK_HOME = 0x24, PVK_LEFT = 0x25,
  PVK_UP = 0x26, PVK_RIGHT = 0x27, PVK_DOWN = 0x28, PVK_INSERT = 0x2D, PVK_DELETE = 0x2E,
  PVK_F1 = 0x70   // F1 to F12: 0x70 to 0x7B
};

struct PMSG {
  uint8_t kind = PM_NONE;
  uint32_t window = 0;     // platform window id (0: none)
  int key = 0;             // virtual key (keys), scroll code (scroll bars), command id
  int scan = 0;            // set-1 scan code
  int ch = 0;              // character byte (PM_CHAR), thumb position (scroll bars)
  int mods = 0;            // PMOD_ bits
  int repeat = 1;           // keys; a scroll bar's line moves (the wheel's notches)
  int x = 0, y = 0;        // client pixels (mouse), new size (PM_SIZE), position (PM_MOVE)
  PRECT rect;              // PM_PAINT: a band to erase first (key 1) instead of the whole pane
  bool operator==(const PMSG&) const = default;
};

// Key names: "<CTRL-F3>", "<ENTER>", "<ALT-X>", "<SHIFT-TAB>", a plain character "a".
// Answers the messages the keyboard gives for it (key down, then the character when it has
// one); false for an unknown name.
bool pkeymessages(const std::string& name, PMSG out[2], int* count);
// One text (Big5 bytes) as the character messages of an input-method commit.
std::string pmsgdescribe(const PMSG& m);   // "KEYDOWN vk=72 scan=3D mods=2", for test output

// Window kinds and flags.
enum PWINKIND : uint8_t { PW_TOP, PW_CHILD, PW_POPUP };
enum : uint32_t {
  PWF_CAPTION = 1, PWF_FRAME = 2, PWF_HSCROLL = 4, PWF_VSCROLL = 8, PWF_VISIBLE = 16,
  PWF_SIZABLE = 32, PWF_PANE = 64   // PWF_PANE: a surface on which cells are drawn
};
enum PSHOW : uint8_t { PS_HIDE, PS_SHOW, PS_NOACTIVATE, PS_MAXIMIZE, PS_MINIMIZE, PS_RESTORE };
// System commands (PM_SYSCOMMAND's key): what a frame's caption, buttons and borders ask of
// the program, which decides and does it.
enum : int {
  PSC_SIZE = 0xF000, PSC_MOVE = 0xF010, PSC_MINIMIZE = 0xF020, PSC_MAXIMIZE = 0xF030,
  PSC_NEXTWINDOW = 0xF040, PSC_PREVWINDOW = 0xF050, PSC_CLOSE = 0xF060, PSC_MOUSEMENU = 0xF090,
  PSC_KEYMENU = 0xF100, PSC_RESTORE = 0xF120, PSC_TASKLIST = 0xF130, PSC_FONT = 0x2000
};
enum PCARET : uint8_t { PC_CREATE, PC_MOVE, PC_SHOW, PC_HIDE, PC_DESTROY };

// Frame metrics of our own windows (both backends draw their own frames).
constexpr int PFRAME = 3;      // border width of a framed window
constexpr int PCAPTION = 20;   // caption height
constexpr int PSCROLL = 16;    // scroll bar thickness

class PUIBACKEND {
 public:
  virtual ~PUIBACKEND() = default;
  virtual const char* name() const = 0;
  // Windows. The rectangle is the frame rectangle in the parent's client pixels (screen
  // pixels for top-level and popup windows).
  virtual uint32_t wincreate(PWINKIND kind, uint32_t parent, PRECT r, uint32_t flags, const char* caption) = 0;
  virtual void windestroy(uint32_t w) = 0;
  virtual void winshow(uint32_t w, PSHOW how) = 0;
  virtual bool winvisible(uint32_t w) = 0;
  virtual void winsetcaption(uint32_t w, const char* caption) = 0;
  virtual std::string wincaption(uint32_t w) = 0;
  virtual void winsetrect(uint32_t w, PRECT r) = 0;
  virtual PRECT winrect(uint32_t w) = 0;
  virtual PRECT winclient(uint32_t w) = 0;   // client area, origin 0, 0
  virtual void winflash(uint32_t w, bool active) = 0;
  virtual void winraise(uint32_t w) = 0;
  virtual void winscrollbar(uint32_t w, bool vertical, int min, int max, int pos) = 0;
  virtual void screensize(int* w, int* h) = 0;
  // Drawing on a pane: one cell-aligned text (a byte a cell, a lead and trail byte two
  // cells) at pixel (x, y) with cell size cw, ch; fills; lines; scrolling the pixels up by dy
  // (answers the band left to repaint); a repaint request posts PM_PAINT for the pane.
  virtual void drawcells(uint32_t w, int x, int y, int cw, int ch, const char* text, int n,
                         PCOLOR fg, PCOLOR bg, const LOGFONT& font) = 0;
  virtual void fillrect(uint32_t w, PRECT r, PCOLOR c) = 0;
  // A picture of width × height pixels (the top row first) into a pane at (x, y).
  virtual void drawpixels(uint32_t, int /*x*/, int /*y*/, int /*width*/, int /*height*/, const PCOLOR*) {}
  virtual void drawline(uint32_t w, int x1, int y1, int x2, int y2, PCOLOR c) = 0;
  virtual PRECT scrollup(uint32_t w, int dy) = 0;
  virtual void invalidate(uint32_t w, bool erase) = 0;
  virtual void setcellsize(uint32_t w, int cw, int ch) = 0;
  // Measuring a text (Big5) in a font, in pixels.
  virtual void measure(const LOGFONT& f, const char* text, int* width, int* height) = 0;
  virtual void caret(uint32_t w, PCARET op, int x, int y, int width, int height) = 0;
  // Input and time.
  virtual void processevents() = 0;     // moves what happened into the queue
  virtual void waitms(int ms) = 0;      // waits at most ms for something to happen
  virtual void msgbox(const char* text) = 0;   // modal OK box
  virtual void mousecursor(int kind) = 0;      // 1 wait, 2 cross, 10 arrow, 0 pop
  virtual void beep() {}                       // the desktop's bell (none headless)
  // The desktop's own dialogs (print, files) in the system's language: 1 Chinese, 2 English.
  virtual void language(int) {}
  // Modal dialogs: the font and the colour dialog; false when the user cancels.
  virtual bool fontdialog(LOGFONT& f) = 0;
  virtual bool colordialog(PCOLOR& c) = 0;
  // The desktop's file dialog: Open (open true) or Save As, opened in the directory dir (a
  // Linux path; empty: the current one) with the file name offered (Big5); true with the full
  // path chosen (Big5). The process's current directory is never changed.
  virtual bool filedialog(bool, const std::string& /*dir*/, const std::string& /*name*/, std::string& /*chosen*/) {
    return false;
  }
  // The desktop's clipboard. Text is Big5 here (converted at the edge); a picture is a
  // device-independent bitmap: the 40-byte information header, the colour table and the pixel
  // rows, without a file header. A read answers false when the clipboard holds no such thing; a
  // write answers false when the clipboard cannot be filled.
  virtual bool clipreadtext(std::string&) { return false; }
  virtual bool clipwritetext(const std::string&) { return false; }
  virtual bool clipreaddib(std::string&) { return false; }
  virtual bool clipwritedib(const std::string&) { return false; }
  // Menus: a bar or a popup holds items (a command id, a text, flags) and popups. Choosing an
  // item posts PM_COMMAND with its id to the menu's window; pointing at it PM_MENUSELECT.
  virtual uint32_t menucreate(bool popup) = 0;
  virtual void menuappend(uint32_t menu, int id, const char* text, uint32_t flags, uint32_t submenu) = 0;
  virtual void menuenable(uint32_t menu, int id, bool on) = 0;
  virtual void menudestroy(uint32_t menu) = 0;
  virtual void winsetmenu(uint32_t w, uint32_t menu) = 0;   // 0: none
  virtual void menutrack(uint32_t menu, uint32_t w, int x, int y) = 0;   // pops up, no wait
  // Moving or sizing a child frame with the mouse, allowed by the program after the system
  // command the frame posted: the frame follows the pointer while the button is held.
  virtual void wintrack(uint32_t, bool /*size*/) {}
  // Puts the mouse pointer on a point of a window's client area (a drag kept on an edge).
  virtual void pointerset(uint32_t, int /*x*/, int /*y*/) {}
  // Keyboard layouts: the installed ones (at most max ids into out: their count), whether one
  // is an input method, the active one, and activating one. A backend that knows none has
  // one plain layout, id 1.
  virtual int kblayouts(uint32_t* out, int max) {
    if (max > 0) out[0] = 1;
    return max > 0 ? 1 : 0;
  }
  virtual bool kblayoutime(uint32_t) { return false; }
  virtual uint32_t kblayoutactive() { return 1; }
  virtual void kblayoutactivate(uint32_t) {}
};
enum : uint32_t { PMF_SEPARATOR = 1, PMF_GRAYED = 2, PMF_POPUP = 4 };

PUIBACKEND& pui();                 // the installed backend (headless until one is installed)
void puiinstall(PUIBACKEND* b);    // not owned; null: back to the headless one

// The message queue.
void pmsgpost(const PMSG& m);
bool pmsgtake(PMSG& m);            // one message when there is one, without waiting
bool pmsgpeek(PMSG& m);            // the next message, left in the queue
size_t pmsgcount();
void pmsgpostpaint(uint32_t window, bool erase, PRECT band = {});   // a repaint request for a pane
void pmsgclear();
// The poll of the key-event reader: a message when one is queued; else the backend's events
// are processed, and when still nothing came, the backend waits sleepms (0: not at all).
bool pmsgpoll(PMSG& m, int sleepms);

// Timers of the process clock: timer id of a window queues PM_TIMER (key = id) every ms
// milliseconds. The poll queues it when nothing else is waiting, never twice before it is
// taken, and waits no longer than the next one is due. Setting a running timer restarts it.
void psettimer(uint32_t window, int id, int ms);
void pkilltimer(uint32_t window, int id);
void ptimersclear();

// The default font text and its face, and the face a backend uses for it: the Ming face of
// the system becomes "AR PL UMing TW".
extern const char PDEFAULTFONT[];
std::string pfontfamily(const LOGFONT& f);   // UTF-8 family name
