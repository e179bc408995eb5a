// CDX engine table: binds the compound-index backend's operations to the lower interface.
#include "xindex/cdxint.h"

namespace {

// On success exactly keylen bytes are written to out, so it needs that much room; on a type
// mismatch len stays unset.
int keyform(XTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  return cdxkeyform(cdxtag(t), k, out, len);
}

XKEY keyvalue(XTAG* x, const uint8_t* stored) {
  CDXTAG* t = cdxtag(x);
  // Numbers and dates share one 8-byte form, so only the tag's type tells them apart; cdxreadtag
  // leaves it 'C' until cdxtagtype changes it.
  if (t->type == 'C') return xikeytext(reinterpret_cast<const char*>(stored), t->keylen);
  double v = cdxnumvalue(stored);
  return t->type == 'D' ? xikeydate(v) : xikeynum(v);
}

int flush(XINDEX* x) { return xiflushheld(cdxfile(x), cdxheldflush); }
int rebuild(XINDEX* x, XIFEED feed, void* ctx) { return xirebuildheld(cdxfile(x), cdxheldflush, cdxrebuild, feed, ctx); }

// Entries bind by position, so their order must follow XIENGINE's members.
const XIENGINE engine = {
    "CDX", cdxopen, cdxcreate, cdxclose, cdxtagbyname, cdxtagnext, cdxtaginfo, cdxtagtype,
    cdxtagunique, keyform, cdxinsert, cdxremove, cdxlock, cdxunlock,
    CDXNAV::refresh, CDXNAV::seek, CDXNAV::top, CDXNAV::bottom, CDXNAV::eof, CDXNAV::skip,
    CDXNAV::go, CDXNAV::position, CDXNAV::goposition, CDXNAV::recno, CDXNAV::key,
    rebuild, flush, keyvalue,
};

}  // namespace

// Open files keep this address in f->engine; the table has static storage.
const XIENGINE& cdxengine() { return engine; }
