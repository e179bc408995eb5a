// The viewer's Qt side: the printer list, painting a page's drawing operations on a QPainter in
// twips, the picture files of picture fields, print jobs, and the program with its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "viewer/viewer.h"

class QPainter;
class QPagedPaintDevice;

// The printers of print/qt's list (Big5 names): the system's queues in their order, then the PDF
// printer, which writes each job to a PDF file (KSTTMP, else TMPDIR, else /tmp).
// KST_NOPDFPRINTER=1 leaves the PDF printer out (a machine with no printer at all).
std::vector<std::string> vqtprinters();
int vqtdefaultprinter(const std::vector<std::string>& printers);   // -1 when there is none

// The page of a printer (size in device pixels and its resolution) into the viewer's state.
void vqtpagesize(VIEWER& v, const std::string& printer);

// Paints the operations on p, whose coordinates are device pixels at dpi (twips scaled by
// dpi / 1440). Faces come from the viewer's state; scale is the pass's spacing factor (pictures
// at their own size take 15 twips a pixel times it).
void vqtpaint(QPainter& p, double dpi, const std::vector<VDRAWOP>& ops, const VIEWER& v,
              double scale = 1);

// The preview of the current page at the viewer's zoom: width round(zoom × 1410) pixels, the
// printed page's proportions.
QImage vqtpreview(VIEWER& v);

// The pagination window, v.progress of the program: shown while the viewer paginates, with its
// caption, "報表分頁中....", "頁數:" and the pages found so far, and a bar over the lines; made
// when pagination starts and gone when it ends. vqtshowprocess answers it while it is shown.
void vqtpaginating(int line, int total, int pages, bool pagefound);
QWidget* vqtshowprocess();

// Prints pages from to to (1-based, inclusive) in copies jobs on the printer; each page drawn
// is preceded by a call of progress (pages printed so far), which answers false to stop. Answers the pages
// printed, or -1 when a job could not start. The PDF printer's files are appended to pdfs.
int vqtprint(VIEWER& v, const std::string& printer, int from, int to, int copies,
             const std::function<bool(int)>& progress, std::vector<std::string>* pdfs = nullptr);

// Keeps the face in use in the user's configuration ($XDG_CONFIG_HOME/Corvale/TOL-VEN.ini, key
// 字型); nothing reads it back. Called as the program ends.
void vqtkeepfont(const VIEWER& v);

// The program: tol-ven's main.
int tolvenmain(int argc, char** argv);
