// The open-module registry: modules held by key in the open-module lists of the variable pool
// (memvar.modnames, modobjects, modextras), innermost last. Program modules ("INT.") hold their
// INTP; closing one leaves the INTP and frees it. Windows of other kinds are closed through a
// hook that the screen runner installs; until then their entries are only removed.
#pragma once
#include <cstdint>

// Enters an opened module: key, its object, and one more entry (the region, none here). kept:
// the key's text is the object's own and stays until the module is closed (not copied).
void moduleregister(const char* key, void* object, bool kept = false);
// Closes the innermost open module with the key (a key not open does nothing); count is
// ignored, procedure names the procedure that ran.
void moduleclose(const char* key, int count, const char* procedure);
// moduleclose of the entry at index i, known to be the innermost open module with the key.
void modulecloseat(int32_t i, const char* key);
// The innermost open module with the key, as its index in the lists; -1 when none.
int32_t modulefind(const char* key);

// Closing a module window (screen "SCR." and browse "TAB." kinds): the screen runner's.
using MODWINCLOSE = void (*)(const char* key, uint32_t index);
extern MODWINCLOSE modwinclose;
