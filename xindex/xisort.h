// Sorting for index builds within a memory budget. Entries have one size: a sort form compared
// as bytes, the record (big-endian, so equal sort forms order by record), then bytes the
// caller keeps with the entry. Entries are gathered in memory; when the sorters of the process
// together hold xiset.sortmem bytes, the largest holder sorts its entries into a run, written
// to a run file in the temporary directory ("TEMPxx<station>.SRT"), and the runs are merged as
// the entries are read back. A build that fits in the budget never touches the disk. A sorter
// that sorts out its own entries keeps its blocks and arrays for the entries that follow. The
// run file is removed when the sorter goes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct XISORTENT;
struct XISORTRUN;

struct XISORT {
  XISORT(uint32_t keybytes, uint32_t extra);   // sort form bytes, bytes kept after the record
  ~XISORT();
  XISORT(const XISORT&) = delete;
  XISORT& operator=(const XISORT&) = delete;

  uint32_t cmplen;                 // bytes compared: the sort form and the record
  uint32_t esize;                  // bytes of an entry
  uint64_t total = 0;              // entries added
  bool failed = false;             // the run file could not be written or read
  std::string path;                // the run file, once there is one

  // Fed entries in blocks of 2^bits entries; sorted: their order (after start).
  uint32_t bits = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  size_t n = 0;                                // entries held in memory
  std::unique_ptr<XISORTENT[]> order;          // held entries in sorted order
  std::unique_ptr<XISORTENT[]> spare;          // the radix sort's second array
  size_t ordercap = 0, sparecap = 0;           // entries they have room for
  bool sorted = false;                         // order is that of the held entries
  // The order entries hold whole entries: the shared prefix, then their compared bytes and
  // record (entries of no extra bytes whose differing bytes the numbers hold).
  bool whole = false;
  std::vector<uint8_t> prefix;                 // the bytes every held entry starts with
  std::vector<uint8_t> made;                   // the entry answered last, made from its order entry
  bool risingrecs = true;                      // held entries were added in rising records
  uint32_t lastrec = 0;                        // the record added last
  int h = -1;                                  // run file
  int64_t end = 0;                             // bytes written to it
  std::vector<XISORTRUN> runs;
  std::vector<uint32_t> heap;                  // runs being merged, smallest entry first
  size_t room = 0;                             // entries a run's read buffer holds
  bool reading = false;                        // started: its entries stay where they are
  size_t at = 0;                               // next held entry read (no runs)
  int32_t last = -1;                           // the run of the entry answered last

  uint8_t* held(size_t i) const {
    return blocks[i >> bits].get() + (i & ((size_t(1) << bits) - 1)) * esize;
  }
};

// Room for the next entry of record rec (the record stored); the caller fills the sort form
// and the bytes after the record. None when a run could not be written (failed) or memory
// ran out.
uint8_t* xisortadd(XISORT& s, uint32_t rec);
// The record of an entry.
uint32_t xisortrec(const XISORT& s, const uint8_t* e);
// Every entry added: the held entries go to a run too when there are runs (their memory goes).
// 0 or -1 as xisortstart.
int xisortdone(XISORT& s);
// From the first entry in order (again, when called again). 0, or -1 when a run could not be
// written or read (failed) or memory ran out.
int xisortstart(XISORT& s);
// The next entry in order, valid until the next call; none at the end or when a run could not
// be read (failed).
const uint8_t* xisortnext(XISORT& s);
