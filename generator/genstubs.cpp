// Defaults of the generator handlers (generator/genhandlers.h) that answer "not available".
// One block a function: a file that defines the function removes its block here.
#include "generator/genhandlers.h"

#include "lang/bi/bi_whole.h"

// ======== debugger

// ---- begin gen_userscr
uint8_t gen_userscr(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_userscr

// ======== quick windows and environment files

