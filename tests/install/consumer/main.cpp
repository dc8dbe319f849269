// Uses the text handler and the keystroke sender a little, through the
// installed headers, and prints what they gave.
#include <pageSifter/KelTextHandler1.h>
#include <pageSifter/Sendkeys.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Types nothing: writes each key event down as "+41" (press) or "-41" (release).
class RecordingKeyboard : public platform::KeyboardInput {
 public:
  std::string events;

  void KeybdEvent(uint8_t virtual_key, uint8_t, uint32_t flags, uintptr_t) override {
    char event[8];
    std::snprintf(event, sizeof event, " %c%02X", flags & platform::KEYEVENTF_KEYUP ? '-' : '+',
                  virtual_key);
    events += event;
  }
  // Letters only: a lower-case letter is its key, an upper-case one needs Shift.
  uint16_t VkKeyScanA(char c) override {
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(0x100 | c);
    return 0xFFFF;
  }
  uint32_t MapVirtualKeyA(uint32_t, uint32_t) override { return 0; }
};

}  // namespace

int main() {
  vcl::TComponent owner(nullptr);

  auto* text = new KelTextHandler(&owner);
  text->stText = "alpha,beta,gamma";
  text->Seperator = ",";
  text->Point = 1;
  text->CutOffToNext = true;
  std::printf("field: %s\n", text->ExtractFieldAtPoint().c_str());
  std::printf("count: %d\n", static_cast<int>(text->CountOccurrences("abcABC", "bc")));
  std::printf("colour: %06X\n", static_cast<unsigned>(text->MakeColor(0x12, 0x34, 0x56)));

  auto keyboard = std::make_shared<RecordingKeyboard>();
  TSendkeys::Platform recorded;
  recorded.keyboard = keyboard;
  auto* keys = new TSendkeys(&owner, recorded);
  keys->SendKeys("aB");
  keys->Delay(1);  // waits on the library's own event loop
  std::printf("keys:%s\n", keyboard->events.c_str());

  // The process's own backends: without a display no window is found.
  auto* desktop = new TSendkeys(&owner);
  std::printf("window: %u\n", static_cast<unsigned>(desktop->GetHandleFromWindowTitle("none")));

  std::printf("owned: %zu\n", owner.Components().size());
  return 0;
}
