// The slider, the sound player and the video item: their state and rules, over a media
// backend (Qt Multimedia in the program, a scripted one in tests). Lengths are read from the
// WAV file's own header, so they are known at once and without a sound device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What plays a sound or a video file.
class MEDIABACKEND {
 public:
  virtual ~MEDIABACKEND() = default;
  virtual bool open(const std::string& path) = 0;  // false: the file cannot be played
  virtual void close() = 0;
  virtual void play(uint32_t fromms) = 0;
  virtual void stop() = 0;
  virtual uint32_t position() = 0;  // milliseconds
  // 0 playing or idle, 1 played to the end, 2 failed; reading it clears 1 and 2.
  virtual int takeevent() = 0;
};

// The length of a RIFF WAVE file in milliseconds (data chunk bytes × 1000 / byte rate) from
// its first size bytes (the chunk heads) and its file size (a cut-off data chunk counts what
// the file holds); false when it is no such file or a chunk head lies outside the bytes.
bool wavlength(const uint8_t* data, size_t size, uint64_t filesize, uint32_t& ms);

// The player's slider: a range, a position and a track from x 8 to the width less 8.
struct SLIDER {
  int min = 0, max = 100, pos = 50;
  int left = 8, right = 8, y = 0;
  int style = 0;          // 2: rectangular thumb
  bool dragging = false;
};
void slidersize(SLIDER& s, int width, int height);
int sliderthumbx(const SLIDER& s, int pos);
int sliderposat(const SLIDER& s, int x);            // kept within the range
int slidersetpos(SLIDER& s, int pos);               // the new position; outside the range: the old
// Mouse: down at (x, y) starts a drag over the thumb; a move while dragging follows x and
// answers true with the new position (the player restarts there); up ends the drag.
void sliderdown(SLIDER& s, int x, int y);
bool slidermove(SLIDER& s, int x, int* newpos);
void sliderup(SLIDER& s);

// The sound player ("W" items and WSCRSEND's players).
struct WAVEPLAYER {
  MEDIABACKEND* backend = nullptr;
  std::string file;
  bool playing = false;
  bool stopped = true;
  bool open = false;        // the backend holds the file
  uint32_t lengthms = 0, posms = 0;
  int lengthsec = 0, possec = 0;
  SLIDER slider;
};
// A bare name (no "\", "/" or ":") is taken from basepath. Stops first; reads the length; the
// position goes to 0. 0 when the file is missing or no WAV (length 0), else 1.
int waveopen(WAVEPLAYER& p, const char* name, const std::string& basepath);
// Plays from the position (from 0 at the end); 0 when the backend cannot open the file.
int waveplay(WAVEPLAYER& p);
int wavestop(WAVEPLAYER& p);
void waveclick(WAVEPLAYER& p);              // the play/stop button
void wavetick(WAVEPLAYER& p);               // the 200 ms timer: position, end and failure
void wavedrag(WAVEPLAYER& p, int seconds);  // the slider moved there
std::string wavetimetext(const WAVEPLAYER& p);   // "01:03 / 02:05"

// The video item.
struct VIDEOPLAYER {
  MEDIABACKEND* backend = nullptr;
  std::string file;
  bool playing = false;
};
// 0 with the name already open (or no name and none before), a missing file or one the
// backend cannot open; 1 when the clip was opened.
int videoopen(VIDEOPLAYER& v, const char* name, const std::string& basepath);
void videoplay(VIDEOPLAYER& v);
// The media path of a name: trailing blanks and line breaks off; a bare name under basepath;
// then the Linux path of the file ("SUB\\LOGO.BMP" in any case; "" for an unmapped drive).
std::string mediapath(const char* name, const std::string& basepath);
