// The language's side of the whole-table commands: expressions compiled and evaluated for TOTAL
// keys and APPEND FROM conditions (and every table-layer condition), and the TALK progress
// window.
#pragma once

// Installs the compiler, the key and condition evaluators and the progress window into the
// table layer (start-up; tests).
void wholecmdinstall();
