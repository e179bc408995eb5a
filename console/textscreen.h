// CTextScreenWnd: the character-cell window. Cells (row, column) in one fixed font, a window
// stack with the current and the main window, the one drawing primitive DrawCells, and the
// saved screen region. CTextViewWnd (console/textview.h) and the browse window derive from it.
//
// Windows are found by their platform id through a registry; a message for a window that has
// died is dropped. The destructor unlinks the window from the stack and clears every
// process-wide reference to it (win.current, main, zoomed, switch target, module window,
// escape window).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/ctype.h"
#include "platform/pwin.h"

class CTextPaneWnd;
class CButtonBarWnd;
class CStatusBarWnd;
class CMenuBarWnd;
struct PICTUREWND;
struct USERMENU;

struct SCREENREGION {
  int16_t top = 0, left = 0, bottom = 0, right = 0, x = 0, y = 0, width = 0, height = 0;
  CTYPE text;
};
void scrregioninit(SCREENREGION& r);
void scrregionfree(SCREENREGION& r);
void scrregioncopy(SCREENREGION& to, const SCREENREGION& from);

// The 14-piece font text: parse (a null text or one without "," gives the default; height 0
// becomes -16; non-numeric pieces 0) and format (numbers at width 5 with blanks, the flags at
// width 3 with blanks, when asked; joined by ",").
LOGFONT logfontparse(const char* text);
CTYPE logfonttext(const LOGFONT& f, bool blanks);

class CTextScreenWnd {
 public:
  CTextScreenWnd();
  virtual ~CTextScreenWnd();
  CTextScreenWnd(const CTextScreenWnd&) = delete;
  CTextScreenWnd& operator=(const CTextScreenWnd&) = delete;

  void OpenWindow(int top, int left, int bottom, int right, uint8_t style, uint8_t browsesetting,
                  const char* menutext, uint8_t menurows, uint8_t menukind, uint8_t buttonstyle,
                  const char* caption, uint8_t headrows, uint8_t hscroll, uint8_t vscroll,
                  uint8_t menupos, const char* fonttext);
  void MakeCurrent(bool redisplay);
  int RunWindow(int argument);
  void RefreshWindow(int flag);
  void RedrawContent(bool full);
  int UpdateScrollBars(int code, int reserved, double vfraction, double hfraction);
  void DrawCells(int row, int column, const char* text, int count, int kind);
  SCREENREGION SaveScreenRegion() const;
  virtual void OnCommand(int id, int aux);
  void OnClose();
  bool hastable() const;

  // Creates the framework window and its pane for the box (called by the subclass).
  // kind: PW_TOP for the main window, PW_CHILD otherwise; parent a platform window id.
  void CreateFrame(PWINKIND kind, uint32_t parent, PRECT frame, uint32_t flags);
  int textrows() const;        // rows of the text area of the box
  int textcols() const;        // columns of the text area of the box
  uint32_t paneid() const;     // platform id of the text pane (0 before creation)
  static CTextScreenWnd* fromplatform(uint32_t id);   // by frame or pane id; null when dead
  uint32_t frameid() const { return m_hwnd; }
  void growframe(int dw, int dh);   // the framework window grows by (dw, dh) pixels

  // Window messages, layout and zoom (console/winmsg.cpp).
  void CreatePanes();               // the menu bar pane, once the framework window exists
  void LayoutPanes();               // menu bar pane and text pane inside the client area
  void FontCommand();
  void StartMove();
  void StartSize();
  void ToggleZoom();
  void OnSysCommand(int code);
  void OnFrameSize(int width, int height);
  void OnMove(int x, int y);
  void OnMouseActivate(bool right);   // a click on the window while it is not current
  void OnActivate(bool active);        // the program's top-level window gained or lost the focus
  bool OnQueryEndSession();            // the session ends: true when the program agrees to end
  void OnImeReport(int code, int data);
  virtual void sized() {}           // the pane's view rectangle changed
  // A left click on the window that the window takes for itself: true when taken (the key
  // reader then sees no mouse event).
  virtual bool OnLButtonDown() { return false; }

  // Screen items bound to the window's table (console/screenitem.cpp, screenedit.cpp,
  // screenquery.cpp). Items are rows of columns (console/screenitem.h).
  void LoadItems(CTYPE& itemtext);
  void CreateItemControls();
  int32_t FindItemSlot(const char* name, const void* value, char type);
  void BindItemVariable(int item);
  void ClearItemSlots();
  void LoadItemValues();
  CTYPE BuildItemKey(int tag);
  bool WriteItemFields(const char* key, int32_t copyrecord);
  bool CheckDuplicateKey(int32_t record, uint8_t kind);
  // One record on (dir 1) or back (-1) in the current area: over the window's key groups when
  // it has them.
  void StepRecord(int dir);
  void StoreItemValues();
  bool CheckNoRecord(uint8_t kind);
  bool ClaimRecord();
  void ReleaseRecord();
  void ApplyWindowFilter(bool keep);
  void RefreshChildren();
  void BuildButtonBar(bool on);
  void ShowItems(bool refresh);
  bool EditItem(int item, uint8_t& editable, uint8_t& code, bool goon, bool scroll);
  void SkipNextRecord();
  void SkipPrevRecord();
  void ItemMouseUp(int item);
  bool ReadScreen(bool range, int first, int last);
  bool AddRecordCmd(uint8_t kind, uint8_t option);
  bool ChangeRecordCmd();
  bool DeleteRecordCmd(bool ask);
  bool QueryByForm(int8_t order);
  virtual void scrolled(int) {}     // the whole view scrolled up by n rows

  // Window kind: 0 until the framework window exists, 1 text view, 2 browse.
  uint8_t m_mode = 0;
  CTextScreenWnd* m_above = nullptr;
  CTextScreenWnd* m_below = nullptr;
  int32_t m_viewTop = 0, m_viewLeft = 0, m_viewBottom = 0, m_viewRight = 0;
  // Window style: 0 to 4 framed (caption and frame), 5 without a frame, STYLE_INNER (6) a window
  // inside the pane of the window below it (no frame, no zoom, no system menu of its own).
  static constexpr uint8_t STYLE_INNER = 6;
  uint8_t m_style = 0;
  int32_t m_hasCaret = 0;
  int32_t m_caretCells = 1;   // cells the caret spans: two over a two-byte character
  int32_t m_cursorRow = 0, m_cursorCol = 0;
  int32_t m_cellWidth = 8, m_cellHeight = 17;
  LOGFONT m_logFont;
  LOGFONT m_font;              // the font object made from m_logFont
  CTextPaneWnd* m_pane = nullptr;
  int32_t m_top = 0, m_left = 0, m_bottom = 0, m_right = 0;
  int32_t m_textBottom = 0;
  int32_t m_restoreTop = 0, m_restoreLeft = 0, m_restoreBottom = 0, m_restoreRight = 0;
  int32_t m_posX = 0, m_posY = 0;
  int32_t m_pixWidth = 0, m_pixHeight = 0;
  uint8_t m_placeKnown = 0;
  enum : uint8_t { ZOOM_NORMAL = 0, ZOOM_MAXIMIZED = 1, ZOOM_MINIMIZED = 2 };
  uint8_t m_zoom = ZOOM_NORMAL;
  uint8_t m_browseSetting = 0;
  uint8_t m_buttonStyle = 0;
  uint8_t m_menuKind = 0;
  uint8_t m_menuLines = 0;
  CTYPE m_caption;
  CTYPE m_titleExpr;
  uint8_t m_headRows = 0;
  uint8_t m_keyMode = 0, m_appended = 0;
  uint8_t m_browseRedraw = 0;
  ARRAY m_keyLists;
  CTYPE m_baseFilter;
  uint8_t m_areaMode = '0';
  CTYPE m_paintFilter;
  CTYPE m_browseTexts[2];
  uint8_t m_browseRefill[2] = {0, 1};
  int8_t m_painting = 0;
  USERMENU* m_userMenu = nullptr;
  uint8_t m_hScroll = 0, m_vScroll = 0;
  uint8_t m_scrollKeys = 0;
  uint8_t m_buttonMenuOn = 0;
  USERMENU* m_savedUserMenu = nullptr;
  uint8_t m_savedMenuLines = 0;    // the window's own menu while the OK/CANCEL/HELP bar stands
  int32_t m_savedMenuAtTop = 2;
  int32_t m_barGrown = 0;          // pixels the window grew for the bar
  CTYPE m_alias;
  CTYPE m_scopeExpr;
  ARRAY m_details;
  uint8_t m_relationCode = 0;   // 1: a window of table rows, whose relations are followed when it is left
  int32_t m_recCount = 0, m_openRecno = 0, m_savedRecno = -1;
  int32_t m_entryRecno = 0;    // the record of entry of a running ADD, SCRCOPY or CHANGE, else 0
  int32_t m_curItem = -1;
  ARRAY m_items;
  ARRAY m_vars;                // the window's variables: an item "%n" edits element n
  uint8_t m_colorNo = 0;
  uint8_t m_source = 0;
  CTYPE m_helpKey;
  CTYPE m_eraseAction;
  const char* m_itemHelp = nullptr;
  uint8_t m_geometryChanged = 0;
  uint8_t m_fixed = 0;
  int8_t m_batchSave = -1;
  uint8_t m_editState = 0;
  uint8_t m_shadow = 0;
  uint8_t m_hasImageButtons = 0;
  CTYPE m_readValid, m_readValidMsg;
  void* m_media = nullptr;
  uint8_t m_mediaKind = ' ';
  int32_t m_paintEnabled = 1;
  CTYPE m_backPicture;
  PICTUREWND* m_backPictureWnd = nullptr;   // read on first paint (modules own it)
  uint8_t m_backStretch = 0;
  PRECT m_restoreRect;
  int32_t m_restorePaneStyle = 0;
  uint8_t m_stretchBottom = 0, m_stretchRight = 0;
  CButtonBarWnd* m_buttonBar = nullptr;
  CStatusBarWnd* m_statusBar = nullptr;
  CMenuBarWnd* m_menuBar = nullptr;
  CMenuBarWnd* m_savedMenuBar = nullptr;
  int32_t m_menuAtTop = 2;
  int32_t m_pageState = 1;
  int32_t m_scrollEnabled = 1;
  // Settled additions for the callers of the window classes.
  uint8_t m_templateKind = 0;
  CTYPE m_dataFile;
  uint8_t m_keyGroup = 0;
  uint8_t m_textStyle = 0;     // style of the window's text output (putchars)
  uint32_t m_sysMenu = 0;      // the system menu last shown (platform menu)

 protected:
  uint32_t m_hwnd = 0;         // platform id of the framework window
  void flash(bool active);
  // What the subclass shows: its content, and the content size and first shown row and
  // column that the scroll bars follow.
  virtual void DrawContent() {}
  virtual int contentwidth() const { return 0; }
  virtual int contentheight() const { return 0; }
  virtual int firstrow() const { return 0; }
  virtual int firstcol() const { return 0; }
};

// Refreshes, runs and menus reach code of later parts through these hooks (null: nothing).
struct WINHOOKS {
  USERMENU* (*buildmenu)(const char* text, bool firstflag, uint8_t rows) = nullptr;
  int (*readscreen)(CTextScreenWnd* w, int mode, int first, int last) = nullptr;
  int (*menuloop)(CTextScreenWnd* w) = nullptr;
  int (*runbrowse)(CTextScreenWnd* w, int arg) = nullptr;
  void (*showitems)(CTextScreenWnd* w, bool refresh) = nullptr;
  void (*applyfilter)(CTextScreenWnd* w, bool keep) = nullptr;
  void (*deletemenu)(USERMENU* m) = nullptr;
  bool (*control)(const PMSG& m) = nullptr;   // a click on a control window: true when taken
  bool (*button)(const PMSG& m) = nullptr;    // a mouse message on an image button: true when taken
};
extern WINHOOKS winhooks;

// One message taken by the program's poll: paints, sizes, moves and closes are dispatched to
// their live windows (messages for dead ones are dropped); answers true for an input message
// the caller handles (keys, characters, mouse, commands, scroll bars).
bool consoledispatch(const PMSG& m);
// Commands (menus), system commands (frames), clicks on a menu bar pane or on a window that is
// not current: true when the message was taken here.
bool windowmessage(const PMSG& m);
// Runs the pending paints of a window (the framework's "update the window").
void consoleupdate(CTextScreenWnd* w);
// A key read while w is minimized and current restores it instead (posted): true when the
// key went to that.
bool minimizedkey(CTextScreenWnd* w);
