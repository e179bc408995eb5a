// Built-ins on the current module window (moving, zooming, paging, choosing columns, copying
// rows and records, viewing a screen as text, the input-history and compiler-message picks) and
// the helpers behind the window built-ins of the language: switching, running, refreshing,
// appending, querying and deleting in module windows, editing a record with a screen, and the
// file and data-dictionary pick lists.
#pragma once
#include <cstdint>
#include <string>

class CBrowseWnd;
class CTextScreenWnd;

struct MODWINSTATE {
  int gotoline = -1;            // CMPMSG: the line the text window goes to, -1 none
  int32_t cmprow = -1;          // CMPMSG: the row picked last time
  std::string cmplist;          // CMPMSG: the message list it was picked from
  int32_t dictrecord = 0;       // DICT: the record shown last time
  int32_t lastchosen = -1;      // modulewinselect: index of the window chosen last
  int32_t helprecord = 0;       // HLP: the SYSHLP.DBF record shown last
  int helplevels = 0;           // HLP: help pages open, one per jump followed
};
extern MODWINSTATE modwin;

// The quick windows' share (null: none): closes the quick windows of a work area; false when
// the area has none.
struct MODWINHOOKS {
  bool (*quickclose)(int area) = nullptr;
};
extern MODWINHOOKS modwinhooks;

// CMPMSG: the last compile's messages (TAB.CMPMSG), each with the row or line it faults; the one
// picked gives modwin.gotoline (-1 after Esc). Nothing when there are none.
void compilemessages();

// Chooses columns of a browse with the keyboard. mode 0 frozen columns, 1 marked columns
// (SIGN4 of the browse module's record, written back at the end), 2 one column picked.
// column >= 0: that column is taken once as if Enter were pressed there. The chosen column
// (mode 2) or -1.
int choosecolumn(CBrowseWnd& w, int column, int mode);

// The open module window of a key ("TAB.X", "SCR.X") or a name (a browse, else a screen); null
// when none is open. The key a window stands under in the open-module lists, searched from the
// last entry to the first; "" when it is not there.
CTextScreenWnd* modulewindow(const char* name);
std::string modulewindowkey(const CTextScreenWnd* w);

// Makes the module's window current (key: "TAB.X", "SCR.X" or a name); not open: message 83.
// Without a key, while close requests are pending: the next open module window after the one
// chosen last, other than the current, becomes the window to switch to.
void modulewinselect(const char* key);
// The next open module window (SCR. or TAB.) after the one chosen last, starting over at the
// variable pool's mark, other than the current; it becomes the one chosen last. Null when none.
CTextScreenWnd* modulewinnext();
// Runs the module's window (or the current one) as the current window; its result.
int menutorun(const char* key, int arg);
// Runs the current window again and again, following the user's switches between windows.
// While an escape window (SETESC) stands, a window the user closes is closed (its work area's
// quick windows when it has them) and the next window runs.
void messagetorun(int arg);
// Refreshes the module's window (or the current one) for its current record.
void modulewinrefresh(const char* key, int mode);
bool windowappend(int mode, bool cont);
// Query by form on the current window; tag -2 first asks on the whole screen.
bool windowinquiry(int tag);
bool windowdelete(bool confirm);
// Edits the current record with the screen module: mode 0 shows it, 1 reads it, 2 appends one
// record, 3 or more appends while the appends succeed. True when a record was stored; opened
// out (when given): whether the screen opened.
bool screenedit(const char* name, int mode, bool* opened = nullptr);
// The file pick list of a mask ("C:\DATA\*.DBF" ...): the directory part and the name picked,
// empty after Esc or when nothing matches (warning 24).
std::string dirpick(const char* mask);
// The field-entry history's pick list (browse module GETHIST): the line picked, trailing
// blanks cut; empty after Esc.
std::string histpick();
// The data-dictionary pick list (table DICT, browse module DICT): the DESCRIP of the entry.
std::string dictpick(bool readonly, const char* key);

// The help of a key ("ALLHLP": the list of all help pages, picked from TAB.HLPLIST): its page
// in the screen SCR.HLPGEN, viewed, or edited while HLP_EDIT is on and saved into REMARK1 with
// its compiled links in OBJ1. Help texts come from SYSHLP.DBF when it is open in area 52, else
// from the catalogue's "HLP." records. Enter on a jump word of a page shows that word's help;
// leaving it shows the page again, Ctrl-W there leaves every page.
void helplist(const char* key);
// The current window's help expression, else the help of its help key (NAME1), else ALLHLP.
void windowhelp();

// The user points at an item of the current screen (Enter on it; Esc: none) or chooses a column
// of the current browse: the item's field or expression text, the column's field; "" for none.
std::string pickitemtext();

// Binds the module-window built-ins to their keyword rows.
void modwinInstall();
