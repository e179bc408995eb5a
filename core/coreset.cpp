// KESTRA's process-wide core settings.
#include "core/coreset.h"

CORESET coreset;
