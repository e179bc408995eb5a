// The key compiler of the MTX index engine: key expressions that are not field segments are
// compiled by the language's expression compiler (table/exprhooks.h) and evaluated in the work
// area of the key's table.
#pragma once

// Installs the compiler into the key expressions (start-up; tests).
void keycompilerinstall();
