// Field scrambler and its key table.
#include "core/scramble.h"

#include <cstdlib>
#include <cstring>
#include <mutex>


// Holds the key and hands it to fieldscramble, which does the byte work in both directions. The
// key is loaded once, on first use, from KSTKEY or this default, unless fieldkeyinit or
// fieldkeyset has filled it before. A text decodes only under the key it was encoded with.
const unsigned char FIELDKEYDEFAULT[FIELDKEYLEN] = {0x4B, 0x53, 0x9E, 0x27, 0xC1,
                                                     0x6D, 0x3A, 0xF2, 0x85, 0x1C};

static unsigned char g_key[FIELDKEYLEN];
static std::once_flag g_keyonce;

static int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool fieldkeyparse(const char* hex, unsigned char key[FIELDKEYLEN]) {
  if (!hex || std::strlen(hex) != 2 * FIELDKEYLEN) return false;
  // Parsed into a local copy, so a bad digit halfway leaves the caller's key untouched.
  unsigned char k[FIELDKEYLEN];
  for (int i = 0; i < FIELDKEYLEN; i++) {
    int hi = hexvalue(hex[2 * i]), lo = hexvalue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    k[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  std::memcpy(key, k, FIELDKEYLEN);
  return true;
}

static bool keyload() {
  const char* env = std::getenv("KSTKEY");
  if (env && fieldkeyparse(env, g_key)) return true;
  std::memcpy(g_key, FIELDKEYDEFAULT, FIELDKEYLEN);
  // False only for a KSTKEY that is set but malformed; an unset one is normal.
  return !env;
}

static const unsigned char* fieldkey() {
  std::call_once(g_keyonce, keyload);
  return g_key;
}

bool fieldkeyinit() {
  std::call_once(g_keyonce, [] {});   // a later first use must not load it again
  return keyload();
}

void fieldkeyset(const unsigned char key[FIELDKEYLEN]) {
  // Using up the flag first keeps a later first use from loading over this key.
  std::call_once(g_keyonce, [] {});
  std::memcpy(g_key, key, FIELDKEYLEN);
}

char* fieldencode(char* buf) { return fieldscramble(buf, fieldkey(), true); }

char* fielddecode(char* buf) { return fieldscramble(buf, fieldkey(), false); }
