// The typed slot store: reset, store, free and the EMPTY() rule.
#include "lang/slots.h"

#include <cstdint>
#include <cstring>
#include <malloc.h>

#include "core/mem.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"

namespace {

MEMBUFF& mb() { return memvar.slots; }

bool inslots(int32_t slot) { return slot > 0 && size_t(slot) < mb().types.size(); }

void* emptycell() { return mb().cells.empty() ? nullptr : mb().cells[0].bytes; }

// A "C" value that is a block of its own, not a cell of the store.
bool ownstext(const MEMBUFF& m, size_t slot) {
  if (m.types[slot] != 'C' || !m.values[slot]) return false;
  auto* p = static_cast<const VALCELL*>(m.values[slot]);
  return p < m.cells.data() || p >= m.cells.data() + m.cells.size();
}

// Frees slot's own text and puts it on cell 0 as "U".
void slotfree(int32_t slot) {
  MEMBUFF& m = mb();
  if (ownstext(m, slot)) memfree(m.values[slot]);
  m.types[slot] = 'U';
  m.values[slot] = emptycell();
}

bool blank(const char* s, size_t n) {
  for (size_t i = 0; i < n && s[i]; i++)
    if (s[i] != ' ') return false;
  return true;
}

}  // namespace

MEMBUFF::~MEMBUFF() {
  for (size_t i = 0; i < types.size(); i++)
    if (ownstext(*this, i)) memfree(values[i]);
}

void membuffreset() {
  MEMBUFF& m = mb();
  for (size_t i = 1; i < m.types.size(); i++) slotfree(int32_t(i));
  size_t n = sysvar.membuff;
  if (n < 2) n = 2;   // slot 0 plus at least one usable slot
  m.values.assign(n, nullptr);
  m.types.assign(n, 'U');
  m.cells.assign(n, VALCELL{});
  for (size_t i = 0; i < n; i++) m.values[i] = m.cells[0].bytes;
  m.nextfree = 1;
}

int32_t membuffsize() { return int32_t(mb().types.size()); }

void membuffset(char type, const void* value, int32_t slot, uint32_t length) {
  MEMBUFF& m = mb();
  if (slot <= 0) return;
  if (slot >= m.nextfree) {
    if (size_t(slot) + 1 > m.types.size()) {
      errorreport(MSG_NOROOM, "LOCAL");
      return;   // only when the reporter did not end the program
    }
    m.nextfree = slot + 1;
  }
  const char* v = static_cast<const char*>(value);
  VALCELL cell{};   // built apart first: the value may be the slot's own
  char* text = nullptr;
  switch (type) {
    case 'C': {
      size_t n = !v ? 0 : length ? length : std::strlen(v);
      if (n && ownstext(m, size_t(slot))) {   // the slot's own block, when the text fits it
        char* own = static_cast<char*>(m.values[slot]);
        if (malloc_usable_size(own) > n) {
          std::memmove(own, v, n);   // the value may lie in that block
          own[n] = 0;
          return;
        }
      }
      if (n) {
        text = static_cast<char*>(memalloc(n + 1));
        std::memcpy(text, v, n);
        text[n] = 0;
      }
      break;
    }
    case 'D':
      std::memset(cell.bytes, ' ', 8);
      if (v) std::memcpy(cell.bytes, v, strnlen(v, 8));
      break;
    case 'L': cell.bytes[0] = (v && (v[0] == 'T' || v[0] == 'Y')) ? 'T' : 'F'; break;
    case 'N': if (v) std::memcpy(cell.bytes, v, sizeof(double)); break;
    case 'M':
      if (length && v == m.values[slot] && m.types[slot] == 'C') return;   // already this text
      if (length) text = const_cast<char*>(v);
      break;
    default: break;
  }
  slotfree(slot);
  switch (type) {
    case 'C': case 'M': case 'B':
      m.types[slot] = 'C';
      if (type == 'B') m.types[slot] = 'B';
      m.values[slot] = text ? text : m.cells[slot].bytes;
      if (!text) m.cells[slot] = VALCELL{};
      return;
    case 'D': case 'L': case 'N':
      m.cells[slot] = cell;
      m.values[slot] = m.cells[slot].bytes;
      m.types[slot] = type;
      return;
    case 'A':   // an ARRAY that a variable owns, only borrowed: never freed here
      m.types[slot] = 'A';
      if (value) m.values[slot] = const_cast<void*>(value);
      return;
    default:
      m.types[slot] = type;
      return;
  }
}

void membuffclear(int32_t first) {
  MEMBUFF& m = mb();
  int32_t n = int32_t(m.types.size());
  for (int32_t i = first < 1 ? 1 : first; i < n; i++) {
    if (m.types[i] == 'U' && (i + 1 >= n || m.types[i + 1] == 'U')) break;
    slotfree(i);
  }
  int32_t f = first < 1 ? 1 : first;
  if (f < m.nextfree) m.nextfree = f;
}

bool membuffempty(int32_t slot) {
  if (!inslots(slot)) return true;
  const char* v = static_cast<const char*>(mb().values[slot]);
  switch (mb().types[slot]) {
    case 'U': return true;
    case 'C': return blank(v, SIZE_MAX);
    case 'D': return blank(v, 8);
    case 'L': return v[0] == 'F' || v[0] == ' ' || v[0] == 0;
    case 'N': {
      double x;
      std::memcpy(&x, v, sizeof x);
      return x == 0;
    }
    default: return false;
  }
}

char membufftype(int32_t slot) { return inslots(slot) ? mb().types[slot] : 'U'; }

void* membuffvalue(int32_t slot) {
  if (inslots(slot)) return mb().values[slot];
  return const_cast<char*>(static_cast<const char*>(emptycell() ? emptycell() : ""));
}
