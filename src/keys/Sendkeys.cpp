#include "Sendkeys.h"

#include <algorithm>
#include <cstring>

#include "Application.h"
#include "TickCount.h"

namespace {

constexpr uint8_t VK_SHIFT = 0x10;
// The automatic Shift always names the left Shift key by its scan code.
constexpr uint8_t kAutoShiftScanCode = 42;

constexpr uint8_t kNavigationKeys[10] = {0x24, 0x23, 0x26, 0x28, 0x25,
                                         0x27, 0x21, 0x22, 0x2D, 0x2E};
constexpr uint8_t kModifierKeys[3] = {0x10, 0x11, 0x12};
// Indexed by the press bit of a modifier code.
constexpr uint32_t kModifierEvents[2] = {platform::KEYEVENTF_KEYUP, 0};

constexpr size_t kTitleBufferSize = 256;

}  // namespace

TSendkeys::TSendkeys(vcl::TComponent* owner) : TSendkeys(owner, Platform{}) {}

TSendkeys::TSendkeys(vcl::TComponent* owner, Platform platform)
    : vcl::TComponent(owner), platform_(std::move(platform)) {
  if (!platform_.tick_count) platform_.tick_count = platform::GetTickCount;
  if (!platform_.process_messages)
    platform_.process_messages = [] { vcl::Application().ProcessMessages(); };
  if (!platform_.wait_message) {
    platform_.wait_message = [](std::chrono::milliseconds timeout) {
      vcl::Application().HandleMessage(timeout);
    };
  }
}

// The backends are looked up on first use: a host that never sends a key
// never connects to the X server for this component.
platform::KeyboardInput& TSendkeys::Keyboard() {
  if (!platform_.keyboard) platform_.keyboard = platform::DefaultKeyboardInput();
  return *platform_.keyboard;
}

platform::WindowSystem& TSendkeys::Windows() {
  if (!platform_.windows) platform_.windows = platform::DefaultWindowSystem();
  return *platform_.windows;
}

void TSendkeys::SendKeys(const std::string& keys) {
  if (keys.empty()) return;
  platform::KeyboardInput& keyboard = Keyboard();
  // One flag for all three modifiers, and local to the call: calls nested
  // through the message pump each have their own.
  bool modifier_held = false;
  for (const char byte : keys) {
    const auto code = static_cast<uint8_t>(byte);
    if (code >= 250) {
      const int k = code - 250;
      const uint8_t virtual_key = kModifierKeys[k / 2];
      const int press = k % 2 == 0 ? 1 : 0;
      modifier_held = press == 1;
      const auto scan_code =
          static_cast<uint8_t>(keyboard.MapVirtualKeyA(virtual_key, platform::MAPVK_VK_TO_VSC));
      keyboard.KeybdEvent(virtual_key, scan_code, kModifierEvents[press], 0);
    } else {
      uint8_t shift_state = 0;
      uint8_t virtual_key;
      if (code >= 240) {
        virtual_key = kNavigationKeys[code - 240];
      } else if (code >= 228) {
        virtual_key = static_cast<uint8_t>(code - 116);
      } else if (code < 32) {
        virtual_key = code;
      } else {
        const uint16_t scan = keyboard.VkKeyScanA(byte);
        virtual_key = static_cast<uint8_t>(scan & 0xFF);
        shift_state = static_cast<uint8_t>(scan >> 8);
      }
      const auto scan_code =
          static_cast<uint8_t>(keyboard.MapVirtualKeyA(virtual_key, platform::MAPVK_VK_TO_VSC));
      // Any non-zero shift state gets Shift only: a key that needs Ctrl or Alt
      // as well is typed as its shifted form.
      const bool auto_shift = !modifier_held && shift_state != 0;
      if (auto_shift) keyboard.KeybdEvent(VK_SHIFT, kAutoShiftScanCode, 0, 0);
      keyboard.KeybdEvent(virtual_key, scan_code, 0, 0);
      keyboard.KeybdEvent(virtual_key, scan_code, platform::KEYEVENTF_KEYUP, 0);
      if (auto_shift)
        keyboard.KeybdEvent(VK_SHIFT, kAutoShiftScanCode, platform::KEYEVENTF_KEYUP, 0);
    }
    platform_.process_messages();
  }
}

void TSendkeys::SendKeysTo(const std::string& title, const std::string& keys) {
  // The handle goes on whatever it is, 0 included: the keys then reach the
  // window that holds the focus.
  MakeWindowActive(GetHandleFromWindowTitle(title));
  SendKeys(keys);
}

void TSendkeys::Delay(int32_t milliseconds) {
  const uint32_t start = platform_.tick_count();
  platform_.process_messages();
  for (;;) {
    // Unsigned subtraction measures across the counter's wrap to 0.
    const uint32_t passed = platform_.tick_count() - start;
    if (static_cast<int64_t>(passed) >= static_cast<int64_t>(milliseconds)) return;
    // Sleeps on the event loop instead of spinning; every handler that
    // becomes due meanwhile still runs.
    platform_.wait_message(std::chrono::milliseconds(static_cast<int64_t>(milliseconds) - passed));
  }
}

bool TSendkeys::MakeWindowActive(WindowHandle window) {
  platform::WindowSystem& windows = Windows();
  if (windows.IsIconic(window)) return windows.ShowWindow(window, platform::SW_RESTORE);
  return windows.BringWindowToTop(window);
}

TSendkeys::WindowHandle TSendkeys::GetHandleFromWindowTitle(const std::string& title) {
  // The title goes to the window system through a 256-byte buffer: it ends
  // at its first 0 byte and holds at most 255 bytes.
  const size_t length = std::min({title.find('\0'), title.size(), kTitleBufferSize - 1});
  char buffer[kTitleBufferSize];
  std::memcpy(buffer, title.data(), length);
  buffer[length] = '\0';
  return Windows().FindWindow(buffer);
}
