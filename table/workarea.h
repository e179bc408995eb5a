// The table engine's records: the dBASE table header, field descriptors, the open table
// (WORKAREA), the work-area list (AREALIST) and the per-edition traits.
//
// Table file (".DBF"; ".BAK" backup, ".LBF" change log), little-endian:
//   0   1  format byte: 0x03 no memo; 0x83/0x8B ".DBT" memo; 0x93 ".DBX" memo; 0xA3 ".DBX"
//          memo, table of a system area
//   1   3  date of the last change: year mod 100 (other writers: year - 1900), month, day
//   4   4  record count (signed; negative is refused)
//   8   2  header length; the system writes 32 * (fields + 1) + 2
//   10  2  record length including the deletion byte
//   12 15  zero as the system writes them
//   27  1  0x1A in tables of the system areas, else 0
//   28  4  header word: meaning by edition (traits below)
//   32  32 per field: name (11, upper case, NUL-padded), type letter, 4 unused, length,
//          decimals, 14 zero
//   then 0x0D ending the field list, and 0x1A in files the system writes
//   records follow at the header length: byte 0 "*" deleted or blank, then the fields without
//   gaps. Widths: C length + 256 * decimals, N length, D 8, L 1, M and B 10 (block reference).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/ctype.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "file layouts are read in place");

// The format bytes (byte 0 above); DBF_DBT4: the ".DBT" of the dBASE IV form.
constexpr uint8_t DBF_PLAIN = 0x03, DBF_DBT = 0x83, DBF_DBT4 = 0x8B, DBF_DBX = 0x93,
                  DBF_SYSDBX = 0xA3;

#pragma pack(push, 1)
struct DBFHEADER {
  uint8_t format;
  uint8_t year, month, day;
  int32_t count;
  uint16_t hdrlen;
  uint16_t reclen;
  uint8_t reserved[15];
  uint8_t sysmark;   // byte 27
  uint32_t word28;
};

constexpr int TAGBITS = 72;   // production-index tags a field marks (FIELDDESC::tagbits)

// A field descriptor as read; the bytes the file leaves zero carry the layer's own data.
struct FIELDDESC {
  char name[11];
  char type;
  uint16_t width;       // 12-13: width by type
  uint16_t offset;      // 14-15: offset in the record, the first field at 1
  uint8_t len;          // 16
  uint8_t dec;          // 17
  uint8_t keymark;      // 18: key mark of the MTX key compiler
  uint8_t selected;     // 19
  uint8_t spare[2];     // 20-21
  uint8_t tempkey;      // 22: the temporary index's key uses the field
  uint8_t tagbits[TAGBITS / 8];   // 23-31: bit t-1 when tag t of the production index uses the field
};
#pragma pack(pop)
static_assert(sizeof(DBFHEADER) == 32 && sizeof(FIELDDESC) == 32);

enum : uint32_t { RECPASTEND = 0x20000000 };

enum : int { KIND_TABLE = 0, KIND_BACKUP = 1, KIND_LOG = 6 };

// What differs between the three editions apart from index logic.
enum class WORD28 { FLAG, DELCOUNT };
struct EDITION {
  const char* name;          // "CDX", "MDX", "MTX"
  const char* indexext;      // production index extension of a table
  const char* logindexext;   // index extension of a change-log table
  bool writeback;            // exclusive tables keep a write-back cache
  WORD28 word28;             // meaning of header bytes 28 to 31
};
extern const EDITION EDITION_CDX, EDITION_MDX, EDITION_MTX;
const EDITION& edition();
void editionset(const EDITION& e);

struct MEMOFILE;      // the table's memo file
struct INDEXFILE;     // an open index file of the edition's engine
struct INDEXTAG;      // a tag of an index file
struct INDEXBINDING;  // the table's face of the edition's index engine (table/indexbind.h)
struct FILTEREXPR;
struct SCOPEKEY;

struct RECCACHE {     // write-back cache of an exclusive table
  uint32_t* recnos = nullptr;
  uint8_t* images = nullptr;
  int capacity = 0;
  int used = 0;
  int reads = 0;      // file reads since the last cache write
  uint32_t low = 0, high = 0;   // lowest and highest record number held (used > 0)
  uint8_t* run = nullptr;       // capacity * record length + 1: one contiguous run at a flush
  uint32_t appendrun = 0;       // the record the last APPEND of a run made (0: no run open)
  int pending = 0;              // appended images held that the file does not have yet
};

// Records read ahead in one block: valid only while nobody else can write the table (exclusive
// use or the whole-table lock); dropped at UNLOCK.
struct RECBLOCK {
  uint8_t* data = nullptr;      // RECBLOCKBYTES
  int32_t first = 0;            // record number of the first record held
  int32_t count = 0;            // whole records held; 0 none
  int32_t last = 0;             // record of the last fill asked for
  uint8_t scattered = 0;        // the last fill jumped there and no read used the block since
};
enum : int { RECBLOCKBYTES = 65536 };

struct WORKAREA {
  CTYPE path;                     // file name without extension
  int handle = -1;
  char alias[10] = {};
  uint8_t changed = 0;            // written since the header was last written
  uint8_t kind = KIND_TABLE;
  uint32_t lastappended = 0;
  MEMOFILE* memo = nullptr;       // owned
  INDEXFILE* prodindex = nullptr;
  INDEXFILE* curindex = nullptr;  // null, the production or the temporary index
  INDEXFILE* tempindex = nullptr;
  INDEXBINDING* binding = nullptr;  // owned; null while no index engine is installed
  WORKAREA* log = nullptr;        // attached change-log table, owned
  uint8_t rollback = 0;           // rollback or replay running
  uint8_t pinned = 0;             // a log walk or an evaluation over it pins the table: no close
  ARRAY valuelist;                // key pieces of the first unique tag (change log)
  INDEXTAG* curtag = nullptr;
  int curtagnum = 0;              // 1-based, 0 natural order, -1 not yet counted
  int tagbitwidth = 1;
  RECCACHE cache;
  RECBLOCK block;
  uint32_t serial = 0;            // set at each open: field handles check it
  uint32_t changes = 0;           // record and memo writes by this process: kept reads
                                  // compare it
  int32_t lockedrec = -1;
  uint8_t exclusive = 1;
  uint8_t tablelocked = 0;
  uint8_t lockcapable = 0;
  uint8_t safe = 1;
  DBFHEADER hdr = {};
  uint8_t countcached = 0;
  uint8_t countdeferred = 0;
  int fieldcount = 0;
  FIELDDESC* fields = nullptr;    // owned
  // A name no field has is told at once: bit n of namelens when a field's name is n long, bit c
  // of namefirst when one begins with byte c (dbfnamesfilter; namesknown once it is made).
  uint16_t namelens = 0;
  uint8_t namesknown = 0;
  uint64_t namefirst[4] = {};
  int32_t bufrec = -1;            // record held in the buffer, -1 none
  uint8_t* recbuf = nullptr;      // record length + 1 bytes, the last 0x1A
  FILTEREXPR* filter = nullptr;
  SCOPEKEY* scopetop = nullptr;
  SCOPEKEY* scopebot = nullptr;
  int32_t scopeleft = 0;
  int32_t scopedone = 0;
  uint32_t recno = 0;             // 0 before the first, 1..count, RECPASTEND past the end
  int intenthandle = -1;          // the intent file (table/intent.h), once needed
  int intentslot = -1;            // this station's slot in it, locked
  int intentkind = 0;             // what the slot says
  bool cutrepair = false;         // at open: an intent nobody holds waits for its repair
  uint32_t intentrec = 0;         // and the record it names (KEYS) or its tail (the first appended)
  uint32_t tailsalt = 0;          // the tail's sums are taken with it (intentsum.cpp); new per tail
  std::vector<uint32_t> intentrecs;   // INTENTRECORDS: the records the slot's list names
  uint32_t redofill = 0;          // bytes of the slot's redo in use until the table is durable
  uint64_t redogen = 0;           // the redo's generation: its entries carry it
  std::vector<std::pair<int64_t, int64_t>> redospans;   // table bytes the redo holds (from, to)
  bool redodue = false;           // the redo's clear is written, its sync waits (see dbfdurable)
  bool slotresync = false;        // a lock went since the slot's last sync: sync it again first
  bool slotdue = false;           // the slot's write waits for the sync of the redo that follows
  uint32_t redosettled = 0;       // dead stations' redos settled under this lock: over this
                                  // record, the whole table (UINT32_MAX) or none yet (0)
};

enum : int { AREAS = 53 };

struct AREALIST {
  WORKAREA* slots[AREAS + 1] = {};  // owned; slot 0 unused
  int maxarea = 50;
  uint8_t deleted = 0;
  uint8_t exclusive = 1;
  uint8_t talk = 0;
  uint8_t logguard = 1;
  uint8_t safe = 1;
  int dbxblock = 128;
  int mtxnodes = 32;
  int current = 1;
  WORKAREA* cur = nullptr;        // always the table of slot `current`
  uint8_t indexopen = 1;          // dbfopen opens the table's index file
  int stationnum = 0;
};

extern AREALIST arealist;         // the one list of the program
extern int32_t lasterror;         // number of the last table-layer error, cleared on entry

