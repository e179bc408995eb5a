// The entries of the media backend's library (libkstqtmedia.so), which the program loads with
// its first player.
#pragma once
#include <cstdint>

#include "modules/media.h"

class QRect;
class QWidget;

#define QTMEDIALIB "kstqtmedia"

// A player; with a parent (the pane's widget) its video fills the client area that client
// answers for the pane, following its size. The caller deletes it.
using QTMEDIANEWPROC = MEDIABACKEND* (*)(QWidget* parent, uint32_t pane, QRect (*client)(uint32_t));
// The video widget of a player made with a parent (null otherwise, or for another backend).
using QTMEDIAVIDEOPROC = QWidget* (*)(MEDIABACKEND* backend);
