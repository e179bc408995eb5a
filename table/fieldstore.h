// The store path of every REPLACE and edited value (a screen item, a GET, a browse cell): a
// field of the current record, or of another area's ("ALIAS->NAME"), changed with its post and
// replace rules under the record lock the change needs.
#pragma once
#include <cstdint>
#include <memory>

#include "table/dbflock.h"
#include "table/rules.h"

struct WORKAREA;

// A lock taken for a rule's change and given back on leaving: the current record (RLOCK) or
// with whole set the current table (FLOCK), each with the wait given. The record the table
// held locked before is locked again after. ok is false when the lock could not be had; with
// report a refusal the wait did not ask about is message 131.
struct RULELOCK {
  WORKAREA* w = nullptr;
  int32_t before = -1;
  bool whole;
  bool ok = true;
  explicit RULELOCK(bool table = false, int wait = LOCKWAIT, bool report = false);
  RULELOCK(const RULELOCK&) = delete;
  RULELOCK& operator=(const RULELOCK&) = delete;
  ~RULELOCK();
};

// REPLACE of a field ("NAME" or "ALIAS->NAME") with its field rules. mode 0 stores the value,
// 'I' adds it to the field's number, 'D' subtracts it, 1 evaluates v.text as an expression of
// the value's type. Another area's record is locked for the change when it is not. False when
// refused: no value (message 82) or the lock could not be had.
bool rulereplace(const RULEVALUE& v, const char* ref, int mode);
void rulereplacenum(const char* ref, double value, char mode);
// The same for a field of the current area found once by fieldhandle (mode 0): its name is
// not looked up again.
bool rulereplaceat(const RULEVALUE& v, const FIELDHANDLE& h);
void rulereplacetext(const char* ref, const char* text);

// An edited value (a screen item, a GET, a browse cell) stored into a field ("NAME" or
// "ALIAS->NAME") of its table's current record: a value of another type than the field's is
// message 121 (a memo takes a text, a binary field is left alone); the record lock is taken
// unless the table or the record is held already, a refusal reported once (the lock wait's
// question, or message 131 without a wait) and nothing written; the value goes through the
// field's rules; only the lock taken here is given back. False when the value was not stored.
bool fieldstore(const char* ref, const RULEVALUE& v, int wait);
// The current record held while several edited values are stored (fieldstore finds it held):
// the lock taken, reported and given back as fieldstore does.
class FIELDHOLD {
 public:
  explicit FIELDHOLD(int wait);
  ~FIELDHOLD();
  FIELDHOLD(const FIELDHOLD&) = delete;
  FIELDHOLD& operator=(const FIELDHOLD&) = delete;
  bool ok() const;

 private:
  std::unique_ptr<RULELOCK> m_lock;
};
