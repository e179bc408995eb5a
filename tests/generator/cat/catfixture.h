// The generator's catalogue commands headless: the window built-ins' fixture (a main window, the
// module runners, a catalogue kstmkcat builds with the system's own modules, indexed on its key as
// the start-up indexes it), the message texts,
// the module runner lent to the generator, and the print files the report engine delivers kept
// in place of a preview.
#pragma once
#include <string>
#include <vector>

#include "tests/appbi/win/winfixture.h"

class CatFixture : public WinTest {
 protected:
  static std::vector<std::string> delivered;   // the print files' bytes, in delivery order

  void SetUp() override;
  void TearDown() override;
  // A program module from its source (compiled into OBJ1), SWT5 "0".
  void program(const char* key, const std::string& source);
  // A module record of fields ("FIELD\tvalue" lines) and item rows, SWT5 "0" unless given.
  void module(const char* key, const std::string& fields, const std::string& items = "");
  // A memo of a module record (rows of any number).
  void memo(const char* key, const char* field, const std::string& text);
  // The rows of a table file as python3-dbf reads them: the fields' values (blanks trimmed)
  // joined with "|", one string a record not deleted, sorted.
  std::vector<std::string> dbfrows(const std::string& file, const char* fields);
  std::vector<std::string> temprows(const char* fields) { return dbfrows(dir.file("TEMP01.DBF"), fields); }
  static std::string rtrimmed(const char* s);
};
