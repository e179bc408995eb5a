// MDX engine table: binds the multiple-index backend's operations to the lower interface.
#include "xindex/mdxint.h"

#include <cstring>

namespace {

int keyform(XTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  return mdxkeyform(mdxtag(t), k, out, len);
}

// Text comes back at the full key length, so the blanks that keyform padded with are still there.
XKEY keyvalue(XTAG* x, const uint8_t* stored) {
  MDXTAG* t = mdxtag(x);
  if (t->type == 'C') return xikeytext(reinterpret_cast<const char*>(stored), t->keylen);
  if (t->type == 'N') return xikeynum(mdxnumvalue(stored));
  double v;
  // A byte pointer promises no alignment for a double, so the bytes are copied.
  memcpy(&v, stored, 8);
  return xikeydate(v);
}

int flush(XINDEX* x) { return xiflushheld(mdxfile(x), mdxheldflush); }
int rebuild(XINDEX* x, XIFEED feed, void* ctx) { return xirebuildheld(mdxfile(x), mdxheldflush, mdxrebuild, feed, ctx); }

// Filled by position, so entries must keep the order of XIENGINE's members.
const XIENGINE engine = {
    "MDX", mdxopen, mdxcreate, mdxclose, mdxtagbyname, mdxtagnext, mdxtaginfo, mdxtagtype,
    mdxtagunique, keyform, mdxinsert, mdxremove, mdxlock, mdxunlock,
    MDXNAV::refresh, MDXNAV::seek, MDXNAV::top, MDXNAV::bottom, MDXNAV::eof, MDXNAV::skip,
    MDXNAV::go, MDXNAV::position, MDXNAV::goposition, MDXNAV::recno, MDXNAV::key,
    rebuild, flush, keyvalue,
};

}  // namespace

// mdxopen and mdxcreate store this table's address in the file object, so it needs static
// lifetime.
const XIENGINE& mdxengine() { return engine; }
