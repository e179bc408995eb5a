// A catalogue in a temporary directory for the generator's maintenance, password and quick-window
// tests: the language reset, the shipped message table, SYSTEM.DBF open in area 51 and records
// added to it field by field.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/memvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "tests/catalog/gentest.h"
#include "tests/support/testsupport.h"

class CatalogueDir : public ::testing::Test {
 protected:
  TempDir dir;
  std::string catalogue = dir.file("SYSTEM.DBF");
  int exclusive = 0;

  void SetUp() override {
    languagereset();
    exclusive = exclget();
    ASSERT_GT(msgtableload(repodata("MESSAGE.txt").c_str()), 0u);
    modloadinstall();
    ASSERT_EQ(cataloguecreate(catalogue.c_str()), 0);
    ASSERT_EQ(catalogueopen(catalogue.c_str()), 0);
  }
  void TearDown() override {
    arealistreset();
    exclset(exclusive);
  }

  // Appends a catalogue record: MODULE key and the given fields; the caller's area stays.
  void add(const std::string& key, const std::vector<std::pair<const char*, std::string>>& fields = {}) {
    int caller = areanum();
    selectno(CATAREA);
    curappend();
    curreplace("MODULE", key.c_str());
    for (const auto& [name, value] : fields) curreplace(name, value.c_str());
    curcommit();
    selectno(caller);
  }
  // A field of the catalogue record key ("" when missing).
  std::string catfield(const std::string& key, const char* name) {
    int caller = areanum();
    selectno(CATAREA);
    std::string out;
    for (curgotop(); !cureof(); curskip(1)) {
      CTYPE m = fieldtext("MODULE");
      std::string k = ctypetext(m);
      k.erase(k.find_last_not_of(' ') + 1);
      if (k == key) {
        CTYPE v = fieldtext(name);
        out = ctypetext(v);
        break;
      }
    }
    selectno(caller);
    return out;
  }
};
