#pragma once
// One connection to an X server, shared by the window and keyboard backends.
// No Xlib type leaks out of this header; the backends include Xlib themselves.
#include <memory>
#include <string>

#include "KeyboardInput.h"
#include "WindowSystem.h"

struct _XDisplay;

namespace platform {

class X11Display {
 public:
  // Connects to `name` (the DISPLAY syntax); null when the server cannot be reached.
  static std::shared_ptr<X11Display> Open(const std::string& name);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  _XDisplay* Get() const { return display_; }

 private:
  explicit X11Display(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

// The display named by DISPLAY, opened on the first call and kept for the
// process; null when DISPLAY is unset or empty or the server cannot be reached.
std::shared_ptr<X11Display> DefaultX11Display();

std::shared_ptr<WindowSystem> MakeX11WindowSystem(std::shared_ptr<X11Display> display);
std::shared_ptr<KeyboardInput> MakeX11KeyboardInput(std::shared_ptr<X11Display> display);

}  // namespace platform
