// Data built-ins: MEMOSUM, SEPASEEK, PEEK and POKE.
#include "lang/bi/databi.h"

#include <memory>
#include <vector>

#include "core/ctype.h"
#include "langcore/msgno.h"
#include "langcore/numtext.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "langcore/apprules.h"
#include "langcore/picture.h"
#include "langcore/textrules.h"
#include "table/arealist.h"
#include "table/cur.h"

namespace {

struct DATABISTATE {
  std::unique_ptr<unsigned char[]> area;   // PEEK and POKE's bytes, none before the first POKE
};
DATABISTATE databi;

// Stays silent while lang.errordisplay is off; bimemosum then just ends with the variable
// unchanged.
void reportshown(int num) {
  if (lang.errordisplay) errorreport(num, "MEMOSUM()");
}

// MEMOSUM(variable, key, amount, picture, layout): the key's line of the text variable takes the
// amount added.
void bimemosum() {
  if (callframe.argc < 1 || argtype(1) != 'C') {
    errorreport(MSG_NOTTEXT, "MEMOSUM()");
    return;
  }
  std::string name = static_cast<const char*>(callframe.argv[1]);
  // Only ASCII letters are raised and trailing blanks dropped, so "total " is looked up as TOTAL.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  while (!name.empty() && name.back() == ' ') name.pop_back();
  int32_t pos = memvarfind(name.c_str());
  void* value = nullptr;
  if (pos <= 0 || varvalue(pos, &value) != 'C') return reportshown(MSG_NOTTEXT);
  std::string text = static_cast<const char*>(value);
  // An amount left out (type 'U') passes and counts as 0 below.
  if (argtype(2) != 'C' || (argtype(3) != 'N' && argtype(3) != 'U')) return reportshown(MSG_NOTNUMBER);
  std::string key = static_cast<const char*>(callframe.argv[2]);
  double amount = argtype(3) == 'N' ? *static_cast<double*>(callframe.argv[3]) : 0;
  const char* picture = "999,999";
  int32_t layout = 1;
  if (!argstr(4, picture, "999,999") || !argint(5, layout, 1)) return;
  std::string pic = picture;
  std::string result =
      memosumtext(text, key, amount, pic, layout, [&](double x) { return std::string(numpicture(x, pic.c_str(), 0)); });
  varset('C', result.c_str(), pos);
}

// SEPASEEK(alias, keys, width, field, prefix): each width-long piece of the key list sought in
// the alias's order; the field's values of the records found, joined by ",".
void bisepaseek() {
  const char *alias = nullptr, *keys = nullptr, *field = nullptr, *prefix = nullptr;
  int32_t width = 0;
  if (!argstr(1, alias) || !argstr(2, keys) || !argint(3, width) || !argstr(4, field) || !argstr(5, prefix, ""))
    return;
  std::string a = alias, k = keys, f = field, p = prefix;
  int area = areanum();
  std::string result;
  // A width of 0 would never advance the loop and a negative one would turn huge as size_t;
  // either, like an alias that cannot be selected, gives an empty text.
  if (width > 0 && areaselectalias(a.c_str()) == 0) {
    for (size_t at = 0; at < k.size(); at += size_t(width)) {
      // With width 3, "A01A02B1" is sought as "A01", "A02" and the shorter rest "B1", each behind
      // the prefix.
      curseek((p + k.substr(at, size_t(width))).c_str());
      if (cureof()) continue;
      CTYPE v = fieldtext(f.c_str());
      std::string s = ctypetext(v);
      ctypefree(v);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      // A blank field adds no empty item, so the list can hold fewer values than there were keys;
      // repeated values stay.
      if (s.empty()) continue;
      if (!result.empty()) result += ',';
      result += s;
    }
  }
  // Reached on every path once the area was noted, even when the alias could not be selected.
  selectno(area);
  resulttext(result.c_str());
}

// segment * 65536 + offset inside the area, else -1.
int64_t peekaddress(int32_t segment, int32_t offset) {
  // Computed in 64 bits, since a large segment times 65536 overflows 32. Segment 1, offset 5 gives
  // 65541; segment 1, offset -1 gives 65535, still inside; segment 16, offset 0 gives 1048576, the
  // area's size, hence -1.
  int64_t at = int64_t(segment) * 65536 + int64_t(offset);
  return at >= 0 && uint64_t(at) < PEEKAREASIZE ? at : -1;
}

void bipeek() {
  int32_t segment = 0, offset = 0;
  if (!argint(1, segment) || !argint(2, offset)) return;
  int byte = 0;
  areapeek(databi.area.get(), databi.area ? PEEKAREASIZE : 0, peekaddress(segment, offset), &byte);
  resultnum(byte);
}

void bipoke() {
  int32_t segment = 0, offset = 0, value = 0;
  if (!argint(1, segment) || !argint(2, offset) || !argint(3, value)) return;
  int64_t at = peekaddress(segment, offset);
  // Tested before the allocation, so a POKE outside the range does not create the area.
  if (at < 0) return;
  if (!databi.area) databi.area = std::make_unique<unsigned char[]>(PEEKAREASIZE);   // zeroed
  areapoke(databi.area.get(), PEEKAREASIZE, at, value);
}

}  // namespace

void peekareareset() { databi.area.reset(); }

void databiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"MEMOSUM", bimemosum}, {"SEPASEEK", bisepaseek}, {"PEEK", bipeek}, {"POKE", bipoke}};
  // A name without a keyword row is skipped; the handlers are local here and are reached through
  // these rows.
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
