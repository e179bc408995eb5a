// CDX engine table: binds the compound-index backend's operations to the lower interface.
#include "xindex/cdxint.h"

#include "platform/pfile.h"

namespace {

int keyform(XTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  return cdxkeyform(cdxtag(t), k, out, len);
}

int flush(XINDEX* x) { return pfcommit(static_cast<CDXFILE*>(x)->h) == 0 ? 0 : -1; }

const XIENGINE engine = {
    "CDX",       cdxopen,  cdxcreate, cdxclose,    cdxtagbyname, cdxtagnext,    cdxtaginfo,
    cdxtagtype,  cdxtagunique, keyform,  cdxinsert, cdxremove,    cdxlock,       cdxunlock,
    cdxrefresh,  cdxseek,  cdxtop,    cdxbottom,   cdxeof,       cdxskip,       cdxgo,
    cdxposition, cdxgoposition, cdxrecno, cdxkey,  cdxrebuild, flush,
};

}  // namespace

const XIENGINE& cdxengine() { return engine; }
