// The window built-ins' tests, headless: the console with a main window, the module runners and
// the application built-ins over a catalogue that kstmkcat builds from the shipped system
// modules (the calculator's and the calendar's screens) and compiles as start-up does; keys and
// clicks are scripted; a hot key (F2) takes a snapshot of the current window's text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

class CTextViewWnd;
class CTextScreenWnd;

constexpr int KEY_F2 = -1, KEY_F3 = -2, KEY_F4 = -3;   // INKEYCODEs of the hot keys used

class WinTest : public ::testing::Test {
 protected:
  TempDir dir;
  CTextViewWnd* main = nullptr;

  void SetUp() override;
  void TearDown() override;

  // Compiles and runs a program text; 0 when it ran.
  static int run(const std::string& source);
  // Scripted input: key names in "<...>", anything else typed as text (UTF-8).
  static void keys(std::initializer_list<const char*> names);
  // F2 as a hot key that records the current window's rows (UTF-8, trailing blanks cut) into
  // snapshots; the handler given runs after it when not null.
  static void snapshotkey();
  static std::vector<std::vector<std::string>> snapshots;
  // A module record's fields from text ("FIELD\tvalue" lines) and its REMARK3 item rows.
  static void module(const char* key, const std::string& fields, const std::string& items = "");
  // The rows of a window's pane (UTF-8, trailing blanks cut).
  static std::vector<std::string> rows(const CTextScreenWnd* w);
};
