// The terminal's bell, for a program without a window of its own (the script engine's TONE).
// Libc only; any thread may call.
#pragma once

// Writes the BEL character to the process's controlling terminal (/dev/tty), whatever its
// standard streams are; false when the process has no terminal.
bool sysbell();
