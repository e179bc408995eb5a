// The clipboard and media built-ins: WCLIPREAD and WCLIPWRITE move text between the desktop's
// clipboard and the program and pictures between it and binary fields; WSCRSEND puts a
// picture, a video or a sound player into a module window; WPLAY plays it.
//
// A picture in a binary field is a whole BMP file image: the 14-byte file header ("BM", the
// file size, two reserved words 0, the offset of the pixel rows), the information header, the
// colour table and the rows. The clipboard holds the bitmap without the file header.
#include <cstring>
#include <string>

#include "console/colour.h"
#include "console/keys.h"
#include "console/textscreen.h"
#include "console/winstate.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "langcore/textrules.h"
#include "modules/itemctl.h"
#include "modules/modwin.h"
#include "modules/picdib.h"
#include "platform/pui.h"
#include "appbi/appbi.h"
#include "table/binval.h"

namespace {

void badcall(const char* name) { errorreport(MSG_BADARG, name); }

// The end of a bare bitmap's headers (the information header, the colour masks of a 16- or
// 32-bit bitmap with bit fields behind a 40-byte header, the colour table): where its rows
// begin; 0 when the kind is not one the desktop's clipboard takes (bits 1, 4, 8, 16, 24 and 32;
// compression none, 1 run-length at 8 bits, 2 run-length at 4 bits, 3 bit fields at 16 and 32
// bits), a size is out of range or the headers pass the end.
size_t dibrowstart(const uint8_t* b, size_t size) {
  if (size < DIBHEADER) return 0;
  uint32_t hsize = picget32(b);
  if (hsize < DIBHEADER || hsize > size) return 0;
  int32_t width = int32_t(picget32(b + 4)), height = int32_t(picget32(b + 8));
  int bits = picget16(b + 14);
  uint32_t compression = picget32(b + 16);
  bool kind = (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
              (compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
               (compression == 3 && (bits == 16 || bits == 32)));
  if (!kind || picget16(b + 12) != 1 || width <= 0 || height == 0 || height == INT32_MIN) return 0;
  // the colour table: colours used when not 0 (above 8 bits only then), else by the bits
  uint64_t used = picget32(b + 32), colours = used ? used : bits <= 8 ? uint64_t(1) << bits : 0;
  if (colours > (bits <= 8 ? uint64_t(1) << bits : 256)) return 0;
  uint64_t start = uint64_t(hsize) + (compression == 3 && hsize == DIBHEADER ? 12 : 0) + colours * 4;
  return start <= size ? size_t(start) : 0;
}

// The bytes of a bare bitmap's rows behind its headers: the stored rows of an uncompressed
// bitmap, the header's image size of a run-length one; 0 when they pass the end.
size_t dibimagesize(const uint8_t* b, size_t size, size_t start) {
  int32_t height = int32_t(picget32(b + 8));
  uint32_t compression = picget32(b + 16);
  uint64_t rows = compression == 1 || compression == 2
                      ? picget32(b + 20)
                      : uint64_t(dibrowbytes(picget32(b + 4), picget16(b + 14))) *
                            uint64_t(height < 0 ? -int64_t(height) : height);
  return rows > 0 && rows <= size - start ? size_t(rows) : 0;
}

// A bitmap with the file header built in front: file size 14 + header + colour table + image
// size (the rows' bytes; a run-length image's size as its header gives it), pixel offset 14 +
// header + colour table. Empty when the bitmap does not pass the check.
std::string bmpimage(const std::string& dib) {
  const auto* b = reinterpret_cast<const uint8_t*>(dib.data());
  size_t pixels = dibrowstart(b, dib.size());
  size_t image = pixels ? dibimagesize(b, dib.size(), pixels) : 0;
  if (image == 0) return "";
  uint32_t offset = uint32_t(BMPFILEHEADER + pixels);
  std::string out(BMPFILEHEADER, '\0');
  auto* h = reinterpret_cast<uint8_t*>(out.data());
  h[0] = 'B';
  h[1] = 'M';
  picput32(h + 2, uint32_t(offset + image));
  picput32(h + 10, offset);
  out.append(dib, 0, pixels + image);
  return out;
}

// The bitmap of a BMP file image for the clipboard: the information header, masks and colour
// table behind the file header, then the rows from the pixel offset the file header gives. The
// file header's "BM", the header and every offset are checked against the value's length; empty
// when one fails. Every kind the desktop's clipboard takes passes (16 and 32 bits, run-length).
std::string dibofimage(const std::string& v) {
  if (v.size() < BMPFILEHEADER + DIBHEADER || v[0] != 'B' || v[1] != 'M') return "";
  const auto* b = reinterpret_cast<const uint8_t*>(v.data());
  size_t pixels = dibrowstart(b + BMPFILEHEADER, v.size() - BMPFILEHEADER);
  uint64_t start = BMPFILEHEADER + uint64_t(pixels), bits = picget32(b + 10);
  if (pixels == 0 || bits < start || bits > v.size()) return "";
  std::string dib = v.substr(BMPFILEHEADER, pixels) + v.substr(size_t(bits));
  size_t image = dibimagesize(reinterpret_cast<const uint8_t*>(dib.data()), dib.size(), pixels);
  return image ? dib.substr(0, pixels + image) : "";
}

// A field reference argument, upper-cased with trailing blanks cut; "" when none was given.
std::string fieldref(uint32_t i) {
  if (argtype(i) != 'C') return "";
  std::string f = rtrim(static_cast<const char*>(callframe.argv[i]));
  upperbig5(f.data());
  return f;
}

// WCLIPREAD(mode, field): 1 the clipboard's text; 2 and 3 its picture stored into the binary
// field as a BMP file image ("T" when stored).
void biwclipread() {
  int32_t mode = 0;
  if (!argint(1, mode)) return;
  std::string field = fieldref(2);
  if (mode < 1 || mode > 3 || (mode != 1 && field.empty())) return badcall("WCLIPREAD()");
  if (mode == 1) {
    std::string text;
    if (!pui().clipreadtext(text)) text.clear();
    text.resize(std::strlen(text.c_str()));   // up to a zero byte, as a text is
    resulttext(text.c_str());
    return;
  }
  std::string dib, image;
  if (pui().clipreaddib(dib)) image = bmpimage(dib);
  resultlog(!image.empty() && fieldputbin(field.c_str(), image.data(), int64_t(image.size())) == 0);
}

// WCLIPWRITE(mode, value): 1 the text onto the clipboard; 2 and 3 the picture of the binary
// field ("F" for an empty field or a value that is no BMP file image).
void biwclipwrite() {
  int32_t mode = 0;
  if (!argint(1, mode)) return;
  if (mode < 1 || mode > 3) return badcall("WCLIPWRITE()");
  if (mode == 1) {
    const char* text = nullptr;
    if (!argstr(2, text, "")) return;
    resultlog(pui().clipwritetext(text));
    return;
  }
  std::string field = fieldref(2);
  if (field.empty()) return badcall("WCLIPWRITE()");
  int64_t n = 0;
  GBLOCK* g = binloadvalue(field.c_str(), &n);
  std::string value = g && n > 0 ? std::string(reinterpret_cast<const char*>(g->bytes), size_t(n)) : std::string();
  gblockfree(g);
  std::string dib = dibofimage(value);
  resultlog(!dib.empty() && pui().clipwritedib(dib));
}

// The window of a module name, the current one for a blank name; null when none is open.
CTextScreenWnd* mediawindow(const char* name) {
  std::string n = rtrim(name ? name : "");
  return n.empty() ? win.current : modulewindow(n.c_str());
}

// WSCRSEND(window, file, kind): the window's media control replaced by a picture ("P"), a video
// ("V"), a sound player ("W") or a hidden one ("A"); any other kind only removes it.
void biwscrsend() {
  const char *name = nullptr, *file = nullptr, *kind = nullptr;
  if (!argstr(1, name, "") || !argstr(2, file, "") || !argstr(3, kind, "")) return;
  CTextScreenWnd* w = mediawindow(name);
  if (!w) return;
  char k = char(*kind >= 'a' && *kind <= 'z' ? *kind - 'a' + 'A' : *kind);
  int colour = setcolorno(w->m_colorNo);
  PCOLOR back = stdbgcolor();
  setcolorno(colour);
  std::string f = file;
  windowmediasend(w, f.c_str(), k, back);
}

// WPLAY(window, wait): starts the window's video or sound; with a wait (the whole number's low
// byte not 0) keys are read until it stops or Esc is pressed.
void biwplay() {
  const char* name = nullptr;
  int32_t wait = 1;
  if (!argstr(1, name, "") || !argint(2, wait, 1)) return;
  CTextScreenWnd* w = mediawindow(name);
  if (!w || !windowmediaplay(w)) return;
  if ((wait & 0xFF) == 0) return;
  uint32_t id = w->frameid();
  while (CTextScreenWnd::fromplatform(id) == w && windowmediaplaying(w)) {
    if (getkey(-1) == 27) break;
    pui().waitms(20);
  }
}

}  // namespace

void clipbiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"WCLIPREAD", biwclipread}, {"WCLIPWRITE", biwclipwrite}, {"WSCRSEND", biwscrsend}, {"WPLAY", biwplay}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
