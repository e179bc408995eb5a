// The media backend on Qt Multimedia (GStreamer): sound through the default audio output,
// video into a widget laid over a pane. Only GUI programs and their tests link it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "modules/media.h"

class QWidget;

// A backend for one player; with a video pane (a window id) the picture fills that pane's
// client area and follows its size.
std::unique_ptr<MEDIABACKEND> qtmedianew(uint32_t videopane = 0);
// The video widget of a backend made with a pane (null otherwise), for tests.
QWidget* qtmediavideo(MEDIABACKEND& backend);
