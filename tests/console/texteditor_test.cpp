// opentextwindow and the text editor on the headless backend, driven by scripted keys: files
// edited and saved byte for byte, the block written to a file, files past the limits, Esc with
// changes, memo fields read back by python3-dbf, and saves that fail.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "console/editrules.h"
#include "console/getread.h"
#include "console/hotkeys.h"
#include "console/keys.h"
#include "console/screenitem.h"
#include "console/sysinit.h"
#include "console/texteditor.h"
#include "console/winstate.h"
#include "core/fileopen.h"
#include "core/report.h"
#include "lang/errors.h"
#include "lang/listout.h"
#include "lang/sysvar.h"
#include "platform/big5conv.h"
#include "platform/pfile.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "print/prtjob.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "core/mem.h"
#include "table/dbfcreate.h"
#include "tests/console/screenprog.h"
#include "tests/support/testsupport.h"

namespace {

// The editing keys of these sessions, slot by slot.
const char* const KEYNAMES[EDITKEYCOUNT] = {
    "<F2>", "<ESC>", "<ENTER>", "<RIGHT>", "<LEFT>", "<UP>", "<DOWN>", "<INS>", "<DEL>",
    "<BACKSPACE>", "<CTRL-T>", "<HOME>", "<END>", "<CTRL-U>", "<CTRL-RIGHT>", "<CTRL-LEFT>",
    "<TAB>", "<CTRL-N>", "<CTRL-Y>", "<PGUP>", "<PGDN>", "<CTRL-PGUP>", "<CTRL-PGDN>", "<ALT-C>",
    "<F7>", "<F8>", "<F9>", "<F6>", "<ALT-R>", "<ALT-W>", "<ALT-P>", "<F5>", "<ALT-H>", "<ALT-D>"};

// The message table: line n holds message n.
std::string messages() {
  std::map<int, std::string> texts = {{18, "Find: "}, {19, "Replace? "}, {20, "Replace this one (Y/A)? "},
                                      {21, "Read file: "}, {22, "Write file: "}, {23, "Loading "},
                                      {24, "Not found: "}, {37, "Create it? "}, {39, "Leave without saving? "},
                                      {40, "Sure? "}, {43, "Layout of: "}, {44, "Headings too?,Items"}, {46, "Printing..."}, {53, "Rows,Columns,Width: "},
                                      {106, "Text too long: "}};
  std::string t;
  for (int n = 1; n <= 106; n++) t += std::to_string(n) + "\t" + texts[n] + "\n";
  return t;
}

// Keys for the session: names in "<...>", other characters (Big5) typed.
void script(const std::string& keys) {
  for (size_t i = 0; i < keys.size();) {
    if (keys[i] == '<') {
      size_t end = keys.find('>', i);
      hlscriptkey(keys.substr(i, end - i + 1));
      i = end + 1;
    } else if (static_cast<unsigned char>(keys[i]) >= 0x80) {
      hlscripttext(big5toutf8(keys.substr(i, 2)));
      i += 2;
    } else {
      hlscripttext(std::string(1, keys[i]));
      i++;
    }
  }
}

class TextEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    consolereset();
    keysreset();
    cutbufferreset();
    errorreset();
    msgtableload(messages().c_str());
    fileerrorquietset(0);
    for (int i = 0; i < EDITKEYCOUNT; i++) syssettings.editkeys[i] = keynamecode(KEYNAMES[i]);
    sysvar.insswt = 1;
    main = new CTextViewWnd;
    main->OpenWindow(0, 0, 24, 79, 0, 0, "", 0, 0, 0, "MAIN", 0, 0, 0, 0, nullptr);
    CTYPE t("");
    main->CreateTextView(t, 0, nullptr, 512, 0, nullptr, 0, nullptr, 0);
    pumpall();
  }
  void TearDown() override {
    delete main;
    pffaultclear();
    cutbufferreset();
    keysreset();
    errorreset();
    errorhook(nullptr);
    ctypefree(edittextresult);
    consolereset();
    for (int& k : syssettings.editkeys) k = 0;
    edithooks = EDITHOOKS();
    editxref = EDITXREF();
    win.editormode = 0;
    prtjobreset();
  }
  // MODIFY COMMAND on a file: a window of style 1 inside the main window.
  int modify(const std::string& name, int type = 4, int join = 30) {
    return opentextwindow(name.c_str(), 2, 2, 20, 70, type, join, 1, nullptr, "EDIT", 0, 0, 0, 0);
  }
  CTextViewWnd* main = nullptr;
  TempDir dir;
};

TEST_F(TextEditor, InsertWrapCopyMoveReplaceAndSave) {
  std::string file = dir.file("A.TXT");
  writebytes(file, "first line\r\nsecond\tline\nthird\r\nfourth\r\n\x1A" "after the end");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // Typing past the margin (30) wraps "delta" and joins it with the next line.
  script("<END> alpha beta gamma delta");
  // Lines 2 and 3 as a line block, copied to the top, then moved to the end.
  script("<DOWN><HOME><F7><DOWN><F7><CTRL-PGUP><F8><CTRL-PGDN><F9>");
  // Replace every "th" by "TH" from the first match on.
  script("<CTRL-PGUP><F5>th<ENTER>Y<ENTER>TH<ENTER>A");
  script("<F2>");
  EXPECT_EQ(modify(file), EDITSAVE);
  EXPECT_EQ(readbytes(file),
            "first line alpha beta gamma\r\n"
            "delta second        line\r\n"
            "THird\r\n"
            "fourTH\r\n"
            "THird\r\n"
            "fourTH\r\n")
      << "CR LF lines, the TAB saved as blanks, nothing of the text after the 0x1A";
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the saved file keeps its permissions";
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_F(TextEditor, BlockWrittenToAFileWithTheEndByte) {
  std::string file = dir.file("B.TXT"), out = dir.file("OUT.TXT"), all = dir.file("ALL.TXT");
  writebytes(file, "one\r\ntwo\r\nthree\r\n");
  script("<DOWN><F7><DOWN><F7><ALT-W>" + out + "<ENTER>");
  script("<CTRL-U><ALT-W>" + all + "<ENTER><ESC>");
  EXPECT_EQ(modify(file), EDITESC);
  EXPECT_EQ(readbytes(out), "two\r\nthree\r\n\x1A");
  EXPECT_TRUE(cutbuffer.lines.empty()) << "the block went through the cut buffer";
  EXPECT_EQ(readbytes(all), "one\r\ntwo\r\nthree\r\n\x1A") << "without a block: the whole text";
  EXPECT_EQ(readbytes(file), "one\r\ntwo\r\nthree\r\n") << "nothing changed, nothing saved";
}

TEST_F(TextEditor, AFilePastTheLimitsOpensReadOnly) {
  struct CASE {
    const char* what;
    int lines;
    int longest;
    bool cut;
  } cases[] = {
      {"2002 lines are held whole", TEXTVIEWLINES, 10, false},
      {"2003 lines are not", TEXTVIEWLINES + 1, 10, true},
      {"a line over 512 bytes is not", 3, TEXTVIEWWIDTH + 1, true},
  };
  for (const auto& c : cases) {
    std::string file = dir.file("L.TXT");
    std::string bytes;
    for (int i = 0; i < c.lines; i++) bytes += std::string(size_t(i == 1 ? c.longest : 5), 'a' + i % 26) + "\r\n";
    writebytes(file, bytes);
    if (c.cut) pfscriptkeys({' '});   // the warning box of message 106
    script("x<DEL><CTRL-Y><F2>");
    EXPECT_EQ(modify(file, 4, 600), EDITSAVE) << c.what;
    std::string now = readbytes(file);
    if (c.cut) {
      EXPECT_EQ(now, bytes) << c.what << ": never saved cut short";
      EXPECT_EQ(errorstate.box.title, "WARNING") << c.what;
      EXPECT_NE(errorstate.box.text.find("Text too long:"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(now, bytes.substr(7)) << c.what << ": the first line deleted and saved";
    }
    errorstate.box = BOXREC();
  }
}

// Reading stops at the first byte past the lines a window holds: a source that goes on (a pipe
// whose writer waits) is not read to its end.
TEST_F(TextEditor, ReadingStopsPastTheLineLimit) {
  std::string fifo = dir.file("P.TXT");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false}, closed{false};
  std::thread writer([&] {   // lines without end, for ten seconds at most
    // a reader that has stopped closes the pipe: the write fails (EPIPE) instead of a SIGPIPE
    // ending the whole test program
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string bytes;
    for (int i = 0; i < 1000; i++) bytes += "line\r\n";
    for (int i = 0; i < 500 && !done;) {
      if (write(fd, bytes.data(), bytes.size()) >= 0) continue;
      if (errno != EAGAIN) {   // the reader is gone: it stopped before the writer's end
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));   // the pipe is full
      i++;
    }
    closed = true;
    close(fd);
  });
  std::vector<std::string> lines;
  int r = textfileread(fifo.c_str(), lines);
  bool early = !closed;
  done = true;
  writer.join();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(lines.size(), size_t(TEXTVIEWLINES));
  EXPECT_TRUE(early) << "read on to the end of the source";
}

TEST_F(TextEditor, EscWithChangesAsks) {
  std::string file = dir.file("E.TXT");
  writebytes(file, "keep\r\n");
  pfscriptanswers({});
  pfscriptkeys({'N', 'Y'});   // decline: back in the editor; accept: closed unsaved
  script("zz<ESC><HOME><DEL><ESC>");
  EXPECT_EQ(modify(file), EDITESC);
  EXPECT_EQ(readbytes(file), "keep\r\n");
  EXPECT_EQ(errorstate.boxes, 2);
  EXPECT_EQ(hlscriptsize(), 0u) << "the editor ran on after the first answer";

  // A text (type 1) comes back in the result text only on the accept key.
  script("<END>!<F2>");
  EXPECT_EQ(opentextwindow("memo\r\ntext", 2, 2, 10, 40, 1, 60, 1, nullptr, "", 0, 0, 0, 0), EDITSAVE);
  EXPECT_STREQ(ctypetext(edittextresult), "memo!\r\ntext\r\n");
  EXPECT_EQ(win.editchanged, 1);
}

TEST_F(TextEditor, ReadOnlyTypesChangeNothing) {
  std::string file = dir.file("R.TXT");
  writebytes(file, "look\r\n");
  script("abc<DEL><ENTER><CTRL-N><F7><F7><F8><F2>");
  EXPECT_EQ(modify(file, 3), EDITSAVE);
  EXPECT_EQ(readbytes(file), "look\r\n");
  // A memo text (type 2) not yet changed leaves at its edges.
  script("<UP>");
  EXPECT_EQ(opentextwindow("m", 2, 2, 10, 40, 2, 60, 1, nullptr, "", 0, 0, 0, 0), EDITUP);
  script("<DOWN>");
  EXPECT_EQ(opentextwindow("m", 2, 2, 10, 40, 2, 60, 1, nullptr, "", 0, 0, 0, 0), EDITDOWN);
}

TEST_F(TextEditor, SayTextSurvivesARepaint) {
  consoleinit();
  sayvalue(3, 4, 'C', "KEPT", nullptr, 0);
  pui().invalidate(main->paneid(), true);
  pumpall();
  EXPECT_EQ(textdump(main->paneid(), 4, 10)[3], "    KEPT  ");
}

TEST_F(TextEditor, SaveOnAFullDiskLeavesTheOldFileWhole) {
  errorinit();
  sysvar.errorlog = 0;
  std::string file = dir.file("F.TXT");
  writebytes(file, "old text\r\n");
  // A full disk: every write of the save fails; the editor stays open, Esc leaves.
  PFFAULT f;
  f.nth = 1;
  f.sticky = true;
  pffaultset(f);
  pfscriptkeys({'Y', 'Y'});   // the ERROR box, then leaving without saving
  script("new <F2><ESC>");
  EXPECT_EQ(modify(file), EDITESC);
  pffaultclear();
  EXPECT_EQ(readbytes(file), "old text\r\n");
  EXPECT_NE(errorstate.statustext.find("#76["), std::string::npos) << errorstate.statustext;
  EXPECT_FALSE(std::ifstream(file + ".$$$").good()) << "the new file is removed";
}

// The save into a directory its user cannot write (run as another user when the test runs as
// root, who writes anywhere): exit code 0 when the old file stayed whole and 74 was reported.
TEST_F(TextEditor, SaveIntoAReadOnlyDirectoryLeavesTheOldFileWhole) {
  GTEST_FLAG_SET(death_test_style, "fast");
  errorinit();
  sysvar.errorlog = 0;
  std::string file = dir.file("F.TXT");
  writebytes(file, "old text\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
  auto save = [&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    pfscriptkeys({'Y', 'Y'});
    script("new <F2><ESC>");
    bool left = modify(file) == EDITESC;
    bool whole = readbytes(file) == "old text\r\n";
    bool said = errorstate.statustext.find("#74[") != std::string::npos;
    _exit(left && whole && said ? 0 : 1);
  };
  EXPECT_EXIT(save(), ::testing::ExitedWithCode(0), "");
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(readbytes(file), "old text\r\n");
}

TEST_F(TextEditor, AFileReadIntoTheCutBufferIsPastedAtOnce) {
  std::string file = dir.file("C.TXT"), in = dir.file("IN.TXT");
  writebytes(file, "x\r\ny\r\n");
  writebytes(in, "a\tb\r\nc\n\x1A");
  script("<DOWN><ALT-R>" + in + "<ENTER><F2>");
  EXPECT_EQ(modify(file), EDITSAVE);
  EXPECT_EQ(readbytes(file), "x\r\na        b\r\nc\r\ny\r\n");
  EXPECT_EQ(cutbuffer.owner, nullptr) << "the window that held the pasted block is gone";
  EXPECT_EQ(cutbuffer.lines, (std::vector<std::string>{"a        b", "c"})) << "its block stays as lines";
}

TEST_F(TextEditor, TheMarkedBlockShowsInTheEnhancedPairWithCharactersWhole) {
  win.colorlist = {"W/N,N/W"};
  auto* w = new CTextViewWnd;
  w->OpenWindow(2, 2, 8, 30, 1, 0, "", 0, 0, 0, "BLOCK", 0, 0, 0, 0, nullptr);
  CTYPE t(("ab\xA4\xA4\xA4\xE5\r\na\xA4\xA4\xA4\xE5" "b"));
  w->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  // Corners (0, 2) and (1, 5): columns 2 to 5, which on the first line ends inside 文.
  script("<RIGHT><RIGHT><F7><DOWN><RIGHT><RIGHT><F7><ESC>");
  EXPECT_EQ(EditText(w, EDITVIEW, nullptr, false), EDITESC);
  EXPECT_EQ(textdump(w->paneid(), 2, 7), (std::vector<std::string>{"ab中文 ", "a中文b "}));
  EXPECT_EQ(attrdump(w->paneid(), 2, 6), (std::vector<std::string>{"707007077070", "700707070770"}));
  delete w;
}

TEST_F(TextEditor, MemoEditedInTheWindowReadsBackInPython) {
  if (!pydbfavailable()) GTEST_SKIP() << "python3-dbf is not installed";
  struct CASE {
    const char* what;
    uint8_t format;
    const char* memo;
  } cases[] = {{"dBASE memo", 0x83, "M.DBT"}, {"own memo", 0x93, "M.DBX"}};
  const std::string ZHONGWEN = "\xA4\xA4\xA4\xE5", XU = "\xB3\x5C";
  for (const auto& c : cases) {
    std::string table = dir.file("M.DBF");
    std::remove(table.c_str());
    std::remove(dir.file("M.DBT").c_str());
    std::remove(dir.file("M.DBX").c_str());
    ASSERT_EQ(dbfcreatefromtext(table.c_str(), "NAME\tC\t10\t0\nNOTE\tM\t10\t0", c.format), 0) << c.what;
    arealistreset();
    areaselect(1);
    ASSERT_EQ(curuse(table.c_str()), 0) << c.what;
    curappend();
    curreplace("NOTE", ("line one\r\n" + ZHONGWEN + " two").c_str());
    char* value = nullptr;
    char type = 0;
    int n = fieldvalue("NOTE", &value, &type);
    std::string text(value ? value : "", size_t(n));
    memfree(value);
    // The memo area of an "@M" GET: a type 2 text in a style 6 area of the current window.
    script("<CTRL-PGDN>added " + XU + "<UP><END><BACKSPACE><BACKSPACE><F2>");
    ASSERT_EQ(opentextwindow(text.c_str(), 5, 5, 12, 60, 2, 60, 6, nullptr, "", 0, 0, 0, 0), EDITSAVE) << c.what;
    curreplace("NOTE", ctypetext(edittextresult));
    curclose();
    std::string want = "line one\r\n" + ZHONGWEN + " t\r\nadded " + XU + "\r\n";
    std::string got = pymemos(table, c.format == 0x93 ? dir.file(c.memo) : "-");
    EXPECT_EQ(got, hexbytes(want) + "\n") << c.what;
  }
  arealistreset();
}

TEST_F(TextEditor, AMouseDragMarksABlockThatTheKeysThenDelete) {
  std::string file = dir.file("D.TXT");
  writebytes(file, "aaaa\r\nbbbb\r\ncccc\r\ndddd\r\n");
  // The history picker runs inside the open window: there the button goes down on (1, 1), is
  // dragged to (2, 3) and let up there.
  static bool posted;
  posted = false;
  edithooks.histpick = [] {
    posted = true;
    CTextScreenWnd* w = win.current;
    auto at = [&](uint8_t kind, int row, int col) { scriptmouse(w, kind, row, col); };
    at(PM_LBUTTONDOWN, 1, 1);
    at(PM_MOUSEMOVE, 1, 2);
    at(PM_MOUSEMOVE, 2, 3);
    at(PM_LBUTTONUP, 2, 3);
    script("<F6><F2>");   // the marked columns 1 and 2 deleted, and saved
    return std::string();
  };
  script("<ALT-H>");
  EXPECT_EQ(modify(file), EDITSAVE);
  EXPECT_TRUE(posted);
  EXPECT_EQ(readbytes(file), "aaaa\r\nbb\r\ncc\r\ndddd\r\n");
}

// A drag that leaves the view below scrolls the text under it and puts the pointer back on the
// view's bottom row, in the column it left by.
TEST_F(TextEditor, ADragPastTheBottomEdgePutsThePointerBackOnIt) {
  std::string file = dir.file("E.TXT");
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\r\n";
  writebytes(file, text);
  // The history picker runs inside the open window: the first time it posts the drag, the
  // second time it reads where the pointer was put.
  static int calls, bottom, cw, ch, x, y;
  calls = 0;
  x = y = -2;
  edithooks.histpick = [] {
    CTextScreenWnd* w = win.current;
    if (calls++ == 1) {
      const HLWINDOW* p = hlwindow(w->paneid());
      if (p) x = p->pointerx, y = p->pointery;
      script("<ESC>");
      return std::string();
    }
    bottom = w->m_viewBottom;
    cw = w->m_cellWidth;
    ch = w->m_cellHeight;
    auto at = [&](uint8_t kind, int row, int col) { scriptmouse(w, kind, row, col); };
    at(PM_LBUTTONDOWN, 1, 2);
    at(PM_MOUSEMOVE, 1, 3);
    at(PM_MOUSEMOVE, w->m_viewBottom + 4, 3);   // below the view
    at(PM_LBUTTONUP, w->m_viewBottom + 4, 3);
    script("<ALT-H>");
    return std::string();
  };
  script("<ALT-H>");
  modify(file);
  ASSERT_EQ(calls, 2);
  EXPECT_EQ(y, bottom * ch + sysvar.linegap + ch / 2);
  EXPECT_EQ(x, 3 * cw + cw / 2);
  EXPECT_EQ(readbytes(file), text) << "nothing changed";
}

TEST_F(TextEditor, AltMReflowsALineBlockToTheWidthGiven) {
  std::string file = dir.file("F.TXT");
  // Big5 lines run together with nothing between them (REFORM's join mode) and are cut on whole
  // characters: "中文字中" and "文字" at 6 columns.
  const std::string ZW = "\xA4\xA4\xA4\xE5\xA6\x72";   // 中文字
  writebytes(file, ZW + "\xA4\xA4\r\n\xA4\xE5\xA6\x72\r\n\r\nlast\r\n");
  // Lines 1 and 2 as a line block, reflowed to 6 columns; then typing goes on.
  script("<F7><DOWN><F7><ALT-M>6<ENTER><CTRL-PGDN>end<F2>");
  EXPECT_EQ(modify(file), EDITSAVE);
  EXPECT_EQ(readbytes(file), ZW + "\r\n" + ZW + "\r\n\r\nlast\r\nend\r\n");
  EXPECT_EQ(cutbuffer.lines, (std::vector<std::string>{ZW, ZW})) << "the reflowed lines are the marked block";
  // A column block, or a read-only text, is not reflowed.
  writebytes(file, "aa bb cc\r\n");
  script("<RIGHT><F7><END><F7><ALT-M><F2>");
  EXPECT_EQ(modify(file), EDITSAVE);
  EXPECT_EQ(readbytes(file), "aa bb cc\r\n");
}

std::vector<std::string> printed;

TEST_F(TextEditor, PrintingSendsTheBlockOrTheTextAndKeepsTheDestination) {
  auto saved = outscreen.printer;
  outscreen.printer = [](int rowstep, int, const char* text) {
    printed.push_back(std::to_string(rowstep) + ":" + text);
  };
  std::string file = dir.file("P.TXT");
  writebytes(file, "one\r\ntwo\r\nthree\r\n");
  sysvar.repdvi = 2;
  struct CASE {
    const char* what;
    std::string keys;
    int answer;
    std::vector<std::string> out;
  } cases[] = {
      {"the whole text", "<ALT-P><ESC>", 'Y', {"1:one", "1:two", "1:three", "1:"}},
      {"the marked block", "<DOWN><F7><DOWN><F7><ALT-P><ESC>", 'Y', {"1:two", "1:three", "1:"}},
      {"declined", "<ALT-P><ESC>", 'N', {}},
  };
  for (const auto& c : cases) {
    printed.clear();
    pfscriptkeys({c.answer});
    script(c.keys);
    EXPECT_EQ(modify(file), EDITESC) << c.what;
    EXPECT_EQ(printed, c.out) << c.what;
    EXPECT_EQ(sysvar.repdvi, 2) << c.what << ": the print destination is put back";
    EXPECT_EQ(outscreen.device, 0) << c.what;
  }
  outscreen.printer = saved;
}

TEST_F(TextEditor, PickedTextsAreTyped) {
  edithooks.histpick = [] { return std::string("from history  "); };
  edithooks.dictpick = [](const char* cond) { return std::string("[") + cond + "]"; };
  std::snprintf(sysvar.dictwhile, sizeof sysvar.dictwhile, "TYPE='C'");
  script("<ALT-H>;<ALT-D><F2>");
  EXPECT_EQ(opentextwindow("", 2, 2, 10, 60, 1, 60, 1, nullptr, "", 0, 0, 0, 0), EDITSAVE);
  EXPECT_STREQ(ctypetext(edittextresult), "from history;[TYPE='C']\r\n");
  // Nothing is typed into a read-only text.
  script("<ALT-H><F2>");
  EXPECT_EQ(opentextwindow("x", 2, 2, 10, 60, 0, 60, 1, nullptr, "", 0, 0, 0, 0), EDITSAVE);
  EXPECT_STREQ(ctypetext(edittextresult), "from history;[TYPE='C']\r\n");
  sysvar.dictwhile[0] = 0;
}

std::vector<std::string> compiled, launched;
std::vector<int> marks;

TEST_F(TextEditor, AProgramModuleIsCompiledOnSaveAndAnErrorLineGoesOnEditing) {
  compiled.clear();
  edithooks.compile = [](const std::string& text) {
    compiled.push_back(text);
    return compiled.size() == 1 ? 2 : 0;   // the first text fails on its line 2
  };
  win.editormode = GENPROGRAM;
  script("<END>x<F2>y<F2>");
  EXPECT_EQ(opentextwindow("a\r\nb", 2, 2, 10, 60, 0, 60, 1, nullptr, "", 0, 0, 0, 0), EDITSAVE);
  EXPECT_EQ(compiled, (std::vector<std::string>{"ax\r\nb\r\n", "ax\r\nyb\r\n"}))
      << "edited as a text although opened for viewing; the cursor went to the faulty line";
  EXPECT_STREQ(ctypetext(edittextresult), "ax\r\nyb\r\n");
}

TEST_F(TextEditor, TheCrossReferenceLinksModuleCallsAndListsTheTablesOpened) {
  launched.clear();
  marks.clear();
  edithooks.modcallparse = [](const std::string& line, int* col, int* len) {
    size_t at = line.find("CALL(");
    if (at == std::string::npos) return false;
    *col = int(at) + 5;
    *len = int(line.find(')', at)) - *col;
    return true;
  };
  edithooks.genlaunch = [](const char* call, const char*) { launched.push_back(call); };
  edithooks.genmarkset = [](int link) { marks.push_back(link); };
  win.editormode = GENXREF;
  const char* text =
      "USE PARTS\r\n"
      "SELE 2\r\n"
      "  use ORDERS ORDER NO\r\n"
      "x = CALL(ORDMOD)\r\n"
      "select cust\r\n"
      "USE CUSTOMER\r\n"
      "y = CALL(CUSTMOD)";
  // From the first link down to the second, chosen; back up and left.
  script("zz<DOWN><ENTER><UP><DEL><ESC>");
  EXPECT_EQ(opentextwindow(text, 2, 2, 12, 60, 1, 60, 1, nullptr, "XREF", 0, 0, 0, 0), EDITESC);
  EXPECT_EQ(launched, (std::vector<std::string>{"CUSTMOD"}));
  EXPECT_EQ(marks, (std::vector<int>{0})) << "the link left on is remembered";
  EXPECT_EQ(editxref.tables, (std::vector<std::string>{"**===>PARTS", "2===>ORDERS ORDER NO", "cust===>CUSTOMER"}));
  ASSERT_EQ(editxref.links.size(), 2u);
  EXPECT_EQ(editxref.links[0].line, 3);
  EXPECT_EQ(editxref.links[0].col, 9);
  EXPECT_EQ(editxref.links[0].text, "ORDMOD");
  EXPECT_EQ(ctypetext(edittextresult), std::string()) << "read-only: nothing typed, nothing saved";
}

TEST_F(TextEditor, ALayoutRunsTheDesignerInsteadOfTheEditor) {
  win.editormode = GENLAYOUT;
  edithooks.layoutdesign = [](CTextViewWnd* w) { return w->m_lines.count == 2 ? int(EDITSAVE) : int(EDITESC); };
  EXPECT_EQ(opentextwindow("a\r\nb", 2, 2, 10, 60, 1, 60, 1, nullptr, "", 0, 0, 0, 0), EDITSAVE);
  EXPECT_EQ(hlscriptsize(), 0u);
}

TEST_F(TextEditor, ALayoutKeepsItsItemsInStepAndEnterOnAnItemLeaves) {
  auto* w = new CTextViewWnd;
  w->OpenWindow(2, 2, 12, 60, 1, 0, "", 0, 0, 0, "FORM", 0, 0, 0, 0, nullptr);
  CTYPE t("Name:      \r\nCity:\r\nNote:");
  w->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  // Items after the labels: (1, 7), (2, 7) and (3, 7).
  ARRAY items{};
  for (uint32_t i = 0; i < 3; i++) {
    arraysubsetstr(items, "0", i, IC_KIND);
    arraysubsetstr(items, std::to_string(i + 1).c_str(), i, IC_ROW);
    arraysubsetstr(items, "7", i, IC_COL);
    arraysubsetstr(items, "10", i, IC_WIDTH);
    arraysubsetstr(items, ("F" + std::to_string(i)).c_str(), i, IC_NAME);
  }
  // "My " before the first label; the second line deleted; Tab twice to the last item, now on
  // line 2, where Enter leaves for the caller to edit it.
  script("My <DOWN><HOME><CTRL-Y><UP><TAB><TAB><ENTER>");
  EXPECT_EQ(EditText(w, EDITTEXT, &items, false), EDITITEM);
  EXPECT_EQ(w->m_curLine, 1);
  EXPECT_EQ(w->m_curCol, 6);
  ASSERT_EQ(items.count, 2u) << "the deleted line's item went";
  EXPECT_STREQ(arraysubtext(items, 0, IC_NAME), "F0");
  EXPECT_STREQ(arraysubtext(items, 0, IC_COL), "10");
  EXPECT_STREQ(arraysubtext(items, 1, IC_NAME), "F2");
  EXPECT_STREQ(arraysubtext(items, 1, IC_ROW), "2");
  EXPECT_STREQ(arraysubtext(items, 1, IC_COL), "7");
  // Typing on an item changes nothing; a read-only layout leaves on Enter as well.
  script("x<ENTER>");
  EXPECT_EQ(EditText(w, EDITLAYOUTVIEW, &items, false), EDITITEM);
  CTYPE out;
  w->GetTextLines(out);
  EXPECT_STREQ(ctypetext(out), "My Name:\r\nNote:\r\n");
  arrayfree(items);
  delete w;
}

TEST_F(TextEditor, TheInsertKeyPutsAFieldIntoALayoutThatTakesThem) {
  auto* w = new CTextViewWnd;
  w->OpenWindow(2, 2, 12, 60, 1, 0, "", 0, 0, 0, "FORM", 0, 0, 0, 0, nullptr);
  CTYPE t("Name:\r\nCity:\r\nNote:");
  w->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
  ARRAY items{};
  arraysubsetstr(items, "0", 0, IC_KIND);
  arraysubsetstr(items, "1", 0, IC_ROW);
  arraysubsetstr(items, "7", 0, IC_COL);
  arraysubsetstr(items, "10", 0, IC_WIDTH);
  // At the start of line 1, agreed: three blanks and an item of width 2 there; on that item
  // only the bell; on line 2, declined: the insert mode goes off.
  pfscriptkeys({'Y', 'N'});
  script("<INS><INS><DOWN><INS><F2>");
  EXPECT_EQ(EditText(w, EDITTEXT, &items, true), EDITSAVE);
  EXPECT_EQ(sysvar.insswt, 0);
  // A field picked from the generator's list: its label, then room for its width.
  sysvar.insswt = 1;
  edithooks.fieldpick = [](std::string* label, int* width, std::vector<std::string>* cells) {
    *label = "NO.";
    *width = 4;
    *cells = {"0", "", "", "4", "NO"};
    return true;
  };
  script("<DOWN><INS><F2>");
  EXPECT_EQ(EditText(w, EDITTEXT, &items, true), EDITSAVE);
  CTYPE out;
  w->GetTextLines(out);
  EXPECT_STREQ(ctypetext(out), "   Name:\r\nCity:\r\nNO.     Note:\r\n");
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < items.count; i++)
    rows.push_back(std::string(arraysubtext(items, i, IC_ROW)) + "," + arraysubtext(items, i, IC_COL) + "," +
                   arraysubtext(items, i, IC_WIDTH));
  EXPECT_EQ(rows, (std::vector<std::string>{"1,10,10", "1,2,2", "3,5,4"}));
  EXPECT_STREQ(arraysubtext(items, 2, IC_NAME), "NO");   // the picked field's item row
  // Without field insertion the key only switches the insert mode.
  script("<INS><F2>");
  EXPECT_EQ(EditText(w, EDITTEXT, &items, false), EDITSAVE);
  EXPECT_EQ(sysvar.insswt, 0);
  EXPECT_EQ(items.count, 3u);
  arrayfree(items);
  delete w;
}

TEST_F(TextEditor, AnEmptyLayoutTakesOverAnotherModulesLayout) {
  getinstall();   // the name is asked in the field editor's box
  static std::string asked;
  static int mode;
  edithooks.moditemlist = [](const char* module, int m, std::vector<std::string>& lines, ARRAY& items) {
    asked = module;
    mode = m;
    lines = {"Code:", "Name:"};
    arraysubsetstr(items, "2", 0, IC_ROW);
    arraysubsetstr(items, "7", 0, IC_COL);
    arraysubsetstr(items, "20", 0, IC_WIDTH);
    return true;
  };
  struct CASE {
    const char* what;
    uint8_t context;
    std::string keys;
    std::vector<int> answers;
    std::string module;
    int mode;
  } cases[] = {
      {"the title offered and taken", 0, "<ENTER>", {}, "CUSTFORM", 0},
      {"another name typed", 0, "<CTRL-Y>orders<ENTER>", {}, "ORDERS", 0},
      {"the layout designer's, with the headings", GENLAYOUT, "<ENTER>", {'Y'}, "CUSTFORM", 2},
      {"the layout designer's, without them", GENLAYOUT, "<ENTER>", {'N'}, "CUSTFORM", 3},
  };
  for (const auto& c : cases) {
    auto* w = new CTextViewWnd;
    w->OpenWindow(2, 2, 12, 60, 1, 0, "", 0, 0, 0, "CUSTFORM.SCR", 0, 0, 0, 0, nullptr);
    CTYPE t("");
    w->CreateTextView(t, 1, nullptr, 512, 1, nullptr, 0, nullptr, 0);
    ARRAY items{};
    win.editormode = c.context;
    asked.clear();
    if (c.answers.size() == 1) pfscriptkeys({c.answers[0]});
    // Then Tab to the item and Enter on it.
    script(c.keys + "<TAB><ENTER>");
    EXPECT_EQ(EditText(w, EDITTEXT, &items, false), EDITITEM) << c.what;
    EXPECT_EQ(asked, c.module) << c.what;
    EXPECT_EQ(mode, c.mode) << c.what;
    EXPECT_EQ(w->m_curLine, 1) << c.what;
    EXPECT_EQ(w->m_curCol, 6) << c.what;
    EXPECT_EQ(w->m_modified, 1) << c.what;
    arrayfree(items);
    delete w;
  }
}

}  // namespace
