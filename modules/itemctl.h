// The controls of picture, video and wave screen items: a picture window, a video pane or a
// sound player over the item's cells, filled for each record shown; a window's background
// picture. Installed into the console's item and view hooks.
#pragma once
#include <cstdint>
#include <memory>

#include "modules/media.h"
#include "modules/picwin.h"

class CTextScreenWnd;

struct ITEMCONTROL {
  CTextScreenWnd* owner = nullptr;
  int item = 0;
  char kind = 0;              // "P", "V" or "W"
  uint32_t window = 0;        // the pane of a video or a sound player (pictures: pic.window)
  bool ok = false;            // what the item names is loaded
  bool timer = false;         // a sound player's 200 ms timer runs
  PICTUREWND pic;
  VIDEOPLAYER video;
  WAVEPLAYER wave;
  std::unique_ptr<MEDIABACKEND> videomedia;   // what plays the video into this pane
};

// Installs the hooks; media answers what plays the video and wave items, asked when one is
// first shown (null, or a null answer: none plays).
void itemctlinstall(MEDIABACKEND* (*media)());   // also drops itemctlvideo's maker
// What plays a video item inside its pane (the clip fills it), made once per item when its pane
// is made; without it (or with a null answer) video items use media's backend.
void itemctlvideo(std::unique_ptr<MEDIABACKEND> (*video)(uint32_t pane));
// The control of an item of a window, null before it was first shown.
ITEMCONTROL* itemcontrol(const CTextScreenWnd* w, int item);
// Paints a sound player's pane: the time text, the play/stop button and the slider.
void wavepaint(ITEMCONTROL& c);

// The media control a window holds over its whole text pane (item number -1; w->m_mediaKind
// "P", "V", "W" or " " for none). Sending one first destroys the one it held. kind "P" a
// picture of the file, stretched, on background (none kept when the file does not load); "V"
// a video (none kept when it does not open); "W" a sound player, kept even without its file;
// "A" the same player hidden, recorded as "W"; any other kind only removes the old control.
// The kind kept.
char windowmediasend(CTextScreenWnd* w, const char* file, char kind, PCOLOR background);
// Starts the window's video or sound: false when it holds none.
bool windowmediaplay(CTextScreenWnd* w);
// Whether the window's video or sound still plays (an end or a failure reported by the player
// stops it).
bool windowmediaplaying(CTextScreenWnd* w);
