// Module copy: modules copied within the catalogue under new names, or brought over from the
// catalogue (SYSTEM.DBF) of another application directory.
//
// While MODCOPY lists another directory's catalogue, that catalogue sits in work area 51 in place
// of the own one (so every module lookup of the process reads it, the list module included);
// each copy switches to the own catalogue and back, and the own one is open again, with its
// change log when SYS.COLOR's NO6 is 1, when the list is left.
#pragma once
#include <string>

struct MODCOPYSTATE {
  std::string sourcedir;     // the source directory, up to 40 characters, kept between runs
  bool other = false;        // another directory's catalogue is open in area 51
  std::string ownfile;       // the own catalogue's file while another one is open
  std::string otherfile;     // ... and the other one's
};
extern MODCOPYSTATE modcopystate;

// MODCOPY: asks for the source directory (blank: the own catalogue) and runs the module list
// over its catalogue; each module chosen is copied by modcopyas.
void modcopy();
// Copies the current module record of area 51 into the own catalogue under a name the developer
// types (upper-cased unless a help module). An existing module of that name is replaced, after
// the developer's yes, by overwriting its record in place. The source catalogue and TALK are
// back on every way out.
void modcopyas();
