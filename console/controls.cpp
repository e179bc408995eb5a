// The controls' click actions (see controls.h).
#include "console/controls.h"

#include <map>

#include "console/textscreen.h"

namespace {

std::map<uint32_t, std::function<void()>>& controls() {
  static std::map<uint32_t, std::function<void()>> m;
  return m;
}

bool controlclick(const PMSG& m) {
  auto it = controls().find(m.window);
  if (it == controls().end()) return false;
  std::function<void()> action = it->second;   // the action may remove its own control
  action();
  return true;
}

}  // namespace

void controladd(uint32_t window, std::function<void()> onclick) {
  if (window) controls()[window] = std::move(onclick);
}

void controlremove(uint32_t window) { controls().erase(window); }

void controlsinstall() { winhooks.control = controlclick; }
