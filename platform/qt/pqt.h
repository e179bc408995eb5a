// The Qt 6 Widgets backend of the window layer. Only GUI programs and their tests link it.
#pragma once
#include <cstdint>

#include "platform/pwin.h"

class QWidget;

// Creates the application object when there is none (LC_NUMERIC back to "C" after it) and
// installs the Qt backend; pqtstop puts the headless backend back and destroys what it made.
void pqtstart(int& argc, char** argv);
void pqtstop();
PUIBACKEND& qtbackend();

// For tests and screenshots.
QWidget* pqtwidget(uint32_t window);
bool pqtsavepng(uint32_t window, const char* path);    // the window as shown, frame included
PCOLOR pqtpanepixel(uint32_t window, int x, int y);     // a pixel of a pane's backing image
