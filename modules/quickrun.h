// The module runner's share of the generator's quick windows (generator/quickwin.h): default
// and own browses and forms opened, linked, closed and found by module name.
#pragma once

// Fills the quick windows' hooks and the close of a quick window's work area.
void quickrunInstall();
