// Single compact ".IDX" files: one tag whose header is the file header; read, never changed.
//
// A compact IDX is the CDX header layout (see cdxfile.cpp) at offset 0 with the compact
// option (20) and without the compound one (40), followed by one tree of the node layouts in
// cdxnode.cpp. The tag has no name in the file: it takes the file's base name, upper case,
// cut to 10 characters. The older uncompressed FoxBASE IDX (a 512-byte header without the
// compact option) is refused as not compact before this point.
#include "xindex/cdxint.h"

int cdxidxtag(CDXFILE* f) {
  auto t = std::make_unique<CDXTAG>();
  t->file = f;
  t->index = f;
  t->hdroff = 0;
  size_t slash = f->name.find_last_of("/\\:");
  std::string base = f->name.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.')).substr(0, 10);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  t->name = base;
  f->readonly = true;
  if (int rc = cdxreadtag(f, t.get())) return rc;
  f->tags.push_back(std::move(t));
  return 0;
}
