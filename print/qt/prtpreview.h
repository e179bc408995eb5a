// The print preview: a frame with a button bar (zoom in and out, previous and next page,
// printer setup, print, show as text, the page counter "shown / total") over a view that draws
// one page of a print file at a time on the sheet of the chosen printer, through the one
// report-text renderer. Keys: Page Down and Page Up page, "+" and "-" zoom, Esc closes.
#pragma once

#include <string>

#include "print/prtlist.h"
#include "print/prtout.h"

class QWidget;

// Commands of the button bar (the frame's control numbers).
enum : int {
  PRV_ZOOMIN = 1099,
  PRV_ZOOMOUT = 1100,
  PRV_PREVIOUS = 1101,
  PRV_NEXT = 1102,
  PRV_TEXT = 1103,
  PRV_SETUP = 1108,
  PRV_PRINT = 1110,
};

// What the preview shows: the print file and the page settings REPBEGIN kept with it.
struct PRTPREVIEWSET {
  std::string file;
  int eject = 1;            // REP_EJECT when the file was written
  int fflines = 66;         // REP_FF then
  unsigned char ffcode = 12;
  std::string fonttext;     // the report's font text (empty: the Ming face)
  int printer = 0;          // REP_NO: its paper and margins; 0 the default printer
  PRTPAGE page;             // the report's paper, orientation, copies
  std::string title;        // the text window's title for "show as text"
};

struct PRTPREVIEW;

// Opens the preview frame on the file, loaded at page 1 and shown. Null when the printer's
// metrics are missing (no such printer): "印表機資訊錯誤!" has been shown in a message box.
PRTPREVIEW* prtpreviewopen(const PRTPREVIEWSET& s);
// Opens it and waits until it is closed (the frame destroyed); false as prtpreviewopen's null.
bool prtpreviewrun(const PRTPREVIEWSET& s);
// Closes the frame when it is still open, and frees v.
void prtpreviewclose(PRTPREVIEW* v);
// Closes every preview frame (the program is ending): a run waiting on one returns.
void prtpreviewcloseall();
// Reads the print file again from its first page (after it was edited as text).
void prtpreviewreload(PRTPREVIEW* v);
// A button of the bar.
void prtpreviewcommand(PRTPREVIEW* v, int command);
// The frame (tests send it keys and grab it); null once it was closed.
QWidget* prtpreviewwidget(PRTPREVIEW* v);

// What is shown, for tests and the caller.
struct PRTPREVIEWSTATE {
  int page = 0, total = 0;
  double zoom = 1;
  std::string counter;      // "1 / 3"
  bool previous = false, next = false, zoomin = false, zoomout = false;   // enabled
  int lines = 0;            // lines of the page shown
  int printer = 0;          // the printer whose sheet is shown
  int sheetw = 0, sheeth = 0;   // its sheet in device units
};
PRTPREVIEWSTATE prtpreviewstate(PRTPREVIEW* v);

// The preview as an output device: the print file (report text, 0x1A at the end) it shows;
// closing it makes every open preview of that file read it again.
extern const PRTDEVICE prtpreviewdevice;

// The text window the "show as text" button opens the file in (set by the delivery; none:
// the button does nothing), and the setup dialog of the "setup" button (prtqtsetupdialog; a
// test puts a scripted one). The dialog answers true on OK with the settings and the printer
// number chosen.
extern void (*prtpreviewtext)(const char* file, const char* title);
extern bool (*prtpreviewsetup)(PRINTSETUP& setup, int& printer);

// Installs the printers into the print job (print/prtjob.h): the printer list, the queue device
// for direct printing and copies, the print dialog for REP_NO 0, the default printer, the
// preview of REP_DVI 2 (its "show as text" button opens the job's text window), and Esc while
// a printer draws.
void prtqtinstall();
// The same without windows (KST_UI=headless): no queues, printer 1 is the PDF printer, drawn in
// an offscreen Qt application made at the first job; choose stands for the print dialog.
void prtqtheadlessinstall(int (*choose)());
