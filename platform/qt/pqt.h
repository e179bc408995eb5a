// The Qt 6 Widgets backend of the window layer. Only GUI programs and their tests link it.
#pragma once
#include <cstdint>

#include "platform/pwin.h"

class QRect;
class QWidget;

// Creates the application object when there is none (LC_NUMERIC back to "C" after it) and
// installs the Qt backend; pqtstop puts the headless backend back and destroys what it made.
void pqtstart(int& argc, char** argv);
// Drops Qt's notice that the session has no runtime directory (Qt then uses one of its own);
// every other message goes on to the handler before. pqtstart installs it.
void pqtquietruntime();
void pqtstop();
PUIBACKEND& qtbackend();
// Qt's own dialogs (print, page setup, files) speak the language: 1 Traditional Chinese (Qt's
// zh_TW translations), 2 English (Qt's own texts). Needs the application object.
void pqtlanguage(int language);

// The widget of a window, and its client area in the widget's coordinates (inside the frame,
// caption and scroll bars): where a widget of our own laid over a pane goes.
QWidget* pqtwidget(uint32_t window);
QRect pqtclient(uint32_t window);

// For tests and screenshots.
bool pqtsavepng(uint32_t window, const char* path);    // the window as shown, frame included
PCOLOR pqtpanepixel(uint32_t window, int x, int y);     // a pixel of a pane's backing image
