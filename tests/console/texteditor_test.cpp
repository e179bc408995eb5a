// opentextwindow and the text editor on the headless backend, driven by scripted keys: files
// edited and saved byte for byte, the block written to a file, files past the limits, Esc with
// changes, memo fields read back by python3-dbf, and saves that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/editrules.h"
#include "console/hotkeys.h"
#include "console/keys.h"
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

}  // namespace
