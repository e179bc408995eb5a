// The media backend on Qt Multimedia (GStreamer): sound through the default audio output,
// video into a widget laid over a pane. Only GUI programs and their tests link it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "modules/media.h"

class QWidget;

// A backend for one player; with a video parent the picture fills that widget.
std::unique_ptr<MEDIABACKEND> qtmedianew(QWidget* videoparent = nullptr);
