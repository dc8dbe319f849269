// TSendkeys against recording fakes: the exact key events, pumps and window
// calls that each key string and window step produce.
#include "Sendkeys.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Application.h"

namespace {

using Log = std::vector<std::string>;

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// The fake's scan codes differ from every real one (Shift would be 42), so
// the fixed scan code of the automatic Shift stands out.
uint8_t FakeScanCode(uint8_t virtual_key) { return virtual_key ^ 0x80; }

// A US-like layout: letters and digits, a few shifted signs, one sign behind
// AltGr (shift state Ctrl+Alt), and no key for anything else. Bytes the
// component must never look up give a shifted X so that a stray lookup shows.
class RecordingKeyboard : public platform::KeyboardInput {
 public:
  explicit RecordingKeyboard(Log& log) : log_(log) {}

  void KeybdEvent(uint8_t virtual_key, uint8_t scan_code, uint32_t flags,
                  uintptr_t extra_info) override {
    std::string entry = flags == 0 ? "down " : flags == platform::KEYEVENTF_KEYUP
                                                   ? "up "
                                                   : "flags=" + std::to_string(flags) + " ";
    entry += Hex(virtual_key) + "/" + Hex(scan_code);
    if (extra_info != 0) entry += " extra=" + std::to_string(extra_info);
    log_.push_back(entry);
  }

  uint16_t VkKeyScanA(char character) override {
    const auto c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return 0x100 | c;
    if (c >= '0' && c <= '9') return c;
    if (c == '!') return 0x100 | '1';
    if (c == '@') return 0x600 | 'Q';
    if (c < 32 || c >= 228) return 0x100 | 'X';
    return 0xFFFF;
  }

  uint32_t MapVirtualKeyA(uint32_t code, uint32_t map_type) override {
    return map_type == platform::MAPVK_VK_TO_VSC ? FakeScanCode(static_cast<uint8_t>(code)) : 0x77;
  }

 private:
  Log& log_;
};

class RecordingWindows : public platform::WindowSystem {
 public:
  explicit RecordingWindows(Log& log) : log_(log) {}

  std::map<std::string, platform::WindowHandle> titles;
  platform::WindowHandle iconic = 0;

  platform::WindowHandle FindWindow(const std::string& title) override {
    log_.push_back("find \"" + title + "\"");
    auto it = titles.find(title);
    return it == titles.end() ? 0 : it->second;
  }
  bool IsIconic(platform::WindowHandle window) override {
    log_.push_back("iconic " + std::to_string(window));
    return window != 0 && window == iconic;
  }
  bool ShowWindow(platform::WindowHandle window, int command) override {
    log_.push_back("show " + std::to_string(window) + " " + std::to_string(command));
    return true;
  }
  bool BringWindowToTop(platform::WindowHandle window) override {
    log_.push_back("raise " + std::to_string(window));
    return true;
  }
  bool SetForegroundWindow(platform::WindowHandle window) override {
    log_.push_back("foreground " + std::to_string(window));
    return true;
  }
  platform::WindowHandle SetFocus(platform::WindowHandle window) override {
    log_.push_back("focus " + std::to_string(window));
    return 0;
  }
  int ScreenWidth() override { return 800; }

 private:
  Log& log_;
};

class SendkeysTest : public ::testing::Test {
 protected:
  SendkeysTest()
      : keyboard_(std::make_shared<RecordingKeyboard>(log_)),
        windows_(std::make_shared<RecordingWindows>(log_)),
        sendkeys_(nullptr, {keyboard_, windows_, nullptr,
                            [this] { log_.push_back("pump"); }, nullptr}) {}

  Log log_;
  std::shared_ptr<RecordingKeyboard> keyboard_;
  std::shared_ptr<RecordingWindows> windows_;
  TSendkeys sendkeys_;
};

// Events of one key with the fake's scan code.
std::string Down(uint8_t vk) { return "down " + Hex(vk) + "/" + Hex(FakeScanCode(vk)); }
std::string Up(uint8_t vk) { return "up " + Hex(vk) + "/" + Hex(FakeScanCode(vk)); }
const std::string kAutoShiftDown = "down 10/2a";
const std::string kAutoShiftUp = "up 10/2a";

struct KeyCase {
  const char* name;
  std::vector<std::string> calls;  // key strings, one SendKeys call each
  Log expected;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyStringTest : public SendkeysTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyStringTest, SendsExactlyTheseEvents) {
  for (const auto& keys : GetParam().calls) sendkeys_.SendKeys(keys);
  EXPECT_EQ(log_, GetParam().expected);
}

const KeyCase kKeyCases[] = {
    {"CapitalThenSmall",
     {"Ab"},
     {kAutoShiftDown, Down('A'), Up('A'), kAutoShiftUp, "pump", Down('B'), Up('B'), "pump"}},
    {"CtrlHeldSmall",
     {"\xFC" "a" "\xFD"},
     {Down(0x11), "pump", Down('A'), Up('A'), "pump", Up(0x11), "pump"}},
    {"CtrlHeldCapitalGetsNoAutoShift",
     {"\xFC" "A" "\xFD"},
     {Down(0x11), "pump", Down('A'), Up('A'), "pump", Up(0x11), "pump"}},
    {"ShiftCodeUsesLookedUpScanCode",
     {"\xFA" "a" "\xFB"},
     {Down(0x10), "pump", Down('A'), Up('A'), "pump", Up(0x10), "pump"}},
    {"CtrlReleaseClearsFlagThoughShiftIsDown",
     {"\xFA\xFC\xFD" "A"},
     {Down(0x10), "pump", Down(0x11), "pump", Up(0x11), "pump", kAutoShiftDown, Down('A'), Up('A'),
      kAutoShiftUp, "pump"}},
    {"AltCodes", {"\xFE\xFF"}, {Down(0x12), "pump", Up(0x12), "pump"}},
    {"ReleaseWithoutPress", {"\xFB" "A"}, {Up(0x10), "pump", kAutoShiftDown, Down('A'), Up('A'), kAutoShiftUp, "pump"}},
    {"TrailingPressStaysDownAndNextCallStartsClear",
     {"a\xFC", "A"},
     {Down('A'), Up('A'), "pump", Down(0x11), "pump", kAutoShiftDown, Down('A'), Up('A'),
      kAutoShiftUp, "pump"}},
    {"VirtualKeyModifiersLeaveFlagAlone",
     {"\x10\x11\x12" "A"},
     {Down(0x10), Up(0x10), "pump", Down(0x11), Up(0x11), "pump", Down(0x12), Up(0x12), "pump",
      kAutoShiftDown, Down('A'), Up('A'), kAutoShiftUp, "pump"}},
    {"ZeroByteIsAKeyAndDoesNotEndTheString",
     {std::string("a\0b", 3)},
     {Down('A'), Up('A'), "pump", Down(0), Up(0), "pump", Down('B'), Up('B'), "pump"}},
    {"EnterAndLineFeed", {"\r\n"}, {Down(0x0D), Up(0x0D), "pump", Down(0x0A), Up(0x0A), "pump"}},
    {"LowCodesAreVirtualKeys", {"\x1F"}, {Down(0x1F), Up(0x1F), "pump"}},
    {"FunctionKeys",
     {"\xE4\xEF"},
     {Down(0x70), Up(0x70), "pump", Down(0x7B), Up(0x7B), "pump"}},
    {"NavigationKeysInCodeOrder",
     {"\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9"},
     {Down(0x24), Up(0x24), "pump", Down(0x23), Up(0x23), "pump", Down(0x26), Up(0x26), "pump",
      Down(0x28), Up(0x28), "pump", Down(0x25), Up(0x25), "pump", Down(0x27), Up(0x27), "pump",
      Down(0x21), Up(0x21), "pump", Down(0x22), Up(0x22), "pump", Down(0x2D), Up(0x2D), "pump",
      Down(0x2E), Up(0x2E), "pump"}},
    {"ShiftedSign", {"!"}, {kAutoShiftDown, Down('1'), Up('1'), kAutoShiftUp, "pump"}},
    {"AltGrSignGetsShiftOnly", {"@"}, {kAutoShiftDown, Down('Q'), Up('Q'), kAutoShiftUp, "pump"}},
    {"UntypeableCharacterIsSentAsFF",
     {"\xE3"},
     {kAutoShiftDown, Down(0xFF), Up(0xFF), kAutoShiftUp, "pump"}},
    {"UntypeableCharacterWithModifierHeld",
     {"\xFC\xE3\xFD"},
     {Down(0x11), "pump", Down(0xFF), Up(0xFF), "pump", Up(0x11), "pump"}},
};

INSTANTIATE_TEST_SUITE_P(Codes, KeyStringTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendkeysTest, EmptyKeyStringSendsNothingAndDoesNotPump) {
  sendkeys_.SendKeys("");
  EXPECT_TRUE(log_.empty());
}

TEST(SendkeysPump, ApplicationHandlersRunBetweenCodes) {
  Log log;
  auto keyboard = std::make_shared<RecordingKeyboard>(log);
  TSendkeys sendkeys(nullptr, {keyboard, std::make_shared<RecordingWindows>(log), {}, {}, {}});
  auto& io = vcl::Application().Io();

  int runs = 0;
  boost::asio::post(io, [&] { ++runs; });
  sendkeys.SendKeys("");
  EXPECT_EQ(runs, 0);

  size_t events_seen = 0;
  boost::asio::post(io, [&] { events_seen = log.size(); });
  sendkeys.SendKeys("ab");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(events_seen, 2u) << "the pump runs after the first code, before the second";
}

TEST_F(SendkeysTest, SendKeysToFindsRaisesThenTypes) {
  windows_->titles["Notes"] = 77;
  sendkeys_.SendKeysTo("Notes", "a");
  EXPECT_EQ(log_, (Log{"find \"Notes\"", "iconic 77", "raise 77", Down('A'), Up('A'), "pump"}));
}

TEST_F(SendkeysTest, SendKeysToUnknownTitleStillSends) {
  sendkeys_.SendKeysTo("No such window", "a");
  EXPECT_EQ(log_,
            (Log{"find \"No such window\"", "iconic 0", "raise 0", Down('A'), Up('A'), "pump"}));
}

TEST_F(SendkeysTest, MakeWindowActiveCallsExactlyOneOfRestoreAndRaise) {
  windows_->iconic = 5;
  EXPECT_TRUE(sendkeys_.MakeWindowActive(5));
  EXPECT_TRUE(sendkeys_.MakeWindowActive(6));
  EXPECT_EQ(log_, (Log{"iconic 5", "show 5 9", "iconic 6", "raise 6"}));
}

TEST_F(SendkeysTest, TitleIsCutAtItsFirstZeroByteAndAt255Bytes) {
  windows_->titles[""] = 1;
  windows_->titles["ab"] = 2;
  windows_->titles[std::string(255, 'x')] = 3;
  const struct {
    std::string title;
    platform::WindowHandle handle;
    Log asked;
  } cases[] = {
      {"", 1, {"find \"\""}},
      {std::string("ab\0cd", 5), 2, {"find \"ab\""}},
      {std::string(255, 'x'), 3, {"find \"" + std::string(255, 'x') + "\""}},
      {std::string(256, 'x'), 3, {"find \"" + std::string(255, 'x') + "\""}},
      {std::string(300, 'x') + "y", 3, {"find \"" + std::string(255, 'x') + "\""}},
      {std::string(2, 'a') + std::string(1, '\0') + std::string(300, 'x'), 0, {"find \"aa\""}},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(sendkeys_.GetHandleFromWindowTitle(c.title), c.handle) << c.title.size();
    EXPECT_EQ(log_, c.asked) << c.title.size();
  }
}

// A simulated clock: waiting moves it on by at most `step` ms per wait.
struct FakeClock {
  uint32_t now;
  uint32_t step;
  int pumps = 0;
  int waits = 0;
  int64_t total_waited = 0;
};

TEST(SendkeysDelay, MeasuresElapsedTicksModulo32Bits) {
  const struct {
    uint32_t start;
    int32_t length;
    uint32_t step;
  } cases[] = {
      {0xFFFFFFF0u, 100, 7},                   // wraps to 0 during the wait
      {0xFFFFFFFFu, 1, 1000},                  // wraps on the first wait
      {0x7FFFFFF0u, 50, 3},                    // crosses the signed 32-bit boundary
      {0x80000000u, INT32_MAX, 0x40000000u},   // the longest wait
      {12345, 0, 1},
      {12345, -1, 1},
      {0xFFFFFFFFu, INT32_MIN, 1},
  };
  for (const auto& c : cases) {
    FakeClock clock{c.start, c.step};
    TSendkeys sendkeys(nullptr,
                       {std::make_shared<platform::NullKeyboardInput>(),
                        std::make_shared<platform::NullWindowSystem>(),
                        [&] { return clock.now; }, [&] { ++clock.pumps; },
                        [&](std::chrono::milliseconds timeout) {
                          if (++clock.waits > 100000) throw std::runtime_error("never ends");
                          ASSERT_GT(timeout.count(), 0);
                          const int64_t moved = std::min<int64_t>(timeout.count(), clock.step);
                          clock.now += static_cast<uint32_t>(moved);
                          clock.total_waited += moved;
                        }});
    ASSERT_NO_THROW(sendkeys.Delay(c.length)) << c.start << " " << c.length;
    EXPECT_EQ(clock.pumps, 1) << c.start << " " << c.length;
    // It waits no less than asked, and no longer: waits end at the length.
    EXPECT_EQ(clock.total_waited, std::max<int64_t>(c.length, 0)) << c.start << " " << c.length;
  }
}

TEST(SendkeysDelay, HandlersRunWhileWaitingOnTheEventLoop) {
  TSendkeys sendkeys(nullptr, {std::make_shared<platform::NullKeyboardInput>(),
                               std::make_shared<platform::NullWindowSystem>(), {}, {}, {}});
  boost::asio::steady_timer timer(vcl::Application().Io(), std::chrono::milliseconds(10));
  bool fired = false;
  timer.async_wait([&](const boost::system::error_code& error) { fired = !error; });
  const auto start = std::chrono::steady_clock::now();
  sendkeys.Delay(40);
  EXPECT_TRUE(fired);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(39));
}

TEST(SendkeysNoDisplay, NullBackendsFindNothingAndTypeNowhere) {
  TSendkeys sendkeys(nullptr);
  EXPECT_EQ(sendkeys.GetHandleFromWindowTitle("any"), 0u);
  EXPECT_FALSE(sendkeys.MakeWindowActive(0));
  EXPECT_NO_THROW(sendkeys.SendKeysTo("any", "Ab\r\xE4\xFA\xFC"));
  EXPECT_EQ(platform::DefaultWindowSystem()->ScreenWidth(),
            platform::NullWindowSystem::kDefaultScreenWidth);
}

}  // namespace

int main(int argc, char** argv) {
  // These tests are about the component alone; the default backends must be
  // the null ones whatever display the developer's desktop offers.
  unsetenv("DISPLAY");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
