// The generator password: a user's lock on the generator, kept in the catalogue record
// SYS.COLOR only scrambled. SIGN3 holds the password upper-cased, blank-padded to 8 characters
// and scrambled (core/scramble.h); SIGN2 holds that stored text scrambled once more. An
// all-blank password means none.
#pragma once
#include <string>

constexpr int GENPASSW = 8;   // characters of a password

// The SIGN3 bytes of a password: upper-cased, cut or blank-padded to 8, scrambled.
std::string genpassscramble(const char* plain);

// Whether a password is set: SYS.COLOR's SIGN3 not blank; for a catalogue without that record,
// the start-up setting (genpassworddefault) not blank. The caller's area and the catalogue's
// record stay.
bool genpassset();

// Whether a typed password opens the generator: true when none is set, or when the typed text,
// padded and scrambled, equals the stored one (the setting's, scrambled alike, without SYS.COLOR). The plain text is never decoded for the check.
bool genpasscheck(const char* typed);

// Stores a password into SYS.COLOR under a record lock of 18 seconds (SIGN3 and SIGN2 as
// above); a catalogue without the record gets it first. 0, or the message number (131 lock
// refused).
int genpassstore(const char* plain);

// Gives a catalogue without SYS.COLOR the record, holding the password then in force (the
// setting's), so that editing the colours there never changes what opens the generator. 0 or
// the message number.
int genpassrecord();

// Asks for the generator password (masked, never pre-filled, out of the field history and the
// key recording) in a message window with prompt; false after Esc.
bool genpassask(const char* prompt, std::string& typed);

// The PASSWORD command: with a password set, the old one first (a wrong one ends with message
// 64); then the new one twice (two that differ end with message 380); stored and kept as the
// password in memory.
void genpassword();
