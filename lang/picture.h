// KESTRA's PICTURE formatter: the shared core (langcore/picture.h) over KESTRA's settings, and the
// two routines of the windows that give a picture's template for a width.
#pragma once

#include "core/ctype.h"
#include "langcore/picture.h"

// The picture's template for a text of width characters; a blank one becomes width times "X".
CTYPE picturefill(const char* picture, int width, const CORESET& set = coreset);

// Every occurrence of width (in decimal) in the picture becomes 2 * width - the length of the
// picture's template.
void picturecentre(CTYPE& picture, int width, const CORESET& set = coreset);
