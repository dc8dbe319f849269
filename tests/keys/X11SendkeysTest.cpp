// TSendkeys on a real X server: keys typed into a window of the test's own,
// found by its title, and windows restored and raised.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KeyboardInput.h"
#include "Sendkeys.h"
#include "WindowSystem.h"
#include "XvfbServer.h"

// Xlib defines macros (None, Bool, ...) that collide with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The longest that one wait for an event may last; an event that never comes then fails the test
// instead of hanging it.
constexpr auto kEventTimeout = std::chrono::seconds(5);

// The test's own connection and windows, as another application would have them.
class Client {
 public:
  // XOpenDisplay gives null when it cannot connect. SetUp checks for that through Get(), since the
  // other methods use the connection unchecked.
  explicit Client(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {}
  ~Client() {
    if (display_) XCloseDisplay(display_);
  }
  Display* Get() const { return display_; }

  Window CreateWindow(int x, int y) {
    // As a child of the root this is a top-level window. It stays hidden until MapAndWait maps it.
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, 120, 80, 0, 0,
                                        0xFFFFFF);
    // The server reports only the events selected here. StructureNotifyMask brings the MapNotify
    // and UnmapNotify that the waits below depend on, and the key masks bring the typed keys.
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    return window;
  }

  void SetNetWmName(Window window, const std::string& title) {
    // Format 8 makes the length a count of bytes, so a multi-byte UTF-8 character counts with each
    // of its bytes.
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }

  void SetLatin1WmName(Window window, const std::string& latin1_title) {
    // The STRING type stands for Latin-1 text, so a byte such as 0xE9 is a whole character here,
    // unlike in the UTF-8 property above.
    XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1_title.data()),
                    static_cast<int>(latin1_title.size()));
  }

  void MapAndWait(Window window) {
    XMapWindow(display_, window);
    // MapNotify proves that the server has handled the request, so other connections see the
    // window as mapped too. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(WaitFor(window, MapNotify));
  }

  // What a window manager does to iconify a window, since none runs here.
  void Iconify(Window window) {
    XUnmapWindow(display_, window);
    // Consuming the UnmapNotify here leaves the queue clean for a later wait on the next
    // MapNotify.
    ASSERT_TRUE(WaitFor(window, UnmapNotify));
    const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the element
    // type must not become a 32-bit integer. The second element is the icon window, here none.
    const long state[2] = {3 /* IconicState */, None};
    XChangeProperty(display_, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    // The round trip ensures that the property is set before the component asks for it over
    // another connection.
    XSync(display_, False);
  }

  bool WaitFor(Window window, int type) {
    XEvent event;
    // Passing the same type twice reduces the two-type wait to one type.
    return NextEvent(window, type, type, event);
  }

  // The next event of either type for `window`; other events are dropped.
  bool NextEvent(Window window, int type, int other_type, XEvent& event) {
    // The deadline is fixed once for the whole wait, so a stream of unrelated events cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
    // Requests sit in Xlib's buffer until flushed, and the server cannot answer a map request it
    // has not received.
    XFlush(display_);
    while (std::chrono::steady_clock::now() < deadline) {
      // Events that Xlib has already read into its own queue no longer show on the socket, so the
      // queue is drained before poll sleeps.
      while (XPending(display_)) {
        XNextEvent(display_, &event);
        // An event that does not match is gone for good, so a test must wait for events in the
        // order in which they arrive.
        if ((event.type == type || event.type == other_type) && event.xany.window == window)
          return true;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      // The result does not matter: after at most 50 ms the loop looks at both the deadline and
      // the queue again.
      poll(&fd, 1, 50);
    }
    return false;
  }

  // A key press as "keysym[ shift][ ctrl]", the keysym read at the shift
  // level that the event's state selects, from the server's current mapping.
  std::string Describe(const XKeyEvent& key) {
    int per_key = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(key.keycode), 1, &per_key);
    KeySym keysym = NoSymbol;
    if (syms && per_key > 0) {
      // Entry 0 is the unshifted keysym and entry 1 the shifted one. With Shift in the state, the
      // key for 1 reads as "exclam shift"; a key without a second entry keeps its first.
      keysym = syms[0];
      if ((key.state & ShiftMask) && per_key > 1 && syms[1] != NoSymbol) keysym = syms[1];
    }
    // The mapping belongs to the caller and is freed once the keysym has been copied out. The name
    // from XKeysymToString is static and must not be freed.
    if (syms) XFree(syms);
    const char* name = XKeysymToString(keysym);
    std::string text = name ? name : "NoSymbol";
    // An event's state is the one just before the event, so the press of Shift itself reads
    // "Shift_L", and only the keys after it carry " shift".
    if (key.state & ShiftMask) text += " shift";
    if (key.state & ControlMask) text += " ctrl";
    return text;
  }

  bool AnyKeyDown() {
    char keys[32];
    // The server fills one bit for each of the 256 keycodes, 32 bytes in all, so a byte other than
    // zero means that some key is down.
    XQueryKeymap(display_, keys);
    for (char byte : keys)
      if (byte) return true;
    return false;
  }

  bool Viewable(Window window) {
    XWindowAttributes attributes;
    // IsViewable needs the window and all its ancestors mapped. A failed query, as for a destroyed
    // window, counts as not viewable.
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // Top-level windows, bottom first.
  std::vector<Window> Stacking() {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    // With no top-level windows, children stays null and count 0, which gives an empty vector.
    std::vector<Window> order(children, children + count);
    if (children) XFree(children);
    return order;
  }

 private:
  // Owned. Closing the connection also destroys the windows made through it, so tests need not
  // destroy their own.
  Display* display_;
};

// The tests share one server, because starting it is slow, but each gets a new connection and a
// new TSendkeys.
class X11SendkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      server_ = new XvfbServer();
    } catch (const std::exception& error) {
      // The failure returns from this function before DISPLAY is set and leaves server_ null,
      // which SetUp asserts against.
      GTEST_FAIL() << error.what();
    }
    // The component picks its backends from DISPLAY, as in the program.
    setenv("DISPLAY", server_->Name().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    client_ = std::make_unique<Client>(server_->Name());
    ASSERT_NE(client_->Get(), nullptr);
  }
  // The test's connection goes before the server does.
  void TearDown() override { client_.reset(); }

  static XvfbServer* server_;
  std::unique_ptr<Client> client_;
  // Googletest builds the fixture object for each test after SetUpTestSuite, so DISPLAY already
  // names the private server when this is constructed.
  TSendkeys sendkeys_{nullptr};
};

XvfbServer* X11SendkeysTest::server_ = nullptr;

TEST_F(X11SendkeysTest, SendKeysToTypesIntoTheTitledWindow) {
  // Each list holds every key press in order, modifiers included. "Ab\r" gives four: Shift goes
  // down for the capital and is up again before b, which therefore has no suffix.
  const struct {
    const char* name;
    std::string keys;
    std::vector<std::string> presses;
  } cases[] = {
      {"capital, small, Enter", "Ab\r", {"Shift_L", "A shift", "b", "Return"}},
      {"shifted signs",
       "1!;:/?",
       {"1", "Shift_L", "exclam shift", "semicolon", "Shift_L", "colon shift", "slash", "Shift_L",
        "question shift"}},
      {"function, navigation and control keys",
       "\xE4\xEF\xF0\xF9\t\x1B\b",
       {"F1", "F12", "Home", "Delete", "Tab", "Escape", "BackSpace"}},
      {"held Ctrl", "\xFC" "a" "\xFD", {"Control_L", "a ctrl"}},
      {"held Shift suppresses the automatic one", "\xFA" "A" "\xFB", {"Shift_L", "A shift"}},
  };
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name makes the title unique, so the lookup cannot find the window of another case.
    const std::string title = std::string("pageSifter typing target ") + c.name;
    const Window window = client_->CreateWindow(x += 20, 40);
    client_->SetNetWmName(window, title);
    client_->MapAndWait(window);

    sendkeys_.SendKeysTo(title, c.keys);

    // Releases are counted as well, so that the key state is read only after
    // the server has handled every event sent.
    std::vector<std::string> presses;
    size_t releases = 0;
    XEvent event;
    // Both counts must reach the expected number, four presses and four releases for "Ab\r". If an
    // event is missing, NextEvent times out and the comparisons below fail.
    while ((presses.size() < c.presses.size() || releases < c.presses.size()) &&
           client_->NextEvent(window, KeyPress, KeyRelease, event)) {
      if (event.type == KeyPress)
        presses.push_back(client_->Describe(event.xkey));
      else
        ++releases;
    }
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(releases, c.presses.size());
    EXPECT_FALSE(client_->AnyKeyDown()) << "every key pressed was released";
    XDestroyWindow(client_->Get(), window);
  }
}

TEST_F(X11SendkeysTest, KeysNoFixedCodeNamesAreTypedThroughALentCode) {
  // Put '@' alone on the key beside left Shift, where no fixed code points:
  // the code for that key's usual '<' now finds '<' on the comma key.
  const KeyCode key_beside_shift = 94;
  // The first keysym is the unshifted one, so '@' needs no Shift on this key.
  KeySym syms[2] = {XK_at, XK_asciicircum};
  // The mapping belongs to the server, not to this connection, so the component sees the change as
  // well.
  XChangeKeyboardMapping(client_->Get(), key_beside_shift, 2, syms, 1);
  XSync(client_->Get(), False);

  auto keyboard = platform::DefaultKeyboardInput();
  const uint16_t scan = keyboard->VkKeyScanA('@');
  // The low byte of the result is the virtual key and the high byte the shift state; 0xFFFF means
  // that no key types the character.
  ASSERT_NE(scan, 0xFFFF);
  EXPECT_EQ(scan >> 8, 0) << "found unshifted on the remapped key, not shifted on 2";
  // Scan codes here are X keycodes less 8, so key 94 must come back as 86.
  EXPECT_EQ(keyboard->MapVirtualKeyA(scan & 0xFF, platform::MAPVK_VK_TO_VSC),
            key_beside_shift - 8u);

  const Window window = client_->CreateWindow(10, 10);
  client_->SetNetWmName(window, "remapped keys");
  client_->MapAndWait(window);
  sendkeys_.SendKeysTo("remapped keys", "@2");
  std::vector<std::string> presses;
  XEvent event;
  // Only presses are awaited, and releases are dropped. An automatic Shift would appear as an
  // extra "Shift_L" and break the comparison.
  while (presses.size() < 2 && client_->NextEvent(window, KeyPress, KeyPress, event))
    presses.push_back(client_->Describe(event.xkey));
  EXPECT_EQ(presses, (std::vector<std::string>{"at", "2"}));
}

TEST_F(X11SendkeysTest, FindsTopLevelWindowsByExactTitle) {
  const Window net_named = client_->CreateWindow(10, 10);
  client_->SetNetWmName(net_named, "Caf\xC3\xA9 \xE2\x9C\x93 notes");  // UTF-8
  const Window wm_named = client_->CreateWindow(30, 30);
  client_->SetLatin1WmName(wm_named, "R\xE9sum\xE9");  // Latin-1 WM_NAME only
  const Window unmapped = client_->CreateWindow(50, 50);
  client_->SetNetWmName(unmapped, "never shown");
  // The server handles one connection's requests in order, so these waits also guarantee that the
  // unmapped window and its title exist.
  client_->MapAndWait(net_named);
  client_->MapAndWait(wm_named);

  // The test runs in the C locale, whose byte strings count as UTF-8.
  const struct {
    std::string title;
    Window expected;
  } cases[] = {
      {"Caf\xC3\xA9 \xE2\x9C\x93 notes", net_named},
      {"R\xC3\xA9sum\xC3\xA9", wm_named},
      {"never shown", unmapped},
      {"Caf\xC3\xA9", None},
      {"caf\xC3\xA9 \xE2\x9C\x93 notes", None},
      {"another title", None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sendkeys_.GetHandleFromWindowTitle(c.title), c.expected) << c.title;
}

TEST_F(X11SendkeysTest, MakeWindowActiveMapsAnIconifiedWindowAgain) {
  const Window window = client_->CreateWindow(10, 10);
  client_->MapAndWait(window);
  client_->Iconify(window);
  // Without these two checks the expectations at the end could hold even if MakeWindowActive did
  // nothing.
  ASSERT_FALSE(client_->Viewable(window));
  ASSERT_TRUE(platform::DefaultWindowSystem()->IsIconic(window));

  sendkeys_.MakeWindowActive(window);

  // MapAndWait consumed the first MapNotify, so this one can only come from a new mapping.
  EXPECT_TRUE(client_->WaitFor(window, MapNotify));
  EXPECT_TRUE(client_->Viewable(window));
  EXPECT_FALSE(platform::DefaultWindowSystem()->IsIconic(window));
}

TEST_F(X11SendkeysTest, MakeWindowActiveRaisesACoveredWindowAndFocusesIt) {
  const Window below = client_->CreateWindow(10, 10);
  const Window above = client_->CreateWindow(40, 40);
  client_->MapAndWait(below);
  client_->MapAndWait(above);
  // The last entry is the topmost window. The test means something only if the other window starts
  // on top.
  ASSERT_EQ(client_->Stacking().back(), above);

  EXPECT_TRUE(sendkeys_.MakeWindowActive(below));

  XSync(client_->Get(), False);
  EXPECT_EQ(client_->Stacking().back(), below);
  Window focus;
  int revert;
  XGetInputFocus(client_->Get(), &focus, &revert);
  EXPECT_EQ(focus, below);
}

TEST_F(X11SendkeysTest, WindowCallsOnGoneWindowsFailQuietly) {
  const Window window = client_->CreateWindow(10, 10);
  XDestroyWindow(client_->Get(), window);
  // The window must be gone on the server before the component uses its ID over its own
  // connection.
  XSync(client_->Get(), False);
  // A gone window has to show in the return value; Xlib's default error handler would end the
  // process on a BadWindow error.
  EXPECT_FALSE(sendkeys_.MakeWindowActive(window));
  EXPECT_FALSE(sendkeys_.MakeWindowActive(0));
  EXPECT_FALSE(platform::DefaultWindowSystem()->ShowWindow(window, platform::SW_RESTORE));
}

TEST_F(X11SendkeysTest, KeyboardLookupsFollowTheServersLayout) {
  auto keyboard = platform::DefaultKeyboardInput();
  // Xvfb's default layout is US English on evdev keycodes.
  const struct {
    char character;
    uint16_t expected;
  } scans[] = {
      {'a', 0x0041}, {'A', 0x0141}, {'1', 0x0031}, {'!', 0x0131}, {' ', 0x0020},
      {';', 0x00BA}, {':', 0x01BA}, {'~', 0x01C0}, {'\x7F', 0xFFFF},
      {'\xE9', 0xFFFF},  // not a whole character in UTF-8
  };
  for (const auto& c : scans)
    EXPECT_EQ(keyboard->VkKeyScanA(c.character), c.expected) << c.character;

  // Virtual key 0x41 gives 30, which is X keycode 38 less 8. A lookup without an answer gives 0.
  const struct {
    uint32_t virtual_key;
    uint32_t map_type;
    uint32_t expected;
  } scan_codes[] = {
      {0x10, 0, 42}, {0x41, 0, 30}, {0x0D, 0, 28}, {0x1B, 0, 1},
      {0x0A, 0, 0},  // no key
      {0x41, 1, 0},  // only the virtual-key-to-scan-code lookup is offered
  };
  for (const auto& c : scan_codes)
    EXPECT_EQ(keyboard->MapVirtualKeyA(c.virtual_key, c.map_type), c.expected) << c.virtual_key;
  // The width comes from the 640x480x24 screen that XvfbServer asks for.
  EXPECT_EQ(platform::DefaultWindowSystem()->ScreenWidth(), 640);
}

}  // namespace
