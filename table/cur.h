// The current-work-area operations: the procedural face of the table engine for every other
// part of the program.
//
// Protocol: every operation clears lasterror on entry unless marked "keeps"; one that needs a
// table reports message 135 when the current area is empty and does nothing more; a neutral
// one answers 0, false or an empty text there without a message. Order and tag numbers are
// taken as one byte. Fields by reference: "NAME", "A->NAME" (a capital letter is an area
// 1 to 26) or "ALIAS->NAME", resolved without changing the current area.
#pragma once
#include <cstdint>

#include "core/ctype.h"
#include "table/workarea.h"

int curuse(const char* file, const char* tag = nullptr);   // empty file: closes the area
void curclose();

// Orders and tags.
int curorderset(int n);
int curordertag(const char* tag);
void curtempclose();
int curordernum();
bool curhasindex();                     // keeps
CTYPE curtagexpr(int n);                // n = 0: the current tag
CTYPE curtagname(int n);
int curtagcount();
bool curtagunique(int n);
bool curtagdescending(int n);

// Movement and position.
void curgoto(int32_t n);
void curgotop();
void curgobottom();
void curskip(int32_t n);
bool curbof();
bool cureof();
uint32_t currecno();                    // count + 1 past the end
int64_t arearecnoof(int n);             // keeps; stored number, -1 for an empty area

// Seeks in the current order (table/curseek.cpp): exact, or soft (the next higher key when the
// key is missing); a text key is sought over its own length.
int curseek(const char* key);
int curseeknum(double x);
int cursoftseek(const char* key);
int cursoftseeknum(double x);
// Filter and scope bounds of the current table. curfilter answers 0 also when the condition
// does not compile (lasterror 147, the table left without filter); an empty text clears.
int curfilter(const char* condition);
const char* curfiltertext();            // neutral
int curscope(const char* top, const char* bottom);   // keeps; an empty text clears a bound
const char* curscopetop();              // neutral; "" when unset
const char* curscopebot();              // neutral

// Locks.
bool curflock(int seconds);
bool currlock(int seconds);
int curunlock();                        // UNLOCK

// Changes.
void curreplace(const char* name, const char* text);
void curreplacenum(const char* name, double x);
void curdelete();
void currecall();
bool curdeleted();
uint32_t curdelcount();
void curappend();
void curappendcopy(const char* alias);
int32_t curreccount();
void curcommit();                       // COMMIT
int curselectfield(const char* name);
int64_t curfilesize();                  // keeps

// Fields by reference. fieldvalue: the width with *value in the record buffer, or for "M" the
// length with *value a block the caller frees with memfree; a bad reference gives type "U".
int fieldvalue(const char* ref, char** value, char* type);
char fieldtypeof(const char* ref);
char fieldinfo(const char* ref, int* len, int* dec);
uint8_t curfieldmark(const char* ref);
int32_t fieldmemolen(const char* ref);  // a bad reference is reported (135 or 137)

// A field reference resolved once: the table (checked by its open serial), the area and the
// field. Access by handle skips the name lookup; a handle whose table was closed or reopened
// since reads as a bad reference (type "U") and is refused by the writes (137).
struct FIELDHANDLE {
  WORKAREA* w = nullptr;
  uint32_t serial = 0;
  int area = 0;
  int field = -1;
};
int fieldhandle(const char* ref, FIELDHANDLE* h);   // 0, or 135/137 (not reported)
bool fieldhandleok(const FIELDHANDLE& h);           // keeps
int fieldvalueat(const FIELDHANDLE& h, char** value, char* type);   // as fieldvalue
void curreplaceat(const FIELDHANDLE& h, const char* text);          // REPLACE in h's table
void curreplacenumat(const FIELDHANDLE& h, double x);

// A value typed for a field ("NAME" or "ALIAS->NAME") of its table's current record, seen by
// the conditions read while it lives (a VALID judging it) and written nowhere: its bytes lie
// in the record buffer until the end, when the field's own bytes come back. A memo or binary
// field, a value of another type or one the field cannot hold, and no record, show nothing.
// type: "C", "N" (num), "D" (text YYYYMMDD) or "L" (text "T" or "F").
class FIELDPEEK {
 public:
  FIELDPEEK(const char* ref, char type, const char* text, double num);
  ~FIELDPEEK();
  FIELDPEEK(const FIELDPEEK&) = delete;
  FIELDPEEK& operator=(const FIELDPEEK&) = delete;

 private:
  FIELDHANDLE m_h;
  int32_t m_rec = 0;
  char m_before[256] = {};
};
