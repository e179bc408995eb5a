// The viewer's main window: tool bar, setting bar, the page preview, the editor and the status
// bar over the viewer's state.
#pragma once

#include <QMainWindow>

#include "viewer/qt/vqt.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;
class QTimer;
class QToolBar;
class QToolButton;

class VWINDOW : public QMainWindow {
 public:
  VWINDOW(VIEWER& v, std::vector<std::string> printers, int printer);

  VIEWER& v;
  std::vector<std::string> printers;
  int printer;   // index into printers

  QToolBar* toolbar;
  QAction *tbload, *tbsave, *tbsetup, *tbprint, *tbprev, *tbnext, *tbrestore, *tbedit, *tbexit,
      *tbabout;
  QWidget* setupbar;
  QComboBox *printbox, *fontbox, *wratio, *hratio;
  QSpinBox* copies;
  QLineEdit* pagebox;
  QToolButton *pageup, *pagedown;     // the page up-down: next and previous page
  QScrollArea* scroll;
  QWidget* canvas;                    // the scroll box's contents: shadows, frame and the page
  QLabel* image;
  VPAGELAYOUT layout;
  QPlainTextEdit* editor;
  QLabel* panels[6];

  void showpage();                    // draws the current page at the zoom
  void placepage();                   // lays the page, its shadows and frame out in the box
  void pagechanged(int page);         // the page change steps
  void gotyped();                     // Enter in the page or copies box
  void ratioentered(bool height, bool picked);
  void zoom(bool in);
  bool pagekey(int key);              // PgDn, PgUp, Home, End on the page: false for another key
  void editclick();                   // enter or leave edit mode
  bool editing() const;
  void editorescape();
  void save(const std::string& path);
  void load(const std::string& path);
  void restore();
  void printnow(int from, int to);    // the range dialog's answer
  bool rangedialog(int& from, int& to);   // false when cancelled; a backward range is turned
  void setupprinter();
  QDialog* rangeopen = nullptr;       // the range dialog while it is shown
  QSpinBox *rangefrom = nullptr, *rangeto = nullptr;
  bool printing = false, cancelprinting = false;
  void applylanguage();
  void maketoolbar();
  void makesetupbar();
  void makeworkspace();
  void connectactions();
  QImage lastpreview;
  QTimer* paging;                     // finds the rest of the pages of a report read as paged
  void findmore();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};
