// MDX engine table: binds the multiple-index backend's operations to the lower interface.
#include "xindex/mdxint.h"

#include "platform/pfile.h"

namespace {

int keyform(XTAG* t, const XKEY& k, uint8_t* out, uint32_t* len) {
  return mdxkeyform(mdxtag(t), k, out, len);
}

int flush(XINDEX* x) { return pfcommit(static_cast<MDXFILE*>(x)->h) == 0 ? 0 : -1; }

const XIENGINE engine = {
    "MDX",       mdxopen,  mdxcreate, mdxclose,    mdxtagbyname, mdxtagnext,    mdxtaginfo,
    mdxtagtype,  mdxtagunique, keyform,  mdxinsert, mdxremove,    mdxlock,       mdxunlock,
    mdxrefresh,  mdxseek,  mdxtop,    mdxbottom,   mdxeof,       mdxskip,       mdxgo,
    mdxposition, mdxgoposition, mdxrecno, mdxkey,  mdxrebuild, flush,
};

}  // namespace

const XIENGINE& mdxengine() { return engine; }
