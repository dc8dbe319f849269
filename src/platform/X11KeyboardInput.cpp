// Keyboard input through the XTest extension. Virtual keys reach X keycodes
// through their keysyms, looked up in the server's current keyboard mapping.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "LocaleText.h"
#include "Utf16.h"
#include "VirtualKeys.h"
#include "X11Display.h"

namespace platform {
namespace {

// Shift state bits of the character lookup; the third and fourth levels are
// reached with AltGr, which that lookup reports as Ctrl+Alt.
constexpr uint16_t kShiftStateOfLevel[] = {0, 1, 6, 7};
constexpr int kLevels = 4;

// The core keyboard mapping, re-read for every call so that a layout switched
// while the program runs is followed.
class Keymap {
 public:
  explicit Keymap(Display* display) {
    XDisplayKeycodes(display, &min_keycode_, &max_keycode_);
    int count = max_keycode_ - min_keycode_ + 1;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode_), count, &per_key_);
    if (syms) {
      syms_.assign(syms, syms + static_cast<size_t>(count) * per_key_);
      XFree(syms);
    }
  }

  // The keysym of `keycode` at a shift level of the first group. The core
  // protocol lists the first group's third and fourth levels in columns 4 and 5,
  // and a key listing one letter types its upper case at the second level.
  KeySym At(int keycode, int level) const {
    if (level >= 2) return Column(keycode, level + 2);
    KeySym lower = Column(keycode, 0);
    KeySym upper = Column(keycode, 1);
    if (upper == NoSymbol) {
      KeySym converted_lower, converted_upper;
      XConvertCase(lower, &converted_lower, &converted_upper);
      if (converted_lower != converted_upper) {
        lower = converted_lower;
        upper = converted_upper;
      } else {
        upper = lower;
      }
    }
    return level == 0 ? lower : upper;
  }

  struct Place {
    int keycode;
    int level;
  };

  // Where `keysym` is typed with the fewest modifiers; keycodes break ties.
  std::optional<Place> Find(KeySym keysym) const {
    if (keysym == NoSymbol || syms_.empty()) return std::nullopt;
    for (int level = 0; level < kLevels; ++level)
      for (int keycode = min_keycode_; keycode <= max_keycode_; ++keycode)
        if (At(keycode, level) == keysym) return Place{keycode, level};
    return std::nullopt;
  }

  int KeycodeOf(uint8_t virtual_key) const {
    auto place = Find(VirtualKeyToKeysym(virtual_key));
    return place ? place->keycode : 0;
  }

 private:
  KeySym Column(int keycode, int column) const {
    if (keycode < min_keycode_ || keycode > max_keycode_ || column >= per_key_) return NoSymbol;
    return syms_[static_cast<size_t>(keycode - min_keycode_) * per_key_ + column];
  }

  int min_keycode_ = 0;
  int max_keycode_ = -1;
  int per_key_ = 0;
  std::vector<KeySym> syms_;
};

// The Unicode character a byte stands for in the locale's charset, if it is a
// whole printable character there.
std::optional<char32_t> CharacterOf(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (value < 0x80) {
    if (value < 0x20 || value == 0x7F) return std::nullopt;
    return value;
  }
  const std::string& charset = LocaleCharset();
  if (IsUtf8Charset(charset)) return std::nullopt;  // a lead or trail byte
  std::u16string text;
  try {
    text = LocaleToUtf16(std::string(1, byte));
  } catch (...) {
    return std::nullopt;
  }
  if (text.size() != 1 || text[0] == u'\uFFFD' || (text[0] >= 0x80 && text[0] < 0xA0) ||
      IsSurrogate(text[0]))
    return std::nullopt;
  return text[0];
}

// Latin-1 characters have keysyms equal to their code; the others use the
// Unicode keysym range, except the currency signs, which keymaps name by
// their legacy keysyms (EuroSign is 0x20AC).
std::vector<KeySym> KeysymsOf(char32_t character) {
  if (character < 0x100) return {character};
  std::vector<KeySym> syms{0x01000000UL | character};
  if (character >= 0x20A0 && character <= 0x20AC) syms.push_back(character);
  return syms;
}

class X11KeyboardInput : public KeyboardInput {
 public:
  explicit X11KeyboardInput(std::shared_ptr<X11Display> display) : display_(std::move(display)) {
    int event_base, error_base, major, minor;
    has_xtest_ = XTestQueryExtension(Dpy(), &event_base, &error_base, &major, &minor);
  }

  void KeybdEvent(uint8_t virtual_key, uint8_t, uint32_t flags, uintptr_t) override {
    if (!has_xtest_) return;
    const int keycode = KeycodeOf(Keymap(Dpy()), virtual_key);
    if (keycode == 0) return;  // a code with no key here goes nowhere
    XTestFakeKeyEvent(Dpy(), static_cast<unsigned>(keycode), (flags & KEYEVENTF_KEYUP) == 0,
                      CurrentTime);
    XFlush(Dpy());
  }

  uint16_t VkKeyScanA(char character) override {
    const auto unicode = CharacterOf(character);
    if (!unicode) return 0xFFFF;
    const Keymap keymap(Dpy());
    for (KeySym keysym : KeysymsOf(*unicode)) {
      const auto place = keymap.Find(keysym);
      if (!place) continue;
      const uint8_t virtual_key = VirtualKeyOf(keymap, place->keycode);
      return static_cast<uint16_t>(kShiftStateOfLevel[place->level] << 8 | virtual_key);
    }
    return 0xFFFF;
  }

  uint32_t MapVirtualKeyA(uint32_t code, uint32_t map_type) override {
    if (map_type != MAPVK_VK_TO_VSC || code > 0xFF) return 0;
    const int keycode = KeycodeOf(Keymap(Dpy()), static_cast<uint8_t>(code));
    // X keycodes are the kernel's key numbers plus 8, and those are the
    // scan codes of the PC keyboard for the keys of its main block.
    return keycode >= 8 ? static_cast<uint32_t>(keycode - 8) : 0;
  }

 private:
  Display* Dpy() const { return display_->Get(); }

  int KeycodeOf(const Keymap& keymap, uint8_t virtual_key) const {
    for (const auto& [spare, keycode] : spare_keys_)
      if (spare == virtual_key) return keycode;
    return keymap.KeycodeOf(virtual_key);
  }

  // The virtual key that presses `keycode`. Keys of other layouts that no
  // fixed code names (a German layout's umlauts, say) are lent a code from
  // the range kept for such keys, so that they can be typed like any other.
  uint8_t VirtualKeyOf(const Keymap& keymap, int keycode) {
    for (const auto& [spare, spare_keycode] : spare_keys_)
      if (spare_keycode == keycode) return spare;
    for (const auto& entry : VirtualKeyTable())
      if (keymap.KeycodeOf(entry.virtual_key) == keycode) return entry.virtual_key;
    auto& slot = spare_keys_[next_spare_++ % spare_keys_.size()];
    slot.second = keycode;
    return slot.first;
  }

  std::shared_ptr<X11Display> display_;
  bool has_xtest_ = false;
  // Codes the table leaves free, each with the keycode it is lent to (0 = none).
  std::array<std::pair<uint8_t, int>, 18> spare_keys_{{
      {0x92, 0}, {0x93, 0}, {0x94, 0}, {0x95, 0}, {0x96, 0}, {0xE9, 0},
      {0xEA, 0}, {0xEB, 0}, {0xEC, 0}, {0xED, 0}, {0xEE, 0}, {0xEF, 0},
      {0xF0, 0}, {0xF1, 0}, {0xF2, 0}, {0xF3, 0}, {0xF4, 0}, {0xF5, 0}}};
  size_t next_spare_ = 0;
};

}  // namespace

std::shared_ptr<KeyboardInput> MakeX11KeyboardInput(std::shared_ptr<X11Display> display) {
  return std::make_shared<X11KeyboardInput>(std::move(display));
}

}  // namespace platform
