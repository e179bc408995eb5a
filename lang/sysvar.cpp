// The system-variable table: row descriptors and names from lang/sysvar.def, lookup by name,
// reading a row as a language value and storing a value into a row.
#include "lang/sysvar.h"

#include <cmath>
#include <cstring>

#include "langcore/coreset.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/slots.h"

// Gives settings held in several structs one table that is searched by name and read or written by
// row. sysvarget asks the shadow hook first, then goes through sysvarfind and sysvarvalue and
// leaves the value in a slot; sysvarset checks the value's letter against the row's and converts
// the value to the cell's kind. The descriptors point straight at the live settings, so a store is
// seen at once by code that reads the structs.
SYSVARS sysvar;

namespace {

// The C++ kind of a cell, apart from its type letter: INT and I32 are both 32-bit, but INT refuses
// numbers outside 0 to 255 while I32 saturates.
enum class CELL : uint8_t { NONE, BYTE, U32, I32, INT, BOOL, TEXT, STR, DATE };

struct SYSVARDESC {   // one row: the setting's cell, the type letter, the cell's kind and width
  void* setting;
  char type;
  CELL cell;
  uint16_t width;     // longest text of a "C" cell
};

struct NOCELL {};
constexpr NOCELL nocell;

// The overloads pick the cell kind from the setting's C++ type, so changing a field's type in its
// struct changes how its row is read and stored. A row without a setting gets a null pointer,
// which sysvarvalue and sysvarset turn away.
SYSVARDESC desc(char t, NOCELL) { return {nullptr, t, CELL::NONE, 0}; }
SYSVARDESC desc(char t, uint8_t& c) { return {&c, t, CELL::BYTE, 0}; }
SYSVARDESC desc(char t, uint32_t& c) { return {&c, t, CELL::U32, 0}; }
// "I" rows kept in an int (coreset's) hold 0 to 255 like the byte cells; "N" rows the full range.
SYSVARDESC desc(char t, int32_t& c) { return {&c, t, t == 'I' ? CELL::INT : CELL::I32, 0}; }
SYSVARDESC desc(char t, bool& c) { return {&c, t, CELL::BOOL, 0}; }
SYSVARDESC desc(char t, DTYPE& c) { return {&c, t, CELL::DATE, 0}; }
SYSVARDESC desc(char t, std::string& c) { return {&c, t, CELL::STR, SYSVARTEXT}; }
// The width leaves room for the NUL: a char[21] cell takes 20 bytes.
template <size_t N>
SYSVARDESC desc(char t, char (&c)[N]) { return {c, t, CELL::TEXT, uint16_t(N - 1)}; }

// Built on first use. The rows keep addresses, so sysvarreset has to assign into the existing
// objects rather than replace them.
const SYSVARDESC* table() {
  static const SYSVARDESC rows[] = {
#define SYSVAR(name, type, cell) desc(type, cell),
#include "lang/sysvar.def"
#undef SYSVAR
  };
  static_assert(sizeof rows / sizeof rows[0] == SYSVARROWS, "sysvar.def has one line per row");
  return rows;
}

const char* const barenames[SYSVARROWS] = {
#define SYSVAR(name, type, cell) name,
#include "lang/sysvar.def"
#undef SYSVAR
};

// The name cells as start-up loads them: blank-padded to 4, NUL-filled to 16.
struct NAMECELLS {
  char cells[SYSVARROWS][SYSVARNAMEW] = {};
  NAMECELLS() {
    for (int i = 0; i < SYSVARROWS; i++) {
      size_t n = std::strlen(barenames[i]);
      std::memcpy(cells[i], barenames[i], n);
      // "LF" becomes "LF" and two blanks; an empty name stays all NUL, which sysvarfind skips by
      // its first byte.
      if (n > 0)
        for (; n < 4; n++) cells[i][n] = ' ';
    }
  }
};

const NAMECELLS& names() {
  static const NAMECELLS n;
  return n;
}

SYSVARSHADOW g_shadow = nullptr;

bool inrows(int row) { return row >= 0 && row < SYSVARROWS; }

// The whole part of x when it lies in [lo, hi], as a 64-bit integer.
bool wholein(double x, double lo, double hi, int64_t* out) {
  if (!std::isfinite(x)) return false;
  // Truncated before the range test, so with 0 to 255 both -0.5 and 255.9 pass, as 0 and 255.
  double w = std::trunc(x);
  if (w < lo || w > hi) return false;
  *out = int64_t(w);
  return true;
}

int storetext(const SYSVARDESC& d, const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  // Longer text is cut at the width, counted in bytes, and still stored.
  if (n > d.width) n = d.width;
  if (d.cell == CELL::STR) {
    static_cast<std::string*>(d.setting)->assign(s ? s : "", n);
  } else {
    char* c = static_cast<char*>(d.setting);
    std::memcpy(c, s ? s : "", n);
    c[n] = 0;
  }
  return 1;
}

int storenum(const SYSVARDESC& d, double x) {
  int64_t w = 0;
  switch (d.cell) {
    case CELL::U32:
      if (!wholein(x, 0, 4294967295.0, &w)) return 0;
      *static_cast<uint32_t*>(d.setting) = uint32_t(w);
      return 1;
    case CELL::BYTE:
    case CELL::INT:
      if (!wholein(x, 0, 255, &w)) return 0;   // out of range: the setting keeps its value
      if (d.cell == CELL::BYTE)
        *static_cast<uint8_t*>(d.setting) = uint8_t(w);
      else
        *static_cast<int*>(d.setting) = int(w);
      return 1;
    case CELL::I32:
      // NaN would slip through both comparisons below, and converting it to an integer is
      // undefined; infinities are caught there and saturate.
      if (std::isnan(x)) return 0;
      x = std::trunc(x);
      if (x > 2147483647.0) x = 2147483647.0;    // saturate rather than wrap
      if (x < -2147483648.0) x = -2147483648.0;
      *static_cast<int32_t*>(d.setting) = int32_t(x);
      return 1;
    default:
      return 0;
  }
}

void storelogical(const SYSVARDESC& d, bool on) {
  if (d.cell == CELL::BOOL)
    *static_cast<bool*>(d.setting) = on;
  else if (d.cell == CELL::BYTE)
    *static_cast<uint8_t*>(d.setting) = on ? 1 : 0;
}

}  // namespace

void sysvarreset() {
  sysvar = SYSVARS();
  coreset = CORESET();
  resolveset.dbfname.clear();
}

char sysvartype(int row) { return inrows(row) ? table()[row].type : 0; }

const char* sysvarname(int row) { return inrows(row) ? names().cells[row] : ""; }

const char* sysvarresource(int id) {
  int row = id - SYSVARRES;
  if (!inrows(row) || !*barenames[row]) return nullptr;
  return barenames[row];
}

int sysvarfind(const char* name) {
  char key[SYSVARNAMEW];
  std::memset(key, ' ', sizeof key);
  size_t n = name ? std::strlen(name) : 0;
  if (n > SYSVARNAMEW - 1) n = SYSVARNAMEW - 1;
  std::memcpy(key, name ? name : "", n);
  if (n > 0) {
    for (int row = 1; row < SYSVARROWS; row++) {
      const char* cell = names().cells[row];
      // Compares only the length given, so an abbreviation finds the first row in table order that
      // starts with it; case must match.
      if (*cell && std::memcmp(cell, key, n) == 0) return row;
    }
  }
  if (lang.errordisplay) errorreport(MSG_NOVAR, name);
  return 0;
}

int sysvarget(const char* name, int32_t* pos) {
  // Asked before the table, so a screen item hides a row of the same name and needs no row at all.
  if (int32_t item = sysvarshadow(name)) {
    *pos = item;
    return SYSVARITEM;
  }
  *pos = 0;
  int row = sysvarfind(name);
  if (!row) return 0;
  SYSVALUE v = sysvarvalue(row);
  // With next free 5 the value goes into slot 5, the answer is position -5 and membuffset moves
  // next free to 6.
  int32_t slot = memvar.slots.nextfree;
  if (v.type == 'N')
    membuffset('N', &v.num, slot);
  else
    membuffset(v.type, v.text.c_str(), slot);
  *pos = -slot;
  return row;
}

SYSVALUE sysvarvalue(int row) {
  SYSVALUE v;
  if (!inrows(row) || !table()[row].setting) return v;
  const SYSVARDESC& d = table()[row];
  switch (d.cell) {
    case CELL::BYTE:
      // A byte cell serves both letters, so only the row's type tells a logical from a number.
      if (d.type == 'L') {
        v.type = 'L';
        v.text = *static_cast<uint8_t*>(d.setting) ? "T" : "F";
      } else {
        v.type = 'N';
        v.num = *static_cast<uint8_t*>(d.setting);
      }
      break;
    case CELL::BOOL:
      v.type = 'L';
      v.text = *static_cast<bool*>(d.setting) ? "T" : "F";
      break;
    case CELL::U32: v.type = 'N'; v.num = *static_cast<uint32_t*>(d.setting); break;
    case CELL::I32: v.type = 'N'; v.num = *static_cast<int32_t*>(d.setting); break;
    case CELL::INT: v.type = 'N'; v.num = *static_cast<int*>(d.setting); break;
    case CELL::TEXT: v.type = 'C'; v.text = static_cast<const char*>(d.setting); break;
    case CELL::STR: v.type = 'C'; v.text = *static_cast<std::string*>(d.setting); break;
    case CELL::DATE:
      v.type = 'D';
      v.text.assign(static_cast<DTYPE*>(d.setting)->d, 8);
      break;
    case CELL::NONE: break;
  }
  return v;
}

int sysvarset(int row, const void* value, char type) {
  if (!inrows(row) || !table()[row].setting) return 0;
  const SYSVARDESC& d = table()[row];
  const char* text = static_cast<const char*>(value);
  bool istext = type == 'C' || type == 'D';   // texts a "C" or "D" setting takes
  switch (d.type) {
    case 'C':
      if (!value) return storetext(d, nullptr);
      return istext ? storetext(d, text) : 0;
    case 'D':
      if (!value || !istext) return 0;
      *static_cast<DTYPE*>(d.setting) = datecopy(text);   // blank unless 8 characters
      return 1;
    case 'I':
      // Tied to the row's index and to a byte cell: a row added ahead of it in sysvar.def would
      // move this rule to another setting.
      if (row == 3 && type == 'L' && value) {   // SET_FONT takes a logical too
        *static_cast<uint8_t*>(d.setting) = text[0] == 'T' ? 1 : 0;
        return 1;
      }
      return type == 'N' && value ? storenum(d, *static_cast<const double*>(value)) : 0;
    case 'L':
      if (value && type != 'L' && type != 'C') return 0;
      // Only a capital T switches on; a null value or any other text switches off.
      storelogical(d, value && text[0] == 'T');
      return 1;
    case 'N':
      if (!value) return storenum(d, 0);
      return type == 'N' ? storenum(d, *static_cast<const double*>(value)) : 0;
    default:
      return 0;
  }
}

void sysvarshadowset(SYSVARSHADOW hook) { g_shadow = hook; }

int32_t sysvarshadow(const char* name) { return g_shadow ? g_shadow(name) : 0; }
