#include "X11Display.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "X11ErrorTrap.h"

namespace platform {
namespace {

// Set by the handler, read by the trap that installed it. The program has one
// thread, so a plain flag is enough.
bool g_error_seen = false;

int RecordError(Display*, XErrorEvent*) {
  g_error_seen = true;
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  // Errors of requests sent before the trap belong to whoever sent them.
  XSync(display_, False);
  g_error_seen = false;
  previous_ = XSetErrorHandler(RecordError);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

bool X11ErrorTrap::Ok() {
  XSync(display_, False);
  return !g_error_seen;
}

std::shared_ptr<X11Display> X11Display::Open(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return nullptr;
  return std::shared_ptr<X11Display>(new X11Display(display));
}

X11Display::~X11Display() { XCloseDisplay(display_); }

std::shared_ptr<X11Display> DefaultX11Display() {
  // Never closed: closing talks to the server, and at exit the server may be
  // gone already, which Xlib answers by ending the process with an error.
  static const auto* display = new std::shared_ptr<X11Display>([] {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? X11Display::Open(name) : nullptr;
  }());
  return *display;
}

}  // namespace platform
