// KESTRA's entry, shared by the three editions; each program defines its edition's name.
#pragma once

extern const char KSTEDITION[];   // "CDX", "MDX" or "MTX"

// Every installer of a start, in order, with afterinit (may be null) run after the console's.
void kestrainstall(const char* edition, void (*afterinit)());
