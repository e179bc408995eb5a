// The index check: every tag of a table's current index against the table's records.
#include <set>
#include <string>
#include <vector>

#include "table/dbffile.h"
#include "table/dbfrec.h"
#include "table/indexbind.h"

namespace {

// Compares each tag of the current index with keys made afresh from the table's records and
// returns the differences as text. For each tag, checktag first collects the entries and every
// record's key, then goes through the entries in stored order, and last looks for records or keys
// that no entry covers.
constexpr int FAULTSPERTAG = 4;

// The faults of tag n, appended to out.
void checktag(WORKAREA* w, int n, uint32_t count, bool every, std::string& out) {
  int faults = 0;
  auto fault = [&](const std::string& what) {
    // Faults past the fourth are counted but not written, so one badly damaged tag cannot flood
    // the result.
    if (faults++ < FAULTSPERTAG) out += "tag " + std::to_string(n) + ": " + what + "\n";
  };
  TAGWALK walk;
  if (w->binding->tagwalk(w, n, walk) != 0) return fault("cannot be walked");
  std::vector<std::string> stored(size_t(count) + 1), order(size_t(count) + 1);
  for (uint32_t r = 1; r <= count; r++)
    if (w->binding->tagreckey(w, n, r, stored[r], order[r]) != 0)
      fault("record " + std::to_string(r) + "'s key cannot be made");
  std::vector<bool> have(size_t(count) + 1);
  std::set<std::string> keys;
  const std::string* prev = nullptr;
  for (size_t i = 0; i < walk.entries.size(); i++) {
    const TAGENTRY& e = walk.entries[i];
    std::string at = "entry " + std::to_string(i + 1) + " (record " + std::to_string(e.rec) + ")";
    if (e.rec == 0 || e.rec > count) {
      fault(at + ": no such record");
      continue;
    }
    // The entry is reported but still goes through the key and order checks below.
    if (have[e.rec]) fault(at + ": the record's second entry");
    have[e.rec] = true;
    if (stored[e.rec] != e.key) {
      fault(at + ": a key the record does not have");
      // Skipped before prev is set, so a wrong key is not also reported as disorder at the next
      // entry.
      continue;
    }
    const std::string& key = order[e.rec];
    if (walk.distinct && !keys.insert(key).second) fault(at + ": a key held twice");
    // Equal neighbours pass in either direction. In a rising tag, B followed by A is a fault; in a
    // falling one, A followed by B is.
    if (prev && (walk.falling ? *prev < key : key < *prev)) fault(at + ": out of order");
    prev = &key;
  }
  // A tag of one record per key may lack a key whose first record changed: REINDEX finds it.
  for (uint32_t r = 1; r <= count && !walk.distinct; r++)
    if (!have[r]) fault("record " + std::to_string(r) + " has no entry");
  for (uint32_t r = 1; r <= count && walk.distinct && every; r++)
    if (!keys.count(order[r])) fault("record " + std::to_string(r) + "'s key is held by no entry");
}

}  // namespace

std::string dbfindexcheck(WORKAREA* w, bool every) {
  std::string out;
  if (!w->binding) return out;
  int32_t count = dbfreccount(w);
  // Making keys for other records may move the table, so the record number is put back at the end.
  uint32_t keep = w->recno;
  for (int n = 1; n <= dbftagcount(w); n++) checktag(w, n, count > 0 ? uint32_t(count) : 0, every, out);
  w->recno = keep;
  return out;
}
