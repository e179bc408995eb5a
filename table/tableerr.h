// The table layer's error protocol: the lasterror cell (declared in workarea.h) and the
// operations that report a message and store its number there.
#pragma once
#include <cstdint>

#include "table/workarea.h"

// Reports message n with the short text (may be null) through errorreport and stores n in
// lasterror; answers n.
int errorset(int n, const char* text = nullptr);
int errorsetcode(int n, const char* text = nullptr);
// Reports the failed file call in errno through fileerror (message chosen from the error, with
// the name) and stores the run-time error number itself in lasterror; answers it.
int filefailed(const char* name);
// While it lasts (with on), messages are answered, not shown: what the next open finds a cut
// left damaged is repaired, never put to the user.
struct ERRORSQUIET {
  explicit ERRORSQUIET(bool on = true);
  ~ERRORSQUIET();
  ERRORSQUIET(const ERRORSQUIET&) = delete;
  ERRORSQUIET& operator=(const ERRORSQUIET&) = delete;
  bool on;
  void (*was)(int, const char*) = nullptr;
};
// Short texts: v right-aligned in width w (the STR() rules), e.g. " 51" for 51 in 3.
const char* numtext(int64_t v, int w);
