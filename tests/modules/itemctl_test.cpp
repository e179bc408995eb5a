// Picture, video and wave items of a screen over a table: the picture window shows a BMP from a
// binary field and a JPEG file, the sound player its length and position, a missing file an
// empty frame; controls follow the record, hide with their item and go with the window.
#include "modules/itemctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/app.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/textview.h"
#include "console/winstate.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "lang/memvar.h"
#include "modules/modwin.h"
#include "modules/picread.h"
#include "platform/pclock.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"
#include "table/dbfnav.h"
#include "tests/console/getkeys.h"
#include "tests/console/screenprog.h"
#include "tests/lang/langtest.h"
#include "tests/modules/mediafake.h"
#include "tests/modules/picstable.h"
#include "tests/support/testsupport.h"
#include "tests/table/tablefixture.h"

namespace {

FAKEMEDIA fake;

class ItemControls : public TableTest {
 protected:
  CTextViewWnd* main = nullptr;
  CTextViewWnd* form = nullptr;

  void SetUp() override {
    TableTest::SetUp();
    consolereset();
    modulereset();
    consoleinit();
    screeninstall();
    itemctlinstall([]() -> MEDIABACKEND* { return &fake; });
    fake = FAKEMEDIA();
    app.basepath = dir.path + "/";
    main = mainopen();
    // PICS.DBF: record 1 holds a BMP in its binary field, record 2 a GIF (no BMP image).
    writebytes(dir.file("B8.BMP"), readbytes(std::string(KST_PICS) + "/b8.bmp"));
    writebytes(dir.file("J24.JPG"), readbytes(std::string(KST_PICS) + "/j24.jpg"));
    writebytes(dir.file("G.GIF"), readbytes(std::string(KST_PICS) + "/g16.gif"));
    writebytes(dir.file("SONG.WAV"), wav(800, 1, 1, 125));
    picstable(dir, dir.file("B8.BMP"), dir.file("G.GIF"));
  }
  void TearDown() override {
    delete form;
    delete main;
    itemctlhooks = ITEMCTLHOOKS();
    arealistreset();
    moduleclose();
    consolereset();
    TableTest::TearDown();
  }
  // Items 0 to 3: the field's picture, a JPEG file, a sound and a video named by variables.
  void open(const char* jpg, const char* song, const char* video) {
    memvarset(memvarcount(), "JPG", jpg, 'C');
    memvarset(memvarcount(), "SONG", song, 'C');
    memvarset(memvarcount(), "CLIP", video, 'C');
    std::string items =
        "0\t2\t2\t12\tBMP\t\"@P4,12,2,0\"\n"
        "3\t2\t20\t12\tJPG\t\"@P4,12,1,0\"\n"
        "3\t7\t2\t24\tSONG\t\"@W2\"\n"
        "3\t10\t2\t12\tCLIP\t\"@V3\"\n";
    form = new CTextViewWnd;
    form->OpenWindow(1, 1, 20, 60, 1, 0, "", 0, 0, 0, "PICS", 0, 0, 0, 0, nullptr);
    CTYPE text(""), it(items.c_str());
    form->CreateTextView(text, 1, &it, 512, 1, "PICS", 1, nullptr, 0);
    pumpall();
  }
  ITEMCONTROL& control(int item) {
    ITEMCONTROL* c = itemcontrol(form, item);
    EXPECT_NE(c, nullptr) << "item " << item;
    static ITEMCONTROL none;
    return c ? *c : none;
  }
  // Delivers the scripted input.
  void play() {
    while (hlscriptsize()) {
      pui().processevents();
      pumpall();
    }
  }
  std::string row(int r) { return hlscreentext(form->paneid()).at(size_t(r)); }
};

// An item whose list calls HLP keeps that call as its help while it is edited: the help command
// runs it in place of the window's help, set aside meanwhile so that a help calling HLP()
// itself reaches the window's help instead of itself again.
std::vector<std::string> helpcalls;
void hlpseen() {
  const char* key;
  if (!argstr(1, key, "")) return;
  helpcalls.push_back(std::string(key) + (win.current && win.current->m_itemHelp ? " kept" : " aside"));
}
void helpnow() {
  windowhelp();
  resultlog(true);
}
TEST_F(ItemControls, AnItemsHelpCallRunsInPlaceOfTheWindowsHelp) {
  int row = keywordfind("HLP");
  ASSERT_GT(row, 0);
  KWHANDLER saved = kwtable.rows[row].handler;
  kwtable.rows[row].handler = hlpseen;
  bindfunc("HELPNOW", 0, 'L', helpnow);
  memvarset(memvarcount(), "V", "abc", 'C');
  std::copy(TESTKEYS, TESTKEYS + 34, syssettings.editkeys);
  form = new CTextViewWnd;
  form->OpenWindow(1, 1, 20, 60, 1, 0, "", 0, 0, 0, "", 0, 0, 0, 0, nullptr);
  std::string items = "3\t2\t2\t10\tV" + std::string(11, '\t') + "HELPNOW()\t\tHLP('KEY')\n";
  CTYPE text(""), it(items.c_str());
  form->CreateTextView(text, 1, &it, 512, 1, nullptr, 0, nullptr, 0);
  hlscriptkey("<ENTER>");
  EXPECT_TRUE(form->ReadScreen(true, 0, 255));
  EXPECT_EQ(helpcalls, std::vector<std::string>{"KEY aside"});
  EXPECT_EQ(form->m_itemHelp, nullptr);   // dropped with the edit
  kwtable.rows[row].handler = saved;
  std::fill(syssettings.editkeys, syssettings.editkeys + 34, 0);
}

TEST_F(ItemControls, PicturesFromAFieldAndAFileOverTheItemsCells) {
  open("J24.JPG", "SONG.WAV", "NOCLIP.AVI");
  form->ShowItems(false);
  ITEMCONTROL& field = control(0);
  ITEMCONTROL& file = control(1);
  EXPECT_TRUE(field.ok);
  EXPECT_TRUE(field.pic.haspicture);
  EXPECT_TRUE(field.pic.stretch);   // mode 2 stretches without a border
  EXPECT_TRUE(file.ok);
  EXPECT_TRUE(file.pic.haspicture);
  EXPECT_EQ(file.pic.filename, dir.path + "/J24.JPG");
  // Each pane lies over its item's cells (4 rows of 12 columns) in the form's text pane.
  int cw = form->m_cellWidth, ch = form->m_cellHeight;
  const HLWINDOW* pane = hlwindow(file.pic.window);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->parent, form->paneid());
  EXPECT_TRUE(pane->visible);
  EXPECT_EQ(pane->rect.left, 19 * cw);
  EXPECT_EQ(pane->rect.top, 1 * ch);
  EXPECT_EQ(pane->rect.width(), 12 * cw);
  EXPECT_EQ(pane->rect.height(), 4 * ch);
  EXPECT_TRUE(pane->flags & PWF_FRAME);   // mode 1: a border
  // The field's picture is the BMP stored in it: its pixels reach the painted area.
  PICTUREWND alone;
  ASSERT_EQ(picloadfile(alone, dir.file("B8.BMP").c_str()), 1);
  alone.stretch = true;
  std::vector<PCOLOR> want, got;
  picrender(alone, 40, 20, want);
  PICTUREWND copy = field.pic;
  copy.stretch = true;
  picrender(copy, 40, 20, got);
  EXPECT_EQ(got, want);
  // The item's cells under a shown control are blank, not a frame.
  EXPECT_EQ(row(1).find_first_not_of(' '), std::string::npos) << row(1);
  // The next record holds a GIF in the field: no BMP image, an empty frame and a hidden pane.
  dbfgoto(arealist.cur, 2);
  form->ShowItems(false);
  EXPECT_FALSE(field.ok);
  EXPECT_FALSE(hlwindow(field.pic.window)->visible);
  EXPECT_EQ(row(1).substr(1, 12), "[          ]");
  // Closing the window destroys its controls.
  uint32_t id = file.pic.window;
  delete form;
  form = nullptr;
  EXPECT_EQ(hlwindow(id), nullptr);
}

TEST_F(ItemControls, TheSoundPlayerShowsItsLengthAndAMissingClipAFrame) {
  open("J24.JPG", "SONG.WAV", "NOCLIP.AVI");
  form->ShowItems(false);
  ITEMCONTROL& song = control(2);
  ASSERT_TRUE(song.ok);
  EXPECT_EQ(song.wave.lengthsec, 125);
  EXPECT_EQ(song.wave.backend, &fake);
  const HLWINDOW* pane = hlwindow(song.window);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->visible);
  EXPECT_EQ(pane->rect.height(), 2 * form->m_cellHeight);
  EXPECT_NE(joinrows(hlscreentext(song.window)).find("00:00 / 02:05"), std::string::npos)
      << joinrows(hlscreentext(song.window));
  // The backend drives it: play, the clock at 63 s, the slider dragged to 100 s, stop.
  waveclick(song.wave);
  fake.at = 63000;
  wavetick(song.wave);
  wavepaint(song);
  EXPECT_NE(joinrows(hlscreentext(song.window)).find("01:03 / 02:05"), std::string::npos);
  wavedrag(song.wave, 100);
  EXPECT_EQ(fake.calls.back(), "play 100000");
  waveclick(song.wave);
  EXPECT_FALSE(song.wave.playing);
  // A missing video answers failure: no pane shown, an empty frame in the item's cells.
  ITEMCONTROL& clip = control(3);
  EXPECT_FALSE(clip.ok);
  EXPECT_TRUE(clip.window == 0 || !hlwindow(clip.window)->visible);
  EXPECT_EQ(row(9).substr(1, 12), "[          ]");
}

TEST_F(ItemControls, AClipOpensOnceAndHiddenItemsHideTheirControls) {
  open("J24.JPG", "NOSONG.WAV", "SONG.WAV");
  form->ShowItems(false);
  ITEMCONTROL& clip = control(3);
  EXPECT_TRUE(clip.ok);   // the backend took the file
  EXPECT_FALSE(control(2).ok);
  form->ShowItems(false);
  int opens = 0;
  for (auto& c : fake.calls) opens += c.rfind("open ", 0) == 0;
  EXPECT_EQ(opens, 1);    // the same name again is not reopened
  EXPECT_TRUE(hlwindow(clip.window)->visible);
  // Scrolled out of the viewport, the item's control is hidden.
  form->m_firstLine = 12;
  form->ShowItems(false);
  EXPECT_FALSE(hlwindow(clip.window)->visible);
}

TEST_F(ItemControls, ThePlayersButtonAndSliderTakeTheMouse) {
  open("J24.JPG", "SONG.WAV", "NOCLIP.AVI");
  form->ShowItems(false);
  ITEMCONTROL& song = control(2);
  ASSERT_TRUE(song.ok);
  PRECT c = pui().winclient(song.window);
  int top = 18 + std::max(0, c.height() - 44) + 2;   // the button row
  hlscriptclick(song.window, 10, top + 10);
  play();
  EXPECT_TRUE(song.wave.playing);
  EXPECT_EQ(fake.calls.back(), "play 0");
  // The thumb dragged to the middle of the track: played again from that second.
  SLIDER& s = song.wave.slider;
  int mid = 25 + (s.left + s.right) / 2, second = sliderposat(s, mid - 25);
  ASSERT_GT(second, 0);
  PMSG m;
  m.window = song.window;
  m.kind = PM_LBUTTONDOWN;
  m.x = 25 + sliderthumbx(s, s.pos);
  m.y = top + s.y;
  hlscriptmsg(m);
  m.kind = PM_MOUSEMOVE;
  m.x = mid;
  hlscriptmsg(m);
  m.kind = PM_LBUTTONUP;
  hlscriptmsg(m);
  play();
  EXPECT_EQ(song.wave.possec, second);
  EXPECT_EQ(fake.calls.back(), "play " + std::to_string(second * 1000));
  EXPECT_FALSE(s.dragging);
  // A move without a drag changes nothing; the button stops.
  m.kind = PM_MOUSEMOVE;
  m.x = 30;
  hlscriptmsg(m);
  hlscriptclick(song.window, 10, top + 10);
  play();
  EXPECT_FALSE(song.wave.playing);
  EXPECT_EQ(song.wave.possec, second);
}

// The player's 200 ms timer shows the playing position and takes the end of the sound; it runs
// only while the sound plays and goes with the window.
TEST_F(ItemControls, ThePlayersTimerFollowsThePositionUntilTheEnd) {
  pfclockfakemonotonic(true);
  open("J24.JPG", "SONG.WAV", "NOCLIP.AVI");
  form->ShowItems(false);
  ITEMCONTROL& song = control(2);
  ASSERT_TRUE(song.ok);
  PRECT c = pui().winclient(song.window);
  int top = 18 + std::max(0, c.height() - 44) + 2;
  // Advances the clock and runs what the poll gives; answers the timer messages among it.
  auto wait = [](int ms) {
    pfclockadvance(ms);
    int timers = 0;
    PMSG m;
    while (pmsgpoll(m, 0)) {
      timers += m.kind == PM_TIMER;
      consoledispatch(m);
    }
    return timers;
  };
  EXPECT_EQ(wait(1000), 0);   // not playing: no timer
  hlscriptclick(song.window, 10, top + 10);
  play();
  ASSERT_TRUE(song.wave.playing);
  fake.at = 63000;
  EXPECT_EQ(wait(199), 0);
  EXPECT_EQ(wait(1), 1);
  EXPECT_EQ(song.wave.possec, 63);
  EXPECT_NE(joinrows(hlscreentext(song.window)).find("01:03 / 02:05"), std::string::npos)
      << joinrows(hlscreentext(song.window));
  fake.at = 64500;
  EXPECT_EQ(wait(1000), 1);   // a late poll finds one message, not five
  EXPECT_EQ(song.wave.possec, 64);
  // Played to the end: back to 0, the button shows play, the timer stops.
  fake.event = 1;
  EXPECT_EQ(wait(200), 1);
  EXPECT_FALSE(song.wave.playing);
  EXPECT_EQ(song.wave.possec, 0);
  EXPECT_NE(joinrows(hlscreentext(song.window)).find("00:00 / 02:05"), std::string::npos);
  EXPECT_EQ(wait(1000), 0);
  // Stopped by the button: no timer either; playing again starts it, closing the window ends it.
  hlscriptclick(song.window, 10, top + 10);
  play();
  hlscriptclick(song.window, 10, top + 10);
  play();
  EXPECT_FALSE(song.wave.playing);
  EXPECT_EQ(wait(1000), 0);
  hlscriptclick(song.window, 10, top + 10);
  play();
  EXPECT_EQ(wait(200), 1);
  delete form;
  form = nullptr;
  EXPECT_EQ(wait(1000), 0);
  pfclockreal();
}

// With a video maker, each video item gets what plays it made for its own pane (the clip is
// drawn there); sounds stay on the shared backend; the maker's backend goes with the window.
std::vector<uint32_t> videopanes;
int videosalive = 0;
struct PANEMEDIA : FAKEMEDIA {
  PANEMEDIA() { videosalive++; }
  ~PANEMEDIA() override { videosalive--; }
};

TEST_F(ItemControls, AVideoPlaysInAPaneOfItsOwn) {
  videopanes.clear();
  itemctlvideo([](uint32_t pane) -> std::unique_ptr<MEDIABACKEND> {
    videopanes.push_back(pane);
    return std::make_unique<PANEMEDIA>();
  });
  open("J24.JPG", "SONG.WAV", "SONG.WAV");   // any file that exists is a clip to the fake
  form->ShowItems(false);
  ITEMCONTROL& clip = control(3);
  EXPECT_TRUE(clip.ok);
  ASSERT_EQ(videopanes.size(), 1u);
  EXPECT_EQ(videopanes[0], clip.window);
  EXPECT_EQ(clip.video.backend, clip.videomedia.get());
  EXPECT_EQ(static_cast<FAKEMEDIA*>(clip.videomedia.get())->calls,
            (std::vector<std::string>{"close", "open SONG.WAV"}));
  EXPECT_EQ(control(2).wave.backend, &fake);
  const HLWINDOW* pane = hlwindow(clip.window);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->parent, form->paneid());
  EXPECT_TRUE(pane->visible);
  EXPECT_EQ(pane->rect.width(), 12 * form->m_cellWidth);
  EXPECT_EQ(pane->rect.height(), 3 * form->m_cellHeight);
  form->ShowItems(false);
  EXPECT_EQ(videopanes.size(), 1u);   // made once
  EXPECT_EQ(videosalive, 1);
  delete form;
  form = nullptr;
  EXPECT_EQ(videosalive, 0);
}

}  // namespace
