// The table reader: a DBF file's header, field list and records, opened in each edition and
// read record by record, field by field.
#include <cstddef>
#include <cstdint>

#include "core/mem.h"
#include "core/report.h"
#include "fuzz/fuzzfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/workarea.h"

namespace {

constexpr int32_t MAXRECORDS = 512;   // a header may claim millions of records

void readall(WORKAREA* w) {
  int32_t n = dbfreccount(w);
  for (int32_t r = 1; r <= n && r <= MAXRECORDS; ++r) {
    if (dbfreadrec(w, r) != 0) break;
    dbfisdeleted(w, r);
    for (int i = 0; i < w->fieldcount; ++i) {
      char* value = nullptr;
      char type = 0;
      dbfgetfield(w, i, &value, &type);
      if (type == 'M') memfree(value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const EDITION* const editions[] = {&EDITION_CDX, &EDITION_MDX, &EDITION_MTX};
  pfuiheadless();
  for (const EDITION* e : editions) {
    std::string path = fuzzwrite("T.DBF", data, size);
    arealistreset();
    editionset(*e);
    reportlogreset();
    lasterror = 0;
    arealist.exclusive = e == &EDITION_MDX ? 0 : 1;
    WORKAREA* w = dbfinit(path.c_str(), nullptr, KIND_TABLE);
    if (w && lasterror == 0) readall(w);
    dbffree(w);
  }
  arealistreset();
  memobuffree();
  reportlogreset();
  return 0;
}
