// Test helper: in-memory table and MTX files for the index tests.
#include "tests/mtxindex/mtxfixture.h"

#include <algorithm>
#include <cstring>

#include "core/report.h"
#include "platform/pfile.h"

namespace {

// Backs the index tests with a table held in memory and with short ways to create or open an MTX
// file. The engine sees the table through `kt`, whose owner pointer leads readrec back to the
// TTABLE and its record strings. Messages travel from the error hook through keepmsg into the
// MSGLOG that is alive at the time.
int readrec(void* owner, uint32_t recno, const uint8_t** bytes) {
  TTABLE* t = static_cast<TTABLE*>(owner);
  if (recno == 0) recno = t->current;
  if (recno < 1 || recno > t->recs.size()) return 129;
  *bytes = reinterpret_cast<const uint8_t*>(t->recs[recno - 1].data());
  return 0;
}

// One sink for the whole program: a second MSGLOG takes it over, and its end stops the first one
// too.
std::vector<std::pair<int, std::string>>* msgsink = nullptr;

void keepmsg(int num, const char* text) {
  if (msgsink) msgsink->emplace_back(num, text ? text : "");
}

}  // namespace

// Sizes `descs` before the loop and takes `fields.data()` after it, because the engine keeps plain
// pointers into these vectors; none may grow later. Offsets start at 1: NAME of 10 and NUM of 6
// sit at 1 and 11, and a record is 17 bytes.
TTABLE::TTABLE(std::vector<TFIELD> f) : defs(std::move(f)) {
  descs.assign(defs.size(), {});
  for (size_t i = 0; i < defs.size(); i++) {
    KEYFIELD k;
    k.name = defs[i].name.c_str();
    k.type = defs[i].type;
    k.width = defs[i].width;
    k.offset = reclen;
    k.desc = descs[i].data();
    reclen += defs[i].width;
    fields.push_back(k);
  }
  kt.owner = this;
  kt.fieldcount = int(fields.size());
  kt.fields = fields.data();
  kt.readrec = readrec;
}

// Fields without a value stay blank, and surplus values are ignored.
uint32_t TTABLE::add(const std::vector<std::string>& values) {
  recs.emplace_back(size_t(reclen), ' ');
  uint32_t rec = uint32_t(recs.size());
  for (size_t i = 0; i < values.size() && i < defs.size(); i++) put(rec, int(i), values[i]);
  return rec;
}

void TTABLE::put(uint32_t rec, int field, const std::string& value) {
  const TFIELD& f = defs[size_t(field)];
  // Cutting to the width first keeps the right-alignment below from going negative; "-12.5" in a
  // 6-wide number becomes " -12.5".
  std::string v = value.substr(0, size_t(f.width));
  std::string cell(size_t(f.width), ' ');
  if (f.type == 'N')
    cell.replace(size_t(f.width) - v.size(), v.size(), v);
  else
    cell.replace(0, v.size(), v);
  recs[rec - 1].replace(size_t(fields[size_t(field)].offset), size_t(f.width), cell);
}

int mtxtestcreate(MTXINDEX* ix, TTABLE& t, const std::string& path, const std::vector<TTAG>& tags,
                  int capacity) {
  mtxstoreinit(ix, &t.kt, "CUST");
  int h = pfcreate(path.c_str(), PF_DENYNONE);
  // -1 marks a file that could not be created, apart from the engine's message numbers.
  if (h < 0) return -1;
  if (int err = mtxfilenew(ix, h, int(tags.size()), capacity)) return err;
  for (size_t i = 0; i < tags.size(); i++) {
    const TTAG& g = tags[i];
    if (int err = mtxtagdefine(ix, int(i + 1), g.expr.c_str(), g.name.c_str(), g.descending, g.unique)) return err;
    if (int err = mtxtagnewroot(ix, int(i + 1), true)) return err;
  }
  mtxtagcurrent(ix, 0);
  return mtxheaderwrite(ix);
}

int mtxtestopen(MTXINDEX* ix, TTABLE& t, const std::string& path, bool shared) {
  mtxstoreinit(ix, &t.kt, "CUST");
  int h = pfopen(path.c_str(), PF_RDWR, PF_DENYNONE);
  if (h < 0) return -1;
  // Set ahead of the load, so mtxfileload already runs with the chosen mode.
  ix->exclusive = !shared;
  return mtxfileload(ix, h);
}

MSGLOG::MSGLOG() {
  msgsink = &msgs;
  errorhook(keepmsg);
}

MSGLOG::~MSGLOG() {
  errorhook(nullptr);
  msgsink = nullptr;
}
