// KESTRA's PICTURE formatter state, fill and centre.
#include "lang/picture.h"

#include <algorithm>
#include <charconv>

#include "core/ctext.h"
#include "table/cur.h"

PICTSTATE pictstate;

CTYPE picturefill(const char* picture, int width, const CORESET& set) {
  int w = std::max(width, 0);
  std::string t = buildtemplate(picture, w, 0, false, set);
  // A blank template becomes w X's, so width 3 gives "XXX" and a negative width gives an empty
  // text.
  if (isblanktext(t.c_str())) t.assign(size_t(w), 'X');
  return CTYPE(t.c_str());
}

void picturecentre(CTYPE& picture, int width, const CORESET& set) {
  std::string t = buildtemplate(ctypetext(picture), -1, 0, false, set);
  // Width 40 with a 30-character template gives 50, the number put in where the picture has "40".
  long long v = 2LL * width - (long long)t.size();
  // to_chars writes no terminator; the zero fill and the byte held back supply it.
  char from[24] = {}, to[24] = {};
  std::to_chars(from, from + sizeof from - 1, width);
  std::to_chars(to, to + sizeof to - 1, v);
  picture = strreplace(ctypetext(picture), from, to);
}

std::string fieldpicture(const std::string& field, const std::string& pic) {
  int len = 0, dec = 0;
  if (!pic.empty() || field.empty() || fieldinfo(field.c_str(), &len, &dec) != 'N' || len <= 0) return pic;
  std::string own(size_t(len), '9');
  // Length 8 with 2 decimals puts the point at index 5: "99999.99".
  if (dec > 0 && dec < len) own[size_t(len - dec - 1)] = '.';
  return own;
}

