// Menus and window frames on Qt (offscreen): the 1,2,2,1 menu as a menu bar pane and as the main
// window's pull-down menu runs the chosen actions from clicks and keys posted as Qt events, and
// a child frame's caption buttons maximize, restore and close through the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/menubar.h"
#include "console/textview.h"
#include "console/usermenu.h"
#include "console/winstate.h"
#include "lang/intp.h"
#include "lang/keyword.h"
#include "platform/qt/pqt.h"
#include "tests/console/screenprog.h"
#include "tests/console/menus/menuprog.h"

namespace {

void click(QWidget* w, QPoint at) {
  QPointF p(at), g(w->mapToGlobal(at));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}
void key(QWidget* w, int k, const QString& text = QString()) {
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, text));
}
QAction* actionnamed(const QList<QAction*>& list, const char* text) {
  for (QAction* a : list)
    if (a->text() == QString::fromUtf8(text)) return a;
  return nullptr;
}
QPoint centre(const PRECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class QtMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "console_qtmenu_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  static void TearDownTestSuite() { pqtstop(); }
  void SetUp() override { main = menuprogstart(); }
  void TearDown() override {
    delete box;
    delete main;
    consolereset();
  }
  CTextViewWnd* open(int kind, int rows) { return box = menubox(MENU1221, kind, rows, 2); }
  CTextViewWnd* main = nullptr;
  CTextViewWnd* box = nullptr;
};

TEST_F(QtMenu, PaneRunsActionsFromClicksAndKeys) {
  open(2, 1);
  CMenuBarWnd* bar = box->m_menuBar;
  ASSERT_NE(bar, nullptr);
  QWidget* barw = pqtwidget(bar->id());
  QWidget* pane = pqtwidget(box->paneid());
  ASSERT_TRUE(barw && pane);
  click(barw, centre(bar->button(1).rect));   // Quit
  click(barw, centre(bar->button(0).rect));   // File: its popup opens
  // Inside the loop: Save from the popup, then Right and Enter (Quit), then Esc.
  QTimer::singleShot(200, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QAction* save = actionnamed(popup->actions(), "Save");
    ASSERT_NE(save, nullptr);
    save->trigger();
    popup->close();
    key(pane, Qt::Key_Right);
    key(pane, Qt::Key_Return);
    key(pane, Qt::Key_Escape);
  });
  EXPECT_EQ(box->RunWindow(0), 0);
  EXPECT_EQ(chosen, (std::vector<int>{4, 3, 4}));
}

TEST_F(QtMenu, PullDownRunsActionsFromTheMenuBarAndHotKeys) {
  open(1, 0);
  EXPECT_EQ(box->m_menuBar, nullptr);
  QWidget* frame = pqtwidget(main->frameid());
  QMenuBar* mb = frame->findChild<QMenuBar*>();
  ASSERT_NE(mb, nullptr);
  QAction* file = actionnamed(mb->actions(), "File");
  ASSERT_TRUE(file && file->menu());
  QWidget* pane = pqtwidget(box->paneid());
  QTimer::singleShot(100, [&] {
    actionnamed(file->menu()->actions(), "Open")->trigger();
    key(pane, Qt::Key_Q, "q");
    QTimer::singleShot(100, [&] {
      actionnamed(file->menu()->actions(), "Save")->trigger();
      key(pane, Qt::Key_Escape);
    });
  });
  EXPECT_EQ(box->RunWindow(0), 0);
  EXPECT_EQ(chosen, (std::vector<int>{2, 4, 3}));
  // The main window's pane lies below the menu bar.
  EXPECT_GT(pqtwidget(main->paneid())->geometry().top(), mb->geometry().bottom());
}

TEST_F(QtMenu, CaptionButtonsMaximizeRestoreAndClose) {
  open(2, 1);
  QWidget* frame = pqtwidget(box->frameid());
  PRECT before = pui().winrect(box->frameid());
  int w = frame->width();
  // Caption buttons from the right: close, maximize, minimize (each 16 wide, 2 apart).
  QPoint maxbutton(w - PFRAME - 2 - 18 - 8, PFRAME + 8), closebutton(w - PFRAME - 2 - 8, PFRAME + 8);
  click(frame, maxbutton);
  PMSG m;
  for (int i = 0; i < 20; i++)
    while (pmsgpoll(m, 5)) consoledispatch(m);
  EXPECT_EQ(box->m_zoom, 1);
  EXPECT_EQ(pui().winrect(box->frameid()), pui().winclient(main->paneid()));
  click(frame, QPoint(frame->width() - PFRAME - 2 - 18 - 8, PFRAME + 8));   // now restore
  for (int i = 0; i < 20; i++)
    while (pmsgpoll(m, 5)) consoledispatch(m);
  EXPECT_EQ(box->m_zoom, 0);
  EXPECT_EQ(pui().winrect(box->frameid()), before);
  click(frame, closebutton);
  EXPECT_EQ(box->RunWindow(0), 0);   // the close queued Esc for the menu loop
  EXPECT_EQ(win.closerequests, 1);
}

}  // namespace

namespace {

// Move and Size from the system menu follow the keys: arrows by 8 pixels, Enter keeps, Esc
// goes back.
TEST_F(QtMenu, KeysMoveAndSizeAFrameAfterTheSystemMenu) {
  open(2, 1);
  QWidget* frame = pqtwidget(box->frameid());
  QRect start = frame->geometry();
  PMSG m;
  auto pump = [&] {
    for (int i = 0; i < 20; i++)
      while (pmsgpoll(m, 5)) consoledispatch(m);
  };
  box->OnSysCommand(PSC_MOVE);
  for (int k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}) key(frame, k);
  pump();
  EXPECT_EQ(frame->geometry(), start.translated(16, 8));
  EXPECT_EQ(box->m_posX, pui().winrect(box->frameid()).left);
  box->OnSysCommand(PSC_SIZE);
  for (int k : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Escape}) key(frame, k);
  pump();
  EXPECT_EQ(frame->geometry(), start.translated(16, 8));
  key(frame, Qt::Key_Escape);   // tracking is over: the key reaches the program
  int k = 0;
  for (int i = 0; i < 200 && !k; i++) k = getkey(-1);
  EXPECT_EQ(k, 27);
}

}  // namespace
