// KESTRA's entry, shared by the three editions; each program defines its edition's name.
#pragma once

extern const char KSTEDITION[];   // "CDX", "MDX" or "MTX"
