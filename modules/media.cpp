// The slider, the sound player and the video item over a media backend.
#include "modules/media.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "console/output.h"
#include "modules/picdib.h"
#include "platform/pfile.h"

// d holds the first size bytes of a file of filesize bytes. The length is the data chunk's bytes
// divided by the byte rate in the "fmt " chunk, which must come first: 352800 bytes at 176400 a
// second give 2000 ms.
bool wavlength(const uint8_t* d, size_t size, uint64_t filesize, uint32_t& ms) {
  if (size < 12 || !std::equal(d, d + 4, "RIFF") || !std::equal(d + 8, d + 12, "WAVE")) return false;
  uint32_t rate = 0;
  filesize = std::max<uint64_t>(filesize, size);
  for (size_t at = 12; size - at >= 8;) {
    uint32_t len = picget32(d + at + 4);
    if (std::equal(d + at, d + at + 4, "fmt ") && len >= 12 && size - at - 8 >= 12) rate = picget32(d + at + 16);
    if (std::equal(d + at, d + at + 4, "data")) {
      if (rate == 0) return false;
      uint64_t bytes = std::min<uint64_t>(len, filesize - at - 8);  // a cut-off file plays what it has
      ms = uint32_t(bytes * 1000 / rate);
      return true;
    }
    if (len > size - at - 8) return false;
    at += 8 + len + (len & 1);
  }
  return false;
}

// Leaves 8 pixels free at both ends, room for the half thumb of 4: a width of 200 gives 8 to 192.
void slidersize(SLIDER& s, int width, int height) {
  s.left = 8;
  s.right = width - 8;
  s.y = height / 2;
}

// With left 8, right 192 and a range of 0 to 70, position 35 lies at 8 + 185 * 35 / 70 = 100. An
// empty range, as before a clip is loaded, would divide by zero and answers the left end.
int sliderthumbx(const SLIDER& s, int pos) {
  if (s.max == s.min) return s.left;
  return s.left + (s.right - s.left + 1) * (pos - s.min) / (s.max - s.min);
}

// The way back from a pixel: in the same slider x = 100 gives 70 * 92 / 184 = 35.
int sliderposat(const SLIDER& s, int x) {
  if (s.right == s.left) return 0;
  int p = s.min + (s.max - s.min) * (x - s.left) / (s.right - s.left);
  return std::clamp(p, std::min(s.min, s.max), std::max(s.min, s.max));
}

// A position outside the range is ignored, not clamped; the answer is the position in force.
int slidersetpos(SLIDER& s, int pos) {
  if (pos < s.min || pos > s.max) return s.pos;
  return s.pos = pos;
}

// Only a press on the thumb starts a drag; one elsewhere on the groove moves nothing.
void sliderdown(SLIDER& s, int x, int y) {
  int tx = sliderthumbx(s, s.pos);
  s.dragging = x >= tx - 4 && x <= tx + 4 && y >= s.y - 8 && y <= s.y + 8;
}

bool slidermove(SLIDER& s, int x, int* newpos) {
  if (!s.dragging) return false;
  // A slider narrower than 16 pixels has right below left; the inner max keeps the clamp's bounds
  // in order.
  s.pos = sliderposat(s, std::clamp(x, s.left, std::max(s.left, s.right)));
  *newpos = s.pos;
  return true;
}

void sliderup(SLIDER& s) { s.dragging = false; }

std::string mediapath(const char* name, const std::string& basepath) {
  std::string n = name ? name : "";
  n.erase(std::remove(n.begin(), n.end(), '\r'), n.end());
  n.erase(std::remove(n.begin(), n.end(), '\n'), n.end());
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.empty()) return n;
  // The base path is put in front as it stands, so it must bring its own closing separator.
  if (n.find_first_of("\\/:") == std::string::npos) n = basepath + n;
  return pfpath(n.c_str());   // the system's form, any case, to the file on the disk
}

// The slider counts whole seconds: 2999 ms shows as 2.
static void showpos(WAVEPLAYER& p) {
  p.possec = int(p.posms / 1000);
  slidersetpos(p.slider, p.possec);
}

// Reads only the length; the backend is first opened by waveplay. The name is stored even when
// this fails, so the caller can tell an unchanged name.
int waveopen(WAVEPLAYER& p, const char* name, const std::string& basepath) {
  if (p.playing) wavestop(p);
  p.file = mediapath(name, basepath);
  p.lengthms = p.posms = 0;
  p.lengthsec = p.possec = 0;
  p.slider.min = p.slider.max = p.slider.pos = 0;
  std::ifstream in(p.file, std::ios::binary | std::ios::ate);
  if (p.file.empty() || !fileexists(p.file.c_str()) || !in) return 0;
  uint64_t filesize = uint64_t(in.tellg());
  // The chunks before the sound data must fit into these 65536 bytes; the data itself may run on,
  // as its length is checked against the file size.
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(filesize, 1 << 16)));  // the chunk heads
  in.seekg(0);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  uint32_t ms;
  if (!in || !wavlength(head.data(), head.size(), filesize, ms)) return 0;
  p.lengthms = ms;
  p.lengthsec = int(ms / 1000);
  p.slider.max = p.lengthsec;
  showpos(p);
  return 1;
}

int waveplay(WAVEPLAYER& p) {
  if (!p.backend || p.file.empty() || !p.backend->open(p.file)) return 0;
  p.open = true;
  // A clip standing at its end starts over; otherwise it goes on from where it was stopped or
  // dragged to.
  if (p.posms >= p.lengthms) p.posms = 0;
  showpos(p);
  // An old end event would make the next wavetick stop the new play.
  p.backend->takeevent();
  p.backend->play(p.posms);
  p.stopped = false;
  p.playing = true;
  return 1;
}

// posms is kept, so the next waveplay resumes there. The backend is touched only if this player
// opened it.
int wavestop(WAVEPLAYER& p) {
  p.playing = false;
  p.stopped = true;
  if (p.backend && p.open) {
    p.backend->stop();
    p.backend->close();
  }
  p.open = false;
  return 1;
}

void waveclick(WAVEPLAYER& p) {
  if (p.playing) wavestop(p);
  else waveplay(p);
}

void wavetick(WAVEPLAYER& p) {
  if (!p.playing || !p.backend) return;
  if (p.backend->takeevent()) {  // played to the end, or failed
    wavestop(p);
    p.posms = 0;
    showpos(p);
    return;
  }
  uint32_t at = p.backend->position();
  // A position beyond the clip's length is dropped and the last shown one stays.
  if (at <= p.lengthms) {
    p.posms = at;
    showpos(p);
  }
}

void wavedrag(WAVEPLAYER& p, int seconds) {
  bool was = p.playing;
  // The backend takes a start position only with play, so a running sound is stopped and started
  // again at the new place.
  if (was) wavestop(p);
  p.posms = uint32_t(std::max(seconds, 0)) * 1000;
  showpos(p);
  if (was) waveplay(p);
}

// 5 of 70 seconds gives "00:05 / 01:10"; minutes run on past the hour, 3700 seconds being "61:40".
std::string wavetimetext(const WAVEPLAYER& p) {
  char t[32];
  std::snprintf(t, sizeof t, "%02d:%02d / %02d:%02d", p.possec / 60, p.possec % 60, p.lengthsec / 60,
                p.lengthsec % 60);
  return t;
}

// 1 only when a new clip was opened. The name is remembered before the attempt, so one that failed
// is not tried again until another name has come between.
int videoopen(VIDEOPLAYER& v, const char* name, const std::string& basepath) {
  std::string path = mediapath(name, basepath);
  if (path == v.file) return 0;  // also no name and none remembered
  v.file = path;
  v.playing = false;
  if (v.backend) v.backend->close();
  if (path.empty() || !fileexists(path.c_str()) || !v.backend || !v.backend->open(path)) return 0;
  return 1;
}

void videoplay(VIDEOPLAYER& v) {
  if (!v.backend || v.file.empty()) return;
  v.backend->play(0);
  v.playing = true;
}
