// KESTRA's AUTOID counters (langcore/autoid.h): the lock's attempts are a process-wide setting
// (50 a tenth of a second apart) that tests may shorten.
#pragma once
#include <string>

#include "langcore/autoid.h"

extern AUTOIDPOLICY autoidpolicy;

// The counter file's next value (a system name, mapped by the file layer): "" after a reported
// error (width below 1: message 121 "NUM<1"; a file of another width: message 78), width blanks
// while another copy holds the lock.
std::string autoid(const char* name, int width, bool letters);
