// KESTRA's process-wide core settings.
#include "langcore/coreset.h"

CORESET coreset;
