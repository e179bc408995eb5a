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
#include "core/msgno.h"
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

// A checked bitmap with the file header built in front: file size 14 + header + colour table +
// image size (the rows' bytes), pixel offset 14 + header + colour table. Empty when the bitmap
// does not pass the check.
std::string bmpimage(const std::string& dib) {
  DIBINFO info;
  const auto* b = reinterpret_cast<const uint8_t*>(dib.data());
  if (dibcheck(b, dib.size(), false, info) != PICOK) return "";
  uint32_t image = uint32_t(info.rowbytes * uint32_t(info.height));   // no compression passes the check
  uint32_t offset = uint32_t(BMPFILEHEADER + info.pixels);
  std::string out(BMPFILEHEADER, '\0');
  auto* h = reinterpret_cast<uint8_t*>(out.data());
  h[0] = 'B';
  h[1] = 'M';
  picput32(h + 2, offset + image);
  picput32(h + 10, offset);
  out.append(dib, 0, info.pixels + image);
  return out;
}

// The bitmap of a BMP file image for the clipboard: the information header and colour table
// behind the file header, then the rows from the pixel offset the file header gives. The file
// header's "BM", the header size and every offset are checked against the value's length;
// empty when one fails.
std::string dibofimage(const std::string& v) {
  if (v.size() < BMPFILEHEADER + DIBHEADER || v[0] != 'B' || v[1] != 'M') return "";
  const auto* b = reinterpret_cast<const uint8_t*>(v.data());
  uint32_t hsize = picget32(b + BMPFILEHEADER);
  if (hsize < DIBHEADER || hsize > v.size() - BMPFILEHEADER) return "";
  size_t table = size_t(dibcolorcount(b + BMPFILEHEADER, hsize)) * 4;
  uint64_t start = BMPFILEHEADER + uint64_t(hsize) + table, bits = picget32(b + 10);
  if (bits < start || bits > v.size()) return "";
  std::string dib = v.substr(BMPFILEHEADER, size_t(start) - BMPFILEHEADER) + v.substr(size_t(bits));
  DIBINFO info;
  if (dibcheck(reinterpret_cast<const uint8_t*>(dib.data()), dib.size(), false, info) != PICOK) return "";
  return dib.substr(0, info.pixels + info.rowbytes * uint32_t(info.height));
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
