#pragma once
// Xlib's default error handler ends the process. Window handles reach the
// backends from callers and may name windows that are gone, so requests on
// them run inside a trap that swallows the errors they cause.
#include <X11/Xlib.h>

namespace platform {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to answer everything sent so far; true if none of
  // it failed since the trap was set.
  bool Ok();

 private:
  Display* display_;
  XErrorHandler previous_;
};

}  // namespace platform
