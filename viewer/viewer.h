// TOL-VEN, the report viewer: its state and the window-free rules (command line, settings file,
// loading and pagination, the control letters it draws by, the preview's zoom, pages, ratios,
// editing and saving). Texts are Big5 bytes; the Qt side (viewer/qt/) draws and prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Strings ----------------------------------------------------------------------------------

// The string table 32000 to 32024 (Big5), English at id + 5000, and the program's other system
// texts (VS_ below), each in the language of langoffset; "" for an id it does not hold.
enum : int {
  VS_PREVIEW = 32100,   // the window's caption, a message box's title
  VS_RANGEASK, VS_FROMPAGE, VS_TOPAGE, VS_PAGEEND,   // the page range box
  VS_OK, VS_CANCEL, VS_YES, VS_NO,                   // buttons
  VS_PRINTING, VS_CANCELPRINT, VS_ASKABORT,          // the printing window and its question
  VS_ABOUT, VS_SAVEAS, VS_OPENREP, VS_REPFILES, VS_ALLFILES,
  VS_PAGINATING, VS_PAGES,                           // the pagination window
  VS_UPDOWN, VS_OPENCAP, VS_SAVECAP, VS_ABOUTCAP,
  VS_SAVEFAIL, VS_PRINTERFAIL,
  VS_NOFILE, VS_NOPRINTER, VS_BADPRINTER,            // start-up: a leading CR is the box's first line
  VS_BADOPT,                                         // a bad option: %s the argument
};
const char* vstring(int id, int langoffset);
// A string with one %d or %s filled in (two %d for 32014 and 32015).
std::string vformat(int id, int langoffset, long a, long b = 0);
std::string vformats(int id, int langoffset, std::string_view s);

extern const char* const VMSG_EMPTY;       // the one line of an empty report
extern const char* const VDEFFONT;         // 細明體

// ---- Numbers ----------------------------------------------------------------------------------

// Blanks trimmed: not empty, only digits and ".", at least one digit, at most one ".".
bool visnumber(std::string_view s);
// The value of a text visnumber accepts, else -1.
double vparsenumber(std::string_view s);
// Rounds half away from zero (the one rounding rule of the viewer).
long vround(double v);

// ---- Command line and settings ----------------------------------------------------------------

struct VOPTIONS {
  std::string file;            // the report file
  bool printatonce = false;    // A
  bool startmin = false;       // M
  int copies = 1;              // C, kept within 1 to 1000
  double basewr = 1, basehr = 1;   // H, V
  int linesperpage = 0;        // L
  int printerno = -1;          // P less 1; -1 the default printer
  int langoffset = 0;          // S: 0 Chinese, 5000 English
  int cellw = 150, cellh = 218;    // X, Z (twips)
};

enum : int {
  VCMD_OK = 0,
  VCMD_NONE = 1,     // no report file named: the program ends with exit code 0
  VCMD_BADOPT = 2,   // a bad option: msg holds "參數 <arg> 錯誤!!" (in the language of an S
                     // option before it, which o.langoffset gives), exit code 1
};
// args are the arguments after the program's name.
int vcmdline(const std::vector<std::string>& args, VOPTIONS& o, std::string& msg);

// TOL-VEN.INI: section [FontMap] lines "X=face" (a letter, "=", the face; an empty face is
// 細明體; other lines are ignored) and DefaultFont of [System]. The file may be UTF-8 or Big5;
// faces come back as Big5.
struct VFONTS {
  std::string deffont;         // DefaultFont, 細明體 when empty or missing
  std::string map[26];         // faces of the letters A to Z
};
VFONTS vinifonts(std::string_view ini);

// ---- Report text, pages -----------------------------------------------------------------------

// Lines split at CR LF, CR or LF, and before a page-end byte (12) that is not a line's first
// byte; the text stops at the first 0x1A. NUL bytes stay characters. An empty text gives the one
// line VMSG_EMPTY.
std::vector<std::string> vloadlines(std::string_view file);
// Reads a whole file; false when it cannot be read.
bool vreadfile(const std::string& path, std::string& bytes);
// Every line followed by CR LF, nothing else.
std::string vsavetext(const std::vector<std::string>& lines);

// Lines that fit on a page: the page's height in device pixels over its pixels per inch, in
// twips, over the line's pitch ((cellh + 20) × heightratio), whole lines only (the last line's
// foot on the page); at least 1.
int vlinesfit(double pageheightpx, double dpi, int cellh, double heightratio);

// Page ends: ends[0] is 0, ends[k] the first line after page k. A page ends after every
// linesperpage lines (when above 0), else before a line that opens with the page-end byte, and
// after every fit lines. A page is never empty; a last line that holds only a page-end byte
// (blanks aside) makes no page.
//
// progress, when given, is told of each line before it is walked (line, the number of lines, the
// pages found so far), of each page found (pagefound true, pages counting it), and once at the end
// with line equal to the number of lines.
using VPROGRESS = std::function<void(int line, int total, int pages, bool pagefound)>;
std::vector<int> vpaginate(const std::vector<std::string>& lines, int linesperpage, int fit,
                           const VPROGRESS& progress = {});

// ---- A report read as it is paged -------------------------------------------------------------

// Reads up to n bytes at offset off into buf: the bytes read (0 at the end), -1 on an error.
using VREADER = std::function<long(uint64_t off, char* buf, size_t n)>;

// A report file read page by page: the lines and pages are those vloadlines and vpaginate make
// of the whole file, but page starts (byte offset, line, the line count the rule carries) are
// found only as far as asked, and only the lines of the page asked for, and of the page found
// last, are held.
struct VFILEPAGES;
// A new report over reader, paginated with linesperpage and fit; nothing is read yet.
std::shared_ptr<VFILEPAGES> vfilepages(VREADER reader, int linesperpage, int fit);
// Finds page starts until upto pages are whole or the text ends: the pages whole so far.
int vfilefind(VFILEPAGES& f, int upto);
// True once the text's end has been reached (every page found).
bool vfiledone(const VFILEPAGES& f);
// The pages whole so far.
int vfilepagecount(const VFILEPAGES& f);
// The lines of page (1 to the pages found; found first when needed); empty beyond the last.
const std::vector<std::string>& vfilepage(VFILEPAGES& f, int page);
// Every line of the report, read from its start.
std::vector<std::string> vfilelines(VFILEPAGES& f);
// False once a read failed (the text ends there).
bool vfileok(const VFILEPAGES& f);

// ---- Text attributes and control letters ------------------------------------------------------

struct VATTR {
  uint8_t r = 0, g = 0, b = 0;      // C, CR
  int linespacing = 0;              // L (twips)
  int charspacing = 0;              // X (twips)
  double wfactor = 1, hfactor = 1;  // W, Z
  bool underline = false, overline = false;   // U 1 to 4
  bool boxglyphs = false;           // G
  bool bold = false, italic = false;          // B, T
  bool vertical = false;            // V, H
  int escapement = 0;               // 0 or -900 (tenths of a degree)
  int face = -1;                    // F: letter 0 to 25; -1 the default face
  bool fontdirty = true;
  bool operator==(const VATTR&) const = default;
};

// What a sequence draws besides changing attributes: a picture or bar-code field.
struct VFIELD {
  double height = 0, width = 0;     // lines and one-byte columns
  int kind = 0;                     // 1 to 4 a picture file, 5 and 6 a bar code
  std::string name;                 // the file, or the bar code's text
};

// Applies one sequence (the text after "~" up to, not including, ";"). fontfromtext false: F and
// I leave the face alone. Fields ("@P,...") are appended to fields; a malformed one, or one of
// a kind other than "C" 1 to 6, is skipped whole. resetline is set by I (the line height goes
// back to one cell).
void vapplyseq(VATTR& a, std::string_view seq, bool fontfromtext, std::vector<VFIELD>& fields,
               bool* resetline = nullptr);

// The Big5 box-drawing characters drawn with the joining font under G2.
bool visboxchar(unsigned char lead, unsigned char trail);

// ---- Page drawing, as a list of things to draw ------------------------------------------------

// The measures of one drawing pass, in twips of the target.
struct VMETRICS {
  double scale = 1;        // spacings' factor: preview twips over printer twips, 1 printing
  int cellw = 150;         // one-byte cell, ratios applied
  int cellh = 218;
  int leftmargin = 0;
  int topmargin = 0;       // the preview's first line off the page's top edge, as its left margin
  double wratio = 1, hratio = 1;
  long right = 0;          // the page's right edge (twips): nothing is drawn from it on; 0: none
};

enum class VOpKind : uint8_t { Char, Line, Picture, BarCode };
struct VDRAWOP {
  VOpKind kind = VOpKind::Char;
  int x = 0, y = 0;        // top left (twips, y down)
  int w = 0, h = 0;        // Char: the cell (w the advance); Line: end point is (x + w, y)
  std::string text;        // Char: the character's bytes; BarCode: its text; Picture: the file
  VATTR attr;              // Char, Line: the attributes it is drawn with
  int fontw = 0, fonth = 0;    // Char: the font's average width and height
  bool joinfont = false;   // Char: a box-drawing character with the joining font
  int picturekind = 0;     // Picture 1 to 4, BarCode 5 (text under the bars) or 6
};

// Draws the lines [from, to) as operations, changing the attributes (they carry over between
// pages). The first line's top lies at y 0.
void vdrawpage(const std::vector<std::string>& lines, int from, int to, const VMETRICS& m,
               VATTR& attr, bool fontfromtext, std::vector<VDRAWOP>& ops);

// ---- Code 39 ----------------------------------------------------------------------------------

// The pattern of entry 0 to 43 (blank, $ % * + - . /, 0 to 9, A to Z): nine digits for bar,
// space, ... bar; 1 wide bar, 2 wide space, 3 narrow bar, 4 narrow space.
const char* code39pattern(int entry);
// The entry a character draws with (lower-case letters as upper case), -1 for one outside the
// table (below the blank or above "Z").
int code39entry(unsigned char c);

struct VBAR {
  int x = 0;      // the bar's centre line (twips)
  int width = 0;  // its pen width
};
struct VBARCODE {
  double module = 0;
  std::vector<VBAR> bars;
  std::vector<int> textx;   // left edges of the characters under the bars
  int texty = 0, textsize = 0;   // their top (y down) and size
  int trim = 0;             // height of the white bands kept inside the top and bottom edges
};
// The bars of text in the box (left, top, width, height; y down). False (nothing to draw) for
// an empty text or a character outside the table.
bool code39layout(std::string_view text, int left, int top, int width, int height, VBARCODE& out);

// ---- Preview, window-free -------------------------------------------------------------------

struct VIEWER;
// Zoom in tenths, 2 to 10, from 4.
struct VZOOM {
  int tenths = 4;
  bool canin() const { return tenths < 10; }
  bool canout() const { return tenths > 2; }
  double value() const { return tenths / 10.0; }
  bool in() { return canin() ? (++tenths, true) : false; }
  bool out() { return canout() ? (--tenths, true) : false; }
};

// The viewer's state that the window shows.
struct VIEWER {
  VOPTIONS opt;
  VFONTS fonts;
  std::vector<std::string> lines;
  std::vector<int> pageends{0};
  int curpage = 1;
  double wratio = 1, hratio = 1;
  std::string fontinuse;    // the face of the text font
  bool fontfromtext = true;
  VZOOM zoom;
  VATTR attr;               // carried over from page to page
  // The printer's page: height and dpi decide the lines per page.
  double pageheightpx = 0, pagewidthpx = 0, dpix = 0, dpiy = 0;
  VPROGRESS progress;       // shows pagination going on
  // Set (vopen): the report is read from its file as it is paged, lines and pageends unused.
  std::shared_ptr<VFILEPAGES> file;
  VREADER reader;           // the file's reader, kept for a new pagination
  // The pages found so far (every page unless the file is read as it is paged).
  int pagecount() const;
};

void vinit(VIEWER& v, const VOPTIONS& o, const VFONTS& f);
// Reads the file into the lines and paginates; false when it cannot be read.
bool vload(VIEWER& v, const std::string& path);
// Opens the file to be read as it is paged (its first page found); false when it cannot be
// opened. vopenreader does it over any reader.
bool vopen(VIEWER& v, const std::string& path);
void vopenreader(VIEWER& v, VREADER reader);
// A report read as it is paged becomes whole (lines and pageends), as an edit or a save needs.
void vwhole(VIEWER& v);
// Finds pages (of a report read as it is paged) until upto pages are whole or every page is
// found: the pages found.
int vfindpages(VIEWER& v, int upto);
bool vallpages(const VIEWER& v);
// The lines of page: lines[from, to) of the answer.
const std::vector<std::string>& vpagelines(VIEWER& v, int page, int& from, int& to);
void vrepaginate(VIEWER& v);
// Sets the current page within 1 to the page count (pages found first as far as page).
void vgopage(VIEWER& v, long page);
// The ratio boxes: x a percentage; answers 0 taken, 1 refused (above 200: string 32017), 2
// ignored (below 10 or not a number). The height ratio paginates again.
int vsetwidthpct(VIEWER& v, std::string_view x);
int vsetheightpct(VIEWER& v, std::string_view x);
int vwidthpct(const VIEWER& v);
int vheightpct(const VIEWER& v);
// The font box: a picked face; F letters no longer change it until vrestore.
void vpickfont(VIEWER& v, const std::string& face);
// Restore: faces from the text again, base ratios, the file read again.
bool vrestore(VIEWER& v);
// The face of a face index (-1 the default face) as the text would choose it now.
const std::string& vface(const VIEWER& v, int face);
// An edit accepted: the editor's lines replace the report's and it is paginated again.
void vaccept(VIEWER& v, std::vector<std::string> lines);
// The metrics of a drawing pass: preview (image width in pixels at screen dpi) or printer.
VMETRICS vmetrics(const VIEWER& v, bool preview, double imagewidthpx = 0, double screendpi = 96);

// The preview's page picture in pixels at the zoom: round(zoom × 1410) wide, the printed page's
// proportions (its pixels and resolutions).
void vpagepixels(const VIEWER& v, int& width, int& height);

// The page in the preview's scroll box (pixels, y down): the picture, centred when it and its
// shadow fit the box's width, else 30 from the left, 30 from the top; the shadows s = round(zoom
// × 30) wide, along the right edge and the bottom edge, s from the top and the left; a frame one
// pixel outside the picture; the box's scroll ranges.
struct VBOX {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const VBOX&) const = default;
};
struct VPAGELAYOUT {
  VBOX page, rightshadow, bottomshadow, frame;
  int rangew = 0, rangeh = 0;
};
VPAGELAYOUT vpagelayout(const VIEWER& v, int boxwidth);
