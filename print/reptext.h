// The report text: the print file format that listings and reports write and that the printer
// renderer, the preview and the report viewer read. Big5 lines ended by CR LF, pages ended by
// the page-end byte or padding, control sequences "~letters;" inside the lines, one 0x1A at the
// end. Pure functions: no process-wide state, so the viewer links them as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Writing -------------------------------------------------------------------------------

// How a page ends, taken from REP_EJECT, REP_CTRL, REP_FF and REP_FF_CODE when it is flushed.
struct REPPAGEEND {
  int eject = 1;            // 0 pad to fflines, 1 page-end byte or extra line, 2 as 1 glued on
  bool ctrl = true;         // page-end byte (true) or an extra CR LF (false)
  int fflines = 66;         // lines of a padded page
  unsigned char ffcode = 12;
};

// Appends one page: each line as it is followed by CR LF, then the page end (left out when
// withend is false: a following report goes on on the same page).
void reptextpage(std::string& out, const std::vector<std::string>& lines, const REPPAGEEND& end,
                 bool withend = true);
// Appends the end-of-file byte.
void reptextclose(std::string& out);

// ---- Reading -------------------------------------------------------------------------------

// The lines of a print file: split at CR LF (a lone LF stays inside its line, where it moves to
// the next row), up to the end-of-file byte. Page-end bytes stay in their lines.
std::vector<std::string> reptextlines(std::string_view file);

// One piece of a line as the scanner finds it.
enum class RepTok : uint8_t {
  Text,      // plain bytes outside sequences (whole Big5 characters), in text
  Letter,    // a control letter (upper case) with its argument
  Picture,   // "@" with its comma-separated fields
  LineFeed,  // a LF inside the line
  PageEnd,   // the page-end byte
};

struct REPTOKEN {
  RepTok kind = RepTok::Text;
  char letter = 0;          // Letter: A to Z
  bool hasnum = false;      // Letter: digits (or a fraction) followed it
  double num = 0;           // Letter: its value (0 when none)
  std::string text;         // Text: the bytes; Picture: the sequence after "@" up to ";"
  std::vector<std::string> fields;  // Picture: field 0 is the text right after "@"
};

// Scans one line into tokens. Two-byte characters are stepped over whole everywhere, so a
// trail byte that equals "~", "@", ";" or a letter never starts or ends anything.
std::vector<REPTOKEN> reptextscan(std::string_view line, unsigned char ffcode = 12);

// Bytes of the character at line[i] within the line: 2 for a Big5 character, else 1.
inline size_t reptextcharlen(std::string_view line, size_t i) {
  return static_cast<unsigned char>(line[i]) >= 0x80 && i + 1 < line.size() ? 2 : 1;
}
// The box-drawing characters A2 71 to A2 7D, drawn with the box font so that lines join.
bool reptextisbox(std::string_view ch);

// A picture sequence read: "@" fields 1 to 7 (field 0 is not read).
struct REPPICTURE {
  int height = 0;           // lines
  int width = 0;            // columns
  int mode = 0;             // odd: a frame; below 3 stretched, else natural size
  char kind = 0;            // 'B' a binary field, 'C' a picture file
  std::string name;         // B: the alias; C: the file name
  long record = 0;          // B: the record number
  std::string field;        // B: the field name
};
// Reads the text after "@" up to ";" (seq, len bytes). False for a malformed sequence (a size
// or mode that is no number, a size of 0 or above 1024, a kind other than B or C, a missing
// name), which draws nothing.
bool reppicture(const char* seq, size_t len, REPPICTURE& out);

// ---- Text state the renderers keep --------------------------------------------------------

struct REPRGB {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const REPRGB&) const = default;
};
extern const REPRGB reppalettedefault[16];

struct REPTEXTSTATE {
  bool underline = false;
  bool reverse = false;
  bool vertical = false;    // "@" before the face name
  double zscale = 1;        // height scale of the base font (0: the font's default height)
  double wscale = 1;        // width scale of the base font
  int chargap = 0;          // device units after every cell
  int linegap = 0;          // device units added to every line advance
  REPRGB text{0, 0, 0};
  REPRGB back{255, 255, 255};
  bool refont = false;      // the current font must be built again before the next text
};

// Applies one Letter token: I U R G H V Z W X L C B; any other letter changes nothing.
void reptextapply(REPTEXTSTATE& st, const REPTOKEN& t, const REPRGB* palette = reppalettedefault);
// The current font's height and width from the base font's (device units).
double reptextheight(const REPTEXTSTATE& st, double base);
double reptextwidth(const REPTEXTSTATE& st, double base);
// A white background is drawn transparent.
inline bool reptextopaque(const REPTEXTSTATE& st) { return !(st.back == REPRGB{255, 255, 255}); }

// ---- Printer definitions -------------------------------------------------------------------

// The strings of one printer, size and style, from the PRINTER record's REMARK1.
struct REPPRINTERSTR {
  std::string port;
  std::string pon, poff, lon, loff, uon, uoff;   // each at most 20 bytes, whole characters
};
// printer counts from 1 (REP_NO); size and style from 1, 0 meaning none. With ctrl false or
// size or style 0 the six strings are empty; an empty start string becomes "~W1Z1X6;".
REPPRINTERSTR reptextprinter(std::string_view remark1, int printer, int size, int style,
                             bool ctrl);
