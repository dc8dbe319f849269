#pragma once
// The window-system seam: the few window functions the host form and the
// keystroke sender need. A null backend (no display) finds no window.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using WindowHandle = uint32_t;  // 0 = no window; on X11 the window's XID

enum ShowCommand : int { SW_SHOWNORMAL = 1, SW_RESTORE = 9 };

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Top-level window whose title is exactly `title`, or 0.
  virtual WindowHandle FindWindow(const std::string& title) = 0;
  virtual bool IsIconic(WindowHandle window) = 0;
  virtual bool ShowWindow(WindowHandle window, int command) = 0;
  virtual bool BringWindowToTop(WindowHandle window) = 0;
  virtual bool SetForegroundWindow(WindowHandle window) = 0;
  virtual WindowHandle SetFocus(WindowHandle window) = 0;
  // Width of the primary screen in pixels.
  virtual int ScreenWidth() = 0;
};

// Finds no window, changes nothing, and reports a fixed screen width.
class NullWindowSystem : public WindowSystem {
 public:
  static constexpr int kDefaultScreenWidth = 1024;
  WindowHandle FindWindow(const std::string&) override { return 0; }
  bool IsIconic(WindowHandle) override { return false; }
  bool ShowWindow(WindowHandle, int) override { return false; }
  bool BringWindowToTop(WindowHandle) override { return false; }
  bool SetForegroundWindow(WindowHandle) override { return false; }
  WindowHandle SetFocus(WindowHandle) override { return 0; }
  int ScreenWidth() override { return kDefaultScreenWidth; }
};

// The backend for this process: the real one when a display is reachable,
// the null one otherwise. Shared by every user in the process.
std::shared_ptr<WindowSystem> DefaultWindowSystem();

}  // namespace platform
