// Defaults of the generator handlers (generator/genhandlers.h) that answer "not available".
// One block a function: a file that defines the function removes its block here.
#include "generator/genhandlers.h"

#include "lang/bi/bi_whole.h"

// ======== quick windows and environment files

