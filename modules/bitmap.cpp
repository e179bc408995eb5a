// The bitmap holder: loads from SYSBMP, binary fields, files and decoders; sizes and drawing.
#include "modules/bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/app.h"
#include "core/report.h"
#include "modules/picwin.h"
#include "platform/pfile.h"
#include "table/arealist.h"
#include "table/binval.h"
#include "table/cur.h"

// Moves one picture block from a table, field, file or decoder into a holder, and from there to a
// window. The loaders replace the block, and fileheader tells the later calls whether a file
// header stands before the bitmap. Width, height and drawing check the block again through info,
// so a block that fails counts as no picture.
void bitmapinit(BITMAPHOLDER& h) {
  h.block.clear();
  h.fileheader = true;
}

void bitmaprelease(BITMAPHOLDER& h) { h.block.clear(); }

// The swap hands the bytes over without copying them.
std::vector<uint8_t> bitmaptake(BITMAPHOLDER& h) {
  std::vector<uint8_t> b;
  b.swap(h.block);
  return b;
}

int bitmapsysload(BITMAPHOLDER& h, const char* name) {
  if (!aliasarea("SYSBMP")) return 0;
  // The lookup moves the current work area, so its number is kept and selected again whether or
  // not the name was found.
  int was = areanum();
  int rc = 0;
  if (selectalias("SYSBMP") == 0) {
    curseek(name);
    if (!cureof()) rc = bitmapfromfield(h, "BMP");
  }
  selectno(was);
  return rc;
}

int bitmapfromfield(BITMAPHOLDER& h, const char* ref, int64_t* size) {
  // Cleared first, so each failure below leaves the holder without a block. size is written only
  // on success.
  h.block.clear();
  std::string r = ref ? ref : "";
  while (!r.empty() && r.back() == ' ') r.pop_back();
  int64_t n = 0;
  GBLOCK* g = binloadvalue(r.c_str(), &n);
  if (!g) return 0;
  DIBINFO info;
  if (dibcheck(g->bytes, g->size, true, info) == PICOK) h.block.assign(g->bytes, g->bytes + g->size);
  gblockfree(g);
  if (h.block.empty()) return 0;
  if (size) *size = int64_t(h.block.size());
  return 1;
}

int fileopenpath(const char* name, const std::string& basepath) {
  if (!name || !*name) return -1;
  auto open = [](const std::string& n) {   // the system's form through the file-name rule
    std::string path = pfpath(n.c_str());
    return path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  };
  int fd = open(name);
  // A name with a path or drive mark is tried only as given; a bare "logo.bmp" is tried a second
  // time under basepath.
  if (fd < 0 && !std::strpbrk(name, "\\/:")) fd = open(basepath + name);
  return fd;
}

int bitmapfileload(BITMAPHOLDER& h, const char* name, int* kind, int64_t* size) {
  int fd = fileopenpath(name, app.basepath);
  if (fd < 0) return 0;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  // Reads until the end or an error, so the size of the file need not be known beforehand.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
  ::close(fd);
  h.block = std::move(data);
  if (size) *size = int64_t(h.block.size());
  if (kind) *kind = pictypeof(name);
  return 1;
}

int bitmapdecode(BITMAPHOLDER& h, const uint8_t* src, size_t size, int kind, bool fileheader,
                 const PICOPTS& opts) {
  // Decoding goes into a local buffer that moves into the holder after the check, which keeps the
  // old picture on failure.
  std::vector<uint8_t> out;
  if (picdecode(src, size, kind, opts, out) != PICOK) return 0;
  // These four kinds come out of the decoder as bare bitmaps, so the caller's flag counts only for
  // the other kinds.
  bool header = (kind == PICGIF || kind == PICPCX || kind == PICTIF || kind == PICJPG) ? false : fileheader;
  DIBINFO info;
  if (dibcheck(out.data(), out.size(), header, info) != PICOK) return 0;
  h.block = std::move(out);
  h.fileheader = header;
  return 1;
}

static bool info(const BITMAPHOLDER& h, DIBINFO& i) {
  return !h.block.empty() && dibcheck(h.block.data(), h.block.size(), h.fileheader, i) == PICOK;
}

int32_t bitmapwidth(const BITMAPHOLDER& h) {
  DIBINFO i;
  return info(h, i) ? i.width : 0;
}

int32_t bitmapheight(const BITMAPHOLDER& h) {
  DIBINFO i;
  return info(h, i) ? i.height : 0;
}

void bitmapdraw(const BITMAPHOLDER& h, uint32_t window, PRECT r, bool whole) {
  DIBINFO i;
  if (!info(h, i) || r.width() <= 0 || r.height() <= 0) return;
  PICTUREWND w;
  w.handed = h.block;
  w.fileheader = h.fileheader;
  w.haspicture = true;
  w.stretch = whole;
  // A 100 by 50 picture in an 80 by 80 rectangle is drawn as 80 by 50 at natural size, or as 80 by
  // 80 when whole is set.
  int dw = whole ? r.width() : std::min(r.width(), int(i.width));
  int dh = whole ? r.height() : std::min(r.height(), int(i.height));
  std::vector<PCOLOR> px;
  picrender(w, dw, dh, px);
  if (!px.empty()) pui().drawpixels(window, r.left, r.top, dw, dh, px.data());
}
