// The application built-ins through the evaluator, headless: text reflow and small values,
// messages and questions, AUTOID's row, and MAILSEND's checks and request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/conbi.h"
#include "console/keys.h"
#include "console/outlibs.h"
#include "core/report.h"
#include "lang/errors.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "mail/kstmail.h"
#include "platform/pheadless.h"
#include "platform/pui.h"
#include "appbi/appbi.h"
#include "appbi/autoidbi.h"
#include "appbi/msgbi.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// A reported error ends the statement (no value) and stops both step counters: the next
// statement runs again.
std::string reported(const std::string& source, std::string& msgs) {
  std::string v = exprreported(source, &msgs);
  lang.modstep = lang.exprstep = 0;
  return v;
}

// The fixture resets the key queue and the language state before the built-ins are installed.
// TearDown empties msglist because MESSAGE with a negative mode adds to that global list, and a
// test that counts its entries must not meet those of an earlier one.
class AppBi : public ::testing::Test {
 protected:
  void SetUp() override {
    keysreset();
    modulereset();
    conbiinstall();
    appbiinstall();
  }
  void TearDown() override {
    arrayinit(msglist, 0);
    keysreset();
    moduleclose();
  }
};

// Expected values carry a type letter, a colon and the value, and "none" stands for no value. With
// width 7, 'aaa bbb' just fits, so 'ccc' goes to the next line, and the last line gets its line
// end too. A single line feed becomes a blank, or nothing with 'T'. STRCOUNT goes on after a
// match, so 'aaaa' holds 'aa' twice, not three times. A line end at the end of a text opens no
// further line for MLQTY.
TEST_F(AppBi, TextReflowAndSmallValues) {
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"REFORM('aaa bbb ccc', 7)", "C:aaa bbb\r\nccc\r\n"},
      {"REFORM('ab' + CHR(10) + 'cd', 40, 'T')", "C:abcd\r\n"},
      {"REFORM('ab' + CHR(10) + 'cd')", "C:ab cd\r\n"},
      {"STRCOUNT('aaaa', 'aa')", "N:2"},
      {"STRCOUNT('abc', '')", "N:0"},            // an empty search text counts nothing
      {"STRCOUNT('', 'a')", "N:0"},
      {"STRCOUNT('\xA4\x61\x61', 'a')", "N:1"},    // never inside a character
      {"MLQTY('A')", "N:1"},
      {"MLQTY('A' + CHR(10))", "N:1"},
      {"MLQTY('A' + CHR(10) + 'B')", "N:2"},
      {"MLQTY('')", "N:0"},
      {"LASTDAY(STOD('20240215'))", "D:20240229"},
      {"LASTDAY(STOD('21001231'))", "D:21001231"},
      {"LASTDAY(STOD('20230210'))", "D:20230228"},
      {"LASTDAY('2024')", "D:        "},           // shorter than 8: the blank date
      {"VOID(1, 'a', .T.)", "L:T"},
      {"VOID('x')", "C:x"},
      {"VOID()", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(exprvalue(c.expr), c.value) << c.expr;
}

TEST_F(AppBi, MessagesUseOnePaneOrWaitForAKey) {
  exprvalue("MESSAGE('Working')");
  exprvalue("MESSAGE('Still working')");
  EXPECT_TRUE(errorstate.progressopen);
  EXPECT_EQ(errorstate.progress.text, "Still working");
  EXPECT_EQ(errorstate.popuptop, -1) << "one separate pane, no stack";

  // mode 2: the pane stands while the key is awaited, then goes
  int shown = -2;
  std::string text;
  PFUI waiting;
  waiting.beep = [] {};
  // The pane is gone once MESSAGE returns, so the key callback records it during the wait.
  // Returning 13, the Enter key, ends that wait. shown starts at -2, which tells a callback that
  // did not run from an empty stack, -1.
  waiting.getkey = [&] {
    shown = errorstate.popuptop;
    text = shown >= 0 ? errorstate.popups[shown].text : "";
    return 13;
  };
  pfuiinstall(waiting);
  exprvalue("MESSAGE('Done', 2)");
  // The callback holds references to this test's locals, so the headless interface goes back in
  // before they end.
  pfuiheadless();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(text, "Done");
  EXPECT_EQ(errorstate.popuptop, -1);

  // a negative mode keeps the text in the message list
  exprvalue("MESSAGE('first', -1)");
  // The third argument moves the text on: 'first' is entry 0, and with 2 the next text lands at
  // index 2, not 1. That makes the count 3 after two calls.
  exprvalue("MESSAGE('third', -1, 2)");
  ASSERT_EQ(msglist.count, 3u);
  EXPECT_STREQ(arraytext(msglist, 0), "first");
  EXPECT_STREQ(arraytext(msglist, 2), "third");
}

// With 0 and a text MESSAGE2 opens a pane on the stack, and with 0 alone it closes the top one.
// popuptop is the index of the top pane, so it is 5 when six are open.
TEST_F(AppBi, MessageTwoStacksSixPanes) {
  exprvalue("MESSAGE2(0, 'Step')");
  EXPECT_EQ(errorstate.popuptop, 0);
  exprvalue("MESSAGE2(0)");
  EXPECT_EQ(errorstate.popuptop, -1);
  std::string msgs;
  for (int i = 0; i < 6; i++) reported("MESSAGE2(0, 'Pane', 10)", msgs);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(errorstate.popuptop, 5);
  // A positive first argument works on the top pane: it becomes the pane's value, and the text is
  // added to the end of what stands there.
  exprvalue("MESSAGE2(3, ' more')");
  EXPECT_EQ(errorstate.popups[5].value, 3);
  EXPECT_EQ(errorstate.popups[5].text, "Pane more");
  uigoeson();
  // The stack is full at six, so the call reports error 80 and leaves popuptop at 5.
  reported("MESSAGE2(0, 'Seventh')", msgs);
  EXPECT_EQ(msgs, "80 MESSAGE(1)");
  EXPECT_EQ(errorstate.popuptop, 5);
  // -1 goes to the separate pane that MESSAGE also uses, so it works even with the stack full.
  exprvalue("MESSAGE2(-1, 'Apart')");
  EXPECT_EQ(errorstate.progress.text, "Apart");
}

TEST_F(AppBi, QuestionsAndTheExitKey) {
  // Enter takes the default answer, which is Y, or N when SURE gets 'T' as its third argument. Esc
  // answers N to SURE, while WARNING hands back the key itself, so Esc comes out as \x1b. A
  // lower-case y is returned as Y.
  struct Case {
    int key;
    const char* expr;
    const char* value;
  } cases[] = {{27, "SURE('Delete?')", "C:N"}, {'y', "SURE('Delete?')", "C:Y"},
               {13, "SURE('Delete?')", "C:Y"}, {13, "SURE('Delete?', -1, 'T')", "C:N"},
               {27, "WARNING('Careful')", "C:\x1b"}, {'x', "WARNING('Careful')", "C:x"}, {0, "WARNING('')", "C:"}};
  for (const Case& c : cases) {
    // Key 0 marks a row without a scripted key: WARNING with an empty text is expected to answer
    // an empty text by itself.
    if (c.key) pfscriptkeys({c.key});
    EXPECT_EQ(exprvalue(c.expr), c.value) << c.key << " " << c.expr;
  }
  exprvalue("ESC()");
  EXPECT_EQ(exprvalue("NEXTKEY()"), "N:27");
  keyboardput("");
  exprvalue("RET()");
  EXPECT_EQ(exprvalue("NEXTKEY()"), "N:23");
  EXPECT_EQ(exprvalue("LANGUAGE()"), "N:1");   // Chinese by default
}

TEST_F(AppBi, AutoidRow) {
  uigoeson();
  TempDir t;
  std::string file = t.file("ORDER.CFG");
  std::string msgs;
  EXPECT_EQ(reported("AUTOID('" + file + "', 0)", msgs), "none");
  EXPECT_EQ(msgs, "121 NUM<1");
  // The file holds the last number given out. It does not exist yet, so the count starts at 001,
  // and the second call goes on from the stored value.
  EXPECT_EQ(exprvalue("AUTOID('" + file + "')"), "C:001");
  EXPECT_EQ(exprvalue("AUTOID('" + file + "')"), "C:002");
  writebytes(file, "009");
  // With 'F' the count stays decimal, so 009 is followed by 010. Without it the digits run on into
  // letters and 009 is followed by 00A. The file is set back to 009 in between because a call
  // stores its new number.
  EXPECT_EQ(exprvalue("AUTOID('" + file + "', 3, 'F')"), "C:010");
  writebytes(file, "009");
  EXPECT_EQ(exprvalue("AUTOID('" + file + "')"), "C:00A");
  uigoeson();
  EXPECT_EQ(reported("AUTOID('" + file + "', 4)", msgs), "none");   // a counter of width 3
  EXPECT_EQ(msgs.substr(0, 3), "78 ");
  // The refused call must leave the counter as it was, or a number would be lost.
  EXPECT_EQ(readbytes(file), "00A");
}

// The request the stand-in library was handed.
std::vector<std::string> g_slots;
int g_answer = 1;
// Takes the place of the library's SendMail. The slots are copied into strings so that the test
// can compare them after the call, and a null slot is kept apart from an empty text as "(null)".
int fakesend(const MAILREQUEST* r, int, int) {
  g_slots.clear();
  for (const char* s : r->slot) g_slots.push_back(s ? s : "(null)");
  return g_answer;
}

TEST_F(AppBi, MailsendChecksItsArgumentsAndFillsTheRequest) {
  uigoeson();
  std::string msgs;
  // The closing bracket is left off so that a call can add the optional arguments.
  const std::string six = "MAILSEND('to@x.tw ', 'Subject ', 'Name ', ' Body  ', 'reply@x.tw ', 'office '";
  // without the library: .F. and no message
  EXPECT_EQ(reported(six + ")", msgs), "L:F");
  EXPECT_EQ(msgs, "");

  MAILLIB lib;
  lib.SendMail = reinterpret_cast<void*>(fakesend);
  // The pointer leads to a local variable, so it is set back to null at the end of the test.
  outsidelibs.mail = &lib;
  EXPECT_EQ(reported("MAILSEND('a', 'b', 'c', 'd', 'e')", msgs), "none");
  EXPECT_EQ(msgs, "88 MAILSEND()");
  EXPECT_EQ(reported("MAILSEND('a', 'b', 'c', 'd', 'e', '')", msgs), "none");
  EXPECT_EQ(msgs, "88 MAILSEND()");
  EXPECT_TRUE(g_slots.empty());

  EXPECT_EQ(reported(six + ", 'cc@x.tw ', 'a.txt ')", msgs), "L:T");
  EXPECT_EQ(msgs, "");
  // The slots have an order of their own: account, to, subject, reply address, copy, name, body,
  // attachment. The account is the sixth argument but slot 0. Trailing blanks are cut from the
  // other texts, but the body keeps its blanks at both ends.
  EXPECT_EQ(g_slots, (std::vector<std::string>{"office", "to@x.tw", "Subject", "reply@x.tw", "cc@x.tw", "Name",
                                               " Body  ", "a.txt"}));
  // the caller's own texts keep their blanks
  int32_t pos = newvar("SUBJ", "Hello  ", 'C');
  EXPECT_EQ(exprvalue("MAILSEND('to@x.tw', SUBJ, 'n', 'b', 'r@x.tw', 'a')"), "L:T");
  ASSERT_EQ(g_slots.size(), 8u);
  EXPECT_EQ(g_slots[2], "Hello");
  void* v = nullptr;
  varvalue(pos, &v);
  EXPECT_STREQ(static_cast<const char*>(v), "Hello  ");
  // seven and eight arguments default to empty texts; a line end in a header is refused
  EXPECT_EQ(exprvalue("MAILSEND('to@x.tw', 's', 'n', 'b', 'r@x.tw', 'a')"), "L:T");
  EXPECT_EQ(g_slots[4], "");
  EXPECT_EQ(g_slots[7], "");
  // Emptied first, so that a list still empty after the loop proves the library was not called.
  g_slots.clear();
  // a line end in a header is refused as the library refuses: .F., no message box
  for (const char* call : {"MAILSEND('to@x.tw', 's' + CHR(13) + CHR(10) + 'Bcc: x@y.tw', 'n', 'b', 'r@x.tw', 'a')",
                           "MAILSEND('to@x.tw', 's', 'n' + CHR(10), 'b', 'r@x.tw', 'a')",
                           "MAILSEND('to@x.tw', 's', 'n', 'b', 'r@x.tw', 'a', 'c@x.tw' + CHR(13))"}) {
    EXPECT_EQ(reported(call, msgs), "L:F") << call;
    EXPECT_EQ(msgs, "") << call;
  }
  EXPECT_TRUE(g_slots.empty());
  // The body is no header, so the same line end is allowed there.
  EXPECT_EQ(exprvalue("MAILSEND('to@x.tw', 's', 'n', 'line 1' + CHR(13) + CHR(10) + 'line 2', 'r@x.tw', 'a')"), "L:T");
  g_answer = 0x100;   // only the low byte counts
  // 0x100 is not zero as an int, but its low byte is, so the result is .F.
  EXPECT_EQ(exprvalue("MAILSEND('to@x.tw', 's', 'n', 'b', 'r@x.tw', 'a')"), "L:F");
  g_answer = 1;
  outsidelibs.mail = nullptr;
}

}  // namespace
