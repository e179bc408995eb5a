// The media backend's loader: Qt Multimedia and what it brings (the sound server's client,
// the codecs, Qt Network) load with the first player, not with the program.
#include "modules/qt/qtmedia.h"

#include <QRect>
#include <QWidget>

#include "modules/qt/qtmediaplugin.h"
#include "platform/plib.h"
#include "platform/qt/pqt.h"

namespace {

// Stands in when the backend's library cannot be loaded: nothing opens.
class NOMEDIA final : public MEDIABACKEND {
 public:
  bool open(const std::string&) override { return false; }
  void close() override {}
  void play(uint32_t) override {}
  void stop() override {}
  uint32_t position() override { return 0; }
  int takeevent() override { return 0; }
};

struct MEDIAENTRIES {
  QTMEDIANEWPROC make = nullptr;
  QTMEDIAVIDEOPROC video = nullptr;
};

// The library's entries, looked up once (null when it is missing).
const MEDIAENTRIES& entries() {
  static const MEDIAENTRIES e = [] {
    MEDIAENTRIES m;
    if (void* lib = plibopen(QTMEDIALIB)) {
      m.make = reinterpret_cast<QTMEDIANEWPROC>(plibsym(lib, "kstqtmedianew"));
      m.video = reinterpret_cast<QTMEDIAVIDEOPROC>(plibsym(lib, "kstqtmediavideo"));
      if (!m.make || !m.video) m = MEDIAENTRIES();
    }
    return m;
  }();
  return e;
}

QRect clientof(uint32_t pane) { return pqtclient(pane); }

}  // namespace

std::unique_ptr<MEDIABACKEND> qtmedianew(uint32_t videopane) {
  const MEDIAENTRIES& e = entries();
  if (!e.make) return std::make_unique<NOMEDIA>();
  QWidget* parent = videopane ? pqtwidget(videopane) : nullptr;
  return std::unique_ptr<MEDIABACKEND>(e.make(parent, videopane, clientof));
}

QWidget* qtmediavideo(MEDIABACKEND& backend) {
  const MEDIAENTRIES& e = entries();
  return e.video ? e.video(&backend) : nullptr;
}
