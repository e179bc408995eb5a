// A screen with a picture item and a sound item on Qt (offscreen): the JPEG named by a variable
// fills the item's cells, the sound player shows its length; the screen is saved as a PNG for a
// person to look at. A video item gets a video widget over its pane, fed with its clip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "console/app.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/memvar.h"
#include "modules/itemctl.h"
#include "modules/qt/qtmedia.h"
#include "platform/qt/pqt.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/modules/mediafake.h"
#include "tests/modules/qt/qtpixels.h"
#include "tests/support/testsupport.h"

// The media backend's threads leave dynamic thread-local blocks whose walk crashes the leak
// checker: thread-local scanning is off here, and what the backend keeps to the end is suppressed.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0:suppressions=" KST_MEDIASUPP;
}

// The sound server's client library keeps its context until the process ends; Qt's video
// window at times keeps its backing store when it goes before it was painted. Whole allocation
// stacks, so that the second is told by its caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\nleak:QVideoWindow::event\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// One Qt application for the whole process: the media backend keeps its own state from the
// first application on, which a second one would find gone.
class QTAPP : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "modules_picscreen_test";
    static char* argv[] = {name, nullptr};
    pqtstart(argc, argv);
  }
  void TearDown() override { pqtstop(); }
};
const auto* qtapp = ::testing::AddGlobalTestEnvironment(new QTAPP);

// The program's main window and a form over it, whose page and items a test gives.
class PicScreen : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;
  CTextViewWnd* form = nullptr;
  void SetUp() override {
    consolereset();
    modulereset();
    screeninstall();
    itemctlinstall(nullptr);
    app.basepath = dir.path + "/";
  }
  void TearDown() override {
    delete form;
    delete main;
    itemctlhooks = ITEMCTLHOOKS();
    moduleclose();
    consolereset();
  }
  void open(const char* title, const char* text, const char* itemlist) {
    main = new CTextViewWnd;
    main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "KESTRA", 0, 0, 0, 0, nullptr);
    CTYPE none("");
    main->CreateTextView(none, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
    form = new CTextViewWnd;
    form->OpenWindow(2, 4, 18, 60, 1, 0, "", 0, 0, 0, title, 0, 0, 0, 0, nullptr);
    CTYPE page(text);
    CTYPE items(itemlist);
    form->CreateTextView(page, 1, &items, 512, 1, nullptr, 0, nullptr, 0);
    pumpall();
    form->ShowItems(false);
    for (int i = 0; i < 5; i++) pui().processevents();
  }
};

TEST_F(PicScreen, APictureAndASoundItemOnAScreen) {
  writebytes(dir.file("PHOTO.JPG"), readbytes(std::string(KST_PICS) + "/j24.jpg"));
  writebytes(dir.file("SONG.WAV"), wav(800, 1, 1, 125));
  memvarset(memvarcount(), "PHOTO", "PHOTO.JPG", 'C');
  memvarset(memvarcount(), "SONG", "SONG.WAV", 'C');
  open("PICTURES", "\r\n Photo\r\n\r\n\r\n\r\n\r\n\r\n Sound",
       "3\t2\t10\t16\tPHOTO\t\"@P5,16,2,0\"\n3\t8\t10\t30\tSONG\t\"@W3\"\n");
  ITEMCONTROL* photo = itemcontrol(form, 0);
  ITEMCONTROL* song = itemcontrol(form, 1);
  ASSERT_NE(photo, nullptr);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(photo->ok);
  PRECT c = pui().winclient(photo->pic.window);
  EXPECT_EQ(c.width(), 16 * form->m_cellWidth);
  EXPECT_EQ(c.height(), 5 * form->m_cellHeight);
  EXPECT_TRUE(near(pqtpanepixel(photo->pic.window, 0, 0), refpixel("j24.rgb", 23, 0, 0), 2));   // stretched over the cells
  EXPECT_TRUE(near(pqtpanepixel(photo->pic.window, c.width() - 1, c.height() - 1), refpixel("j24.rgb", 23, 22, 16), 2));
  EXPECT_EQ(wavetimetext(song->wave), "00:00 / 02:05");
  EXPECT_EQ(pqtpanepixel(song->window, 1, 1), 0xC0C0C0u);   // the player's light grey
  mkdir(KST_ARTIFACTS, 0755);
  EXPECT_TRUE(pqtsavepng(main->frameid(), KST_ARTIFACTS "/modules_picture_screen.png"));
}

TEST_F(PicScreen, AVideoItemShowsItsClipInAVideoWidget) {
  itemctlvideo([](uint32_t pane) { return qtmedianew(pane); });
  writebytes(dir.file("CLIP.AVI"), avi(32, 24, 5, 220, 20, 30));
  memvarset(memvarcount(), "CLIP", "CLIP.AVI", 'C');
  open("VIDEO", "\r\n Clip", "3\t1\t10\t20\tCLIP\t\"@V6\"\n");
  ITEMCONTROL* clip = itemcontrol(form, 0);
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->ok);
  ASSERT_NE(clip->videomedia, nullptr);
  QPointer<QWidget> video = qtmediavideo(*clip->videomedia);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->parentWidget(), pqtwidget(clip->window));
  EXPECT_TRUE(video->isVisible());
  EXPECT_EQ(video->geometry(), pqtclient(clip->window));
  EXPECT_EQ(video->width(), 20 * form->m_cellWidth - 2 * PFRAME);   // the cells less the border
  EXPECT_EQ(video->height(), 6 * form->m_cellHeight - 2 * PFRAME);
  delete form;   // the video goes with its window
  form = nullptr;
  EXPECT_TRUE(video.isNull());
}

// Sent again and again into one window, a video plays to its end each time: the wait of WPLAY
// ends for the sixth clip as for the first.
TEST_F(PicScreen, AVideoSentAgainPlaysToItsEndEachTime) {
  itemctlvideo([](uint32_t pane) { return qtmedianew(pane); });
  writebytes(dir.file("CLIP.AVI"), avi(32, 24, 5, 220, 20, 30));
  open("VIDEO", "", "");
  for (int round = 1; round <= 6; round++) {
    ASSERT_EQ(windowmediasend(form, "CLIP.AVI", 'V', 0), 'V') << round;
    ASSERT_TRUE(windowmediaplay(form)) << round;
    QElapsedTimer t;
    t.start();
    while (windowmediaplaying(form) && t.elapsed() < 10000) {   // as WPLAY waits
      getkey(-1);
      pui().waitms(20);
    }
    EXPECT_FALSE(windowmediaplaying(form)) << "round " << round << " still plays";
  }
}

}  // namespace
