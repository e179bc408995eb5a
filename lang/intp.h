// The module runner's entry for calls of program modules. The runner and the module catalogue
// are not part of this build yet: every module is reported missing (message 83 with its key).
#pragma once
#include <cstdint>

// Runs "INT." plus name (or its procedure) with the parameter text, its RETURN value going
// into resultslot: 0 normal end, 1 error end or module not run.
int intpcall(const char* name, const char* procedure, const char* params, int32_t resultslot);
