// Per-edition traits of the table layer.
#include "table/workarea.h"

// Holds one constant trait record per edition and points at the one in force, EDITION_CDX until
// editionset is given another.
const EDITION EDITION_CDX = {"CDX", ".CDX", ".LDX", true, WORD28::FLAG};
const EDITION EDITION_MDX = {"MDX", ".MDX", ".LDX", true, WORD28::FLAG};
const EDITION EDITION_MTX = {"MTX", ".MTX", ".LTX", false, WORD28::DELCOUNT};

static const EDITION* g_edition = &EDITION_CDX;

const EDITION& edition() { return *g_edition; }
void editionset(const EDITION& e) { g_edition = &e; }
