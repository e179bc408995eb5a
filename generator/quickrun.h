// The module windows of the generator's quick windows (generator/quickwin.h: default and
// own browses and forms opened, linked, closed and found by module name) and of its settings
// pickers (generator/settings.h: a browse module run over rows of text).
#pragma once

// Fills the quick windows' and the settings pickers' hooks and the close of a quick window's
// work area.
void quickrunInstall();
