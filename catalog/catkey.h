// Catalogue keys and the lookup behind the module loader, shared with the catalogue writer.
#pragma once
#include <cstdint>

#include "catalog/catalogue.h"

struct MODKEY {
  char text[MODKEYW + 1];   // kind, ".", name, blank-padded (cut keys end early)
  int len;                  // bytes compared: 20, or the cut key's own length
};

// Upper-cases the name in place (ASCII letters, never the second byte of a Big5 character),
// unless the kind is "HLP".
void modnamecase(char* name, const char* kind);
// The key of kind and name: the kind's first three characters, ".", the name (at most 16 bytes,
// never half a Big5 character). With shared, a name continuing TAB.BROWSE or SCR.EDIT with a
// character up to "9" (signed) gives the cut key of that shared record.
MODKEY modkeymake(const char* kind, const char* name, bool shared);
// Looks the key up in the current area (the catalogue) with the catalogue filter out of the way
// and under the catalogue lock: positioned on the record (the first in key order among those
// that begin with a cut key) and true, or at end of file and false.
bool catseek(const MODKEY& key);
// The whole-table lock of a lookup or an append (18 seconds); false when the caller already
// holds a lock of its own on the catalogue (kept as it is) or the lock was refused.
bool catlock();
