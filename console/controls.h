// Controls of our own dialogs and boxes (push buttons, colour buttons): a click on one runs its
// action at the poll that takes the click.
#pragma once
#include <cstdint>
#include <functional>

void controladd(uint32_t window, std::function<void()> onclick);
void controlremove(uint32_t window);
// Routes clicks on controls (called once by consoleinit).
void controlsinstall();
