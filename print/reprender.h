// The report-text renderer: lays the text of a print file out on a page in device units (cells,
// line advances, gaps, colours, underline, box characters, pictures, page ends) and hands what
// to draw to a target. The printer, the PDF printer, the preview and the report viewer are
// targets; none of them lays text out itself. No platform header: a target that draws is
// built over it (print/qt/).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pwin.h"
#include "print/reptext.h"

// One run of text in one font and one colour pair. Each character stands at
// x + (bytes before it) × advance, so columns line up whatever the face's own advances.
struct REPRUN {
  int x = 0, y = 0;         // the top left of the first cell
  int advance = 0;          // device units per byte: cell width + character gap
  int lineh = 0;            // the line height of the font
  REPRGB fore, back;
  bool opaque = false;      // fill the run's cells with back first
  bool underline = false;   // one unbroken line under the whole run
};

// What a target does. font builds the current font from f (height and width in device units,
// 0 the face's default; a face with "@" in front is vertical) and answers its measured cell
// width ((width of "中" + 1) / 2) and line height (height of "中").
struct REPTARGET {
  void* ctx = nullptr;
  void (*font)(void* ctx, const LOGFONT& f, int& cellw, int& lineh) = nullptr;
  void (*text)(void* ctx, std::string_view big5, const REPRUN& run) = nullptr;
  // A box-drawing character (A2 71 to A2 7D) filling the box cell x, y, w, h so that the lines
  // of neighbouring cells join.
  void (*box)(void* ctx, std::string_view ch, int x, int y, int w, int h, REPRGB colour) = nullptr;
  // A picture in the rectangle x, y, w, h (frame and stretch by its mode).
  void (*picture)(void* ctx, const REPPICTURE& p, int x, int y, int w, int h) = nullptr;
  // The page-end byte: the page is done; more text starts a new one.
  void (*pageend)(void* ctx) = nullptr;
};

// The renderer's state: the text state, the position, the fonts' metrics.
struct REPRENDER {
  REPTARGET t;
  LOGFONT base{};           // the report's base font (height and width 0)
  int basecw = 0, baselh = 0;   // the base cell: what every font is adjusted to at scale 1
  int hadj = 0, wadj = 0;   // height and width adjustments found by the setup pass
  REPTEXTSTATE st;
  LOGFONT cur{};            // the current font as last built
  int x = 0, y = 0;
  int cw = 0, lh = 0;       // cell width and line height of the current font
  const REPRGB* palette = reppalettedefault;
  unsigned char ffcode = 12;
  int pages = 0;            // page-end bytes met
};

// The base font of a report: fields 3 to 14 of a font text with a comma, else the Ming face at
// weight 400; height and width 0.
LOGFONT repbasefont(const LOGFONT* fromtext);
// Starts rendering on a target: the base cell (the device's scale: cell width and line height
// at scale 1), the base font, the adjustment pass (a font whose measured cell differs from the
// base cell gets height and width adjustments and is built again). Position 0, 0.
void reprenderinit(REPRENDER& r, const REPTARGET& t, const LOGFONT& base, int basecw, int baselh);
// Draws one text as a printer line gets it: control sequences, pictures, blanks, Big5
// characters, box characters, line feeds, page-end bytes. The current font is built first.
void reprenderline(REPRENDER& r, std::string_view text);
// Draws the lines of one page, each followed by a line feed, as the printer gets a print file;
// a line that is the page-end byte alone gets no line feed.
void reprenderlines(REPRENDER& r, const std::vector<std::string>& lines);
// Builds the current font from the text state (height and width scales, gaps, underline, the
// vertical face) and takes its metrics.
void reprenderfont(REPRENDER& r);

// The pages of a print file, each its lines, split as the preview and the printer meet them:
// a page ends at every page-end byte (also one in the middle of a line, where the line is
// split) or, with eject 0, after fflines lines. Page-end bytes are left out.
std::vector<std::vector<std::string>> reppages(std::string_view file, int eject, int fflines,
                                               unsigned char ffcode = 12);
