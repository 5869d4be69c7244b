#include "app/lock_keys.h"

#ifdef LUMETRY_HAVE_XKB
// clang-format off
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
// Xlib defines macros such as None, Bool and Status that break Qt headers read after it.
#include <X11/XKBlib.h>
// clang-format on
#elif defined(_WIN32)
#include "base/win32.h"
#endif

namespace lumetry {

#ifdef LUMETRY_HAVE_XKB

namespace {

// Indicators are asked for by name: their numbers differ from one keymap to the next.
bool IndicatorOn(Display* display, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on == True;
}

}  // namespace

std::optional<LockKeys> ReadLockKeys() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (display == nullptr) return std::nullopt;
  return LockKeys{IndicatorOn(display, "Caps Lock"), IndicatorOn(display, "Num Lock"),
                  IndicatorOn(display, "Scroll Lock")};
}

#elif defined(_WIN32)

// The low bit of a toggle key's state is whether it is on.
std::optional<LockKeys> ReadLockKeys() {
  return LockKeys{(GetKeyState(VK_CAPITAL) & 1) != 0, (GetKeyState(VK_NUMLOCK) & 1) != 0,
                  (GetKeyState(VK_SCROLL) & 1) != 0};
}

#else

std::optional<LockKeys> ReadLockKeys() { return std::nullopt; }

#endif

}  // namespace lumetry
