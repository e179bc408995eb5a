// KESTRA's PICTURE formatter: the shared core (langcore/picture.h) over KESTRA's settings, and the
// two routines of the windows that give a picture's template for a width.
#pragma once

#include "core/ctype.h"
#include "langcore/picture.h"

#include <string>

// The picture's template for a text of width characters; a blank one becomes width times "X".
CTYPE picturefill(const char* picture, int width, const CORESET& set = coreset);

// The picture a value of a field is shown, edited and printed under: pic, else for a number
// field (a name, "->" naming another area's) its width of nines with "." before its decimals
// (N8.2: "99999.99").
std::string fieldpicture(const std::string& field, const std::string& pic);

// Every occurrence of width (in decimal) in the picture becomes 2 * width - the length of the
// picture's template.
void picturecentre(CTYPE& picture, int width, const CORESET& set = coreset);
