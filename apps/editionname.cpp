// The edition a KESTRA program is built for: its index engine.
#include "apps/main.h"

const char KSTEDITION[] = KST_EDITION;
