// Amounts in words: CHINNUM in the Chinese numerals of the host's message 68, SAYTOTAL in
// English words with the cents (the shared rules of langcore/amounts).
#include <string>

#include "engine/tvint.h"
#include "langcore/amounts.h"

namespace tv {

void h_chinnum(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "N", "CHINNUM")) return setresult(ctx, "", 'C');
  double x = argnum(ctx, 1);
  if (!(x >= 0 && x <= 999999999)) {
    report(ctx, TVM_NUMRANGE, "CHINNUM");
    return setresult(ctx, "", 'C');
  }
  const char* table = TV_CALL(ctx, hostmsgtext)(ctx, 68);
  setresult(ctx, chinnumtext(x, table ? table : "").c_str(), 'C');
}

void h_saytotal(THREADCTX* ctx) {
  setresult(ctx, checkargs(ctx, 1, "N", "SAYTOTAL") ? saytotaltext(argnum(ctx, 1)).c_str() : "", 'C');
}

}  // namespace tv
