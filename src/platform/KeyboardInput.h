#pragma once
// The keyboard-input seam: the three keyboard functions the keystroke sender
// needs, with the meanings and value ranges they have on the platform the
// component was first written for. A null backend (no display) types nothing.
#include <cstdint>
#include <memory>

namespace platform {

constexpr uint32_t KEYEVENTF_KEYUP = 2;
constexpr uint32_t MAPVK_VK_TO_VSC = 0;

class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  // Puts one key event into the system's keyboard input; it reaches whichever
  // window holds the keyboard focus. `flags` is 0 (press) or KEYEVENTF_KEYUP.
  virtual void KeybdEvent(uint8_t virtual_key, uint8_t scan_code, uint32_t flags,
                          uintptr_t extra_info) = 0;
  // Low byte: the virtual key that types `character` (a byte of the locale's
  // charset) in the current layout; high byte: the shift state it needs
  // (1 Shift, 2 Ctrl, 4 Alt). 0xFFFF when no key types it.
  virtual uint16_t VkKeyScanA(char character) = 0;
  // With MAPVK_VK_TO_VSC, the scan code of a virtual key; 0 when it has none.
  virtual uint32_t MapVirtualKeyA(uint32_t code, uint32_t map_type) = 0;
};

class NullKeyboardInput : public KeyboardInput {
 public:
  void KeybdEvent(uint8_t, uint8_t, uint32_t, uintptr_t) override {}
  uint16_t VkKeyScanA(char) override { return 0xFFFF; }
  uint32_t MapVirtualKeyA(uint32_t, uint32_t) override { return 0; }
};

// The backend for this process: XTest on the display named by DISPLAY when it
// opens, the null one otherwise. The display is opened on the first call.
std::shared_ptr<KeyboardInput> DefaultKeyboardInput();

}  // namespace platform
