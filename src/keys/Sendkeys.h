#pragma once
// TSendkeys: types coded key strings into the focused window, or into a window
// found by its title. Each byte of a key string is one key code:
//   0-31     the virtual key of that code (8 Backspace, 9 Tab, 13 Enter, 27 Escape)
//   32-227   the key that types that character, with Shift added when needed
//   228-239  F1-F12          240-249  Home End Up Down Left Right PgUp PgDn Ins Del
//   250/251  Shift down/up   252/253  Ctrl down/up   254/255  Alt down/up
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Component.h"
#include "KeyboardInput.h"
#include "WindowSystem.h"

class TSendkeys : public vcl::TComponent {
 public:
  using WindowHandle = platform::WindowHandle;

  // What the component types, raises, times and pumps with. An empty member
  // stands for the process's own: the X11 backends when DISPLAY names a
  // reachable server (null ones otherwise), the tick counter, the event loop.
  struct Platform {
    std::shared_ptr<platform::KeyboardInput> keyboard;
    std::shared_ptr<platform::WindowSystem> windows;
    std::function<uint32_t()> tick_count;
    // Runs every ready handler and returns without waiting.
    std::function<void()> process_messages;
    // Blocks until one handler has run or the time is up, whichever is first.
    std::function<void(std::chrono::milliseconds)> wait_message;
  };

  explicit TSendkeys(vcl::TComponent* owner);
  TSendkeys(vcl::TComponent* owner, Platform platform);

  // Sends every code of `keys`, first to last, to the window holding the focus.
  void SendKeys(const std::string& keys);
  // Raises the window titled `title` (if any), then sends `keys` at once.
  void SendKeysTo(const std::string& title, const std::string& keys);
  // Returns once `milliseconds` have passed, running the program's handlers meanwhile.
  void Delay(int32_t milliseconds);
  // Restores the window if it is minimised, else brings it to the top;
  // returns what that call reported.
  bool MakeWindowActive(WindowHandle window);
  // The top-level window titled `title` up to its first 0 byte, or 0.
  WindowHandle GetHandleFromWindowTitle(const std::string& title);

 private:
  platform::KeyboardInput& Keyboard();
  platform::WindowSystem& Windows();

  Platform platform_;
};
