// The state of Caps Lock, Num Lock and Scroll Lock, for the status bar's indicator panes.
#pragma once

#include <optional>

namespace lumetry {

struct LockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// Reads the lock keys where the windowing system lets a program do so: on X11, through the
// XKB keyboard indicators. Elsewhere (Wayland, the offscreen platform, a build without the X11
// headers) there is no answer, and the window shows no indicator panes.
std::optional<LockKeys> ReadLockKeys();

}  // namespace lumetry
