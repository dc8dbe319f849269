#include "KeyboardInput.h"
#include "WindowSystem.h"
#include "X11Display.h"

namespace platform {

// Both are made on first use only, so a run that never needs a window never
// connects to the X server.
std::shared_ptr<WindowSystem> DefaultWindowSystem() {
  static const std::shared_ptr<WindowSystem> system = []() -> std::shared_ptr<WindowSystem> {
    if (auto display = DefaultX11Display()) return MakeX11WindowSystem(display);
    return std::make_shared<NullWindowSystem>();
  }();
  return system;
}

std::shared_ptr<KeyboardInput> DefaultKeyboardInput() {
  static const std::shared_ptr<KeyboardInput> input = []() -> std::shared_ptr<KeyboardInput> {
    if (auto display = DefaultX11Display()) return MakeX11KeyboardInput(display);
    return std::make_shared<NullKeyboardInput>();
  }();
  return input;
}

}  // namespace platform
