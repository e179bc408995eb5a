// Console built-ins of the key reader and the output primitives, bound to their keyword rows.
#pragma once

void conbiinstall();   // INKEY, LASTKEY, CLEAR
