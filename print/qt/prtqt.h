// Report text on Qt: the painter target of the renderer (print/reprender.h), the printers (the
// system's queues through Qt's print support and CUPS, and the PDF printer that writes each job
// to a PDF file), and the output devices over them. The preview and the report viewer draw
// their pages through prtqtrenderpage; nothing else lays report text out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "print/prtlist.h"
#include "print/prtout.h"
#include "print/reprender.h"

class QPainter;
class QPageLayout;
class QPrinter;

// The device's scale: a base cell of a tenth of an inch by a sixth of an inch (10 characters
// and 6 lines per inch), whatever the face: the physical size of a report does not change
// between machines. Printers and the PDF printer run at PRTQT_DPI device units per inch.
constexpr int PRTQT_DPI = 600;
inline int prtqtcellw(int dpi) { return dpi / 10; }
inline int prtqtlineh(int dpi) { return dpi / 6; }

// The painter target: the painter's coordinates are device units at dpi (a caller that shows a
// page smaller or larger scales the painter). The font text is the report's (empty: the Ming
// face).
struct PRTQTPAINT;
struct PRTQTCANVAS {
  PRTQTPAINT* impl = nullptr;
  REPRENDER r;
};
void prtqtcanvasopen(PRTQTCANVAS& c, QPainter* p, int dpi, const char* fonttext);
void prtqtcanvasclose(PRTQTCANVAS& c);
// The painter to draw on from now on (a new page of a printer, null while there is none).
void prtqtcanvaspainter(PRTQTCANVAS& c, QPainter* p);
// Interlaced GIF pictures are drawn too (the report viewer's reader; the main program's refuses
// them).
void prtqtcanvasinterlaced(PRTQTCANVAS& c);
// Called on every page-end byte.
void prtqtcanvasonpage(PRTQTCANVAS& c, void (*pageend)(void* ctx), void* ctx);
// Called before anything is drawn (a printer opens its page lazily there).
void prtqtcanvasondraw(PRTQTCANVAS& c, void (*beforedraw)(void* ctx), void* ctx);

// Renders one page of report text (its lines, as reppages splits a print file) on a painter
// whose coordinates are device units at dpi, from position 0, 0, in a fresh text state.
void prtqtrenderpage(QPainter& p, const std::vector<std::string>& lines, int dpi = PRTQT_DPI,
                     const char* fonttext = nullptr, unsigned char ffcode = 12);

// ---- Printers ------------------------------------------------------------------------------

// The system's queues in Qt's order and the default queue's name.
std::vector<std::string> prtqtqueues();
std::string prtqtdefaultqueue();
// Fills the printer list at its first use: the queues, then the PDF printer.
void prtqtlistinit();
// The sheet of a printer's settings: paper, orientation, and a tenth of an inch of margin
// (where a printer cannot draw) round the printable area.
QPageLayout prtqtlayout(const PRINTSETUP& s);

// The print setup dialog (setup only: no page range, no selection), starting from setup on
// printer number printer (1-based): true on OK, with the settings and the number of the printer
// chosen (unchanged when the chosen one is not in the list). The PDF printer shows as printing
// to the file of its next job; a file the user names there is the one that job writes.
bool prtqtsetupdialog(PRINTSETUP& setup, int& printer);

// The family (UTF-8) a face (Big5) is drawn with on the printers and the preview: the face's own
// when installed, else the first installed Chinese face.
std::string prtqtfacefamily(const std::string& face);

// Where the PDF printer writes a job without a file name of its own: this directory (empty:
// KSTTMP, then TMPDIR, then /tmp).
void prtqtpdfdir(const std::string& dir);
// The file the PDF printer's next job goes to (the one the dialog named, else a new one).
std::string prtqtpdfname();
// The file the PDF printer's next job is offered, and the one a question named for it.
std::string prtqtpdfoffer();
void prtqtpdfchoose(const std::string& file);
// Told the file of each job the PDF printer device wrote, when the job closed (null: nobody).
extern void (*prtqtpdfdone)(const std::string& file);
// The printer of a job: the PDF printer writing file, or the queue (null when it is gone), at
// PRTQT_DPI with the settings' paper, orientation, margins and copies. The report viewer's jobs
// draw on these.
std::unique_ptr<QPrinter> prtqtnewprinter(bool pdf, const std::string& queue, const std::string& file,
                                          const PRINTSETUP& s, const std::string& docname);

// The output devices. prtqueuedevice opens the queue of the printer list entry named by open's
// name (the PDF printer's entry writes a PDF); prtpdfdevice writes the PDF file open names (an
// empty name: a new file in the PDF directory). Each draws the report text it is written as a
// printer draws it; a page-end byte starts a new sheet within the job; REP_VCNT's job end ends
// the queue's job (the PDF printer goes on with a new page in the same file); closing ends the
// job. After close, PRTDEST.name is the PDF file written (the PDF printer).
extern const PRTDEVICE prtqueuedevice;
extern const PRTDEVICE prtpdfdevice;
// The settings the next printer job takes.
void prtqtjobset(const PRTJOBSET& s);

// Asked before each line a printer draws: true when Esc was pressed and may stop printing (the
// caller reads its key source and knows whether Esc may). The line and every later one are
// dropped (write answers ECANCELED); what was drawn before is printed when the job ends. A job
// closed with PRTDEST.err ECANCELED (a report or listing stopped) is given up: nothing more is
// drawn, and the PDF printer writes no file.
extern bool (*prtescape)();

