// A core header reaching up into the language: the layer check must name it.
#pragma once
#include "lang/errors.h"
