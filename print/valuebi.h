// Value, print-control and drive built-ins of the application language: CASE, DIVI, DISKSPACE,
// FIRSTDAY, GETREPL, DEVICE, EJECT, CAPTURE and ISREADY.
#pragma once

// Binds the rows above to their handlers.
void valuebiinstall();
