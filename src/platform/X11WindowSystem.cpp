// The window system on X11: titles from EWMH/ICCCM properties, activation
// through the window manager when one runs, else by setting the focus here.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <optional>
#include <string>

#include "LocaleText.h"
#include "X11Display.h"
#include "X11ErrorTrap.h"

namespace platform {
namespace {

constexpr long kIconicState = 3;        // ICCCM WM_STATE
constexpr long kSourcePager = 2;        // _NET_ACTIVE_WINDOW source indication
constexpr int kClientSearchDepth = 4;   // frames of reparenting window managers nest a few deep

std::string Latin1ToUtf8(const unsigned char* text, size_t size) {
  std::u16string wide(text, text + size);
  return Utf16ToUtf8(wide);
}

// Callers pass titles as byte strings of the locale's charset; X titles are
// compared as UTF-8.
std::string LocaleToUtf8(const std::string& text) {
  const std::string& charset = LocaleCharset();
  if (IsUtf8Charset(charset)) return text;
  try {
    return Utf16ToUtf8(LocaleToUtf16(text));
  } catch (...) {
    return text;
  }
}

class X11WindowSystem : public WindowSystem {
 public:
  explicit X11WindowSystem(std::shared_ptr<X11Display> display) : display_(std::move(display)) {
    net_wm_name_ = XInternAtom(Dpy(), "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(Dpy(), "UTF8_STRING", False);
    wm_state_ = XInternAtom(Dpy(), "WM_STATE", False);
    net_active_window_ = XInternAtom(Dpy(), "_NET_ACTIVE_WINDOW", False);
    net_supporting_wm_check_ = XInternAtom(Dpy(), "_NET_SUPPORTING_WM_CHECK", False);
  }

  WindowHandle FindWindow(const std::string& title) override {
    const std::string wanted = LocaleToUtf8(title);
    // Windows may be destroyed while the tree is walked.
    X11ErrorTrap trap(Dpy());
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(Dpy(), DefaultRootWindow(Dpy()), &root_return, &parent, &children, &count))
      return 0;
    WindowHandle found = 0;
    // Children come bottom first; the topmost window with the title wins.
    for (unsigned i = count; i-- > 0 && found == 0;) {
      const Window client = ClientWindow(children[i]);
      if (Title(client) == wanted) found = static_cast<WindowHandle>(client);
    }
    if (children) XFree(children);
    return found;
  }

  bool IsIconic(WindowHandle window) override {
    if (window == 0) return false;
    X11ErrorTrap trap(Dpy());
    const auto state = WmState(window);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(Dpy(), window, &attributes)) return false;
    // A window manager that is gone leaves WM_STATE behind on windows that
    // have been mapped again since.
    return state == kIconicState && attributes.map_state != IsViewable;
  }

  // Returns whether the window was visible before, as the original call does.
  bool ShowWindow(WindowHandle window, int command) override {
    if (window == 0 || (command != SW_RESTORE && command != SW_SHOWNORMAL)) return false;
    X11ErrorTrap trap(Dpy());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(Dpy(), window, &attributes)) return false;
    // Mapping an iconic window is the ICCCM way back to the normal state.
    XMapRaised(Dpy(), window);
    Activate(window);
    trap.Ok();
    return attributes.map_state == IsViewable;
  }

  // Raising alone does not give a top-level window the keyboard, while the
  // call this stands for also activates it.
  bool BringWindowToTop(WindowHandle window) override {
    if (window == 0) return false;
    X11ErrorTrap trap(Dpy());
    XRaiseWindow(Dpy(), window);
    Activate(window);
    return trap.Ok();
  }

  bool SetForegroundWindow(WindowHandle window) override {
    if (window == 0) return false;
    X11ErrorTrap trap(Dpy());
    Activate(window);
    return trap.Ok();
  }

  WindowHandle SetFocus(WindowHandle window) override {
    Window previous = None;
    int revert;
    XGetInputFocus(Dpy(), &previous, &revert);
    X11ErrorTrap trap(Dpy());
    XSetInputFocus(Dpy(), window, RevertToPointerRoot, CurrentTime);
    if (!trap.Ok() || previous == None || previous == PointerRoot) return 0;
    return static_cast<WindowHandle>(previous);
  }

  int ScreenWidth() override { return DisplayWidth(Dpy(), DefaultScreen(Dpy())); }

 private:
  Display* Dpy() const { return display_->Get(); }

  std::optional<long> WmState(Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::optional<long> state;
    if (XGetWindowProperty(Dpy(), window, wm_state_, 0, 2, False, wm_state_, &type, &format,
                           &items, &after, &data) == Success &&
        data && type == wm_state_ && format == 32 && items >= 1)
      state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
  }

  // The application's own window under a window manager's frame: the first
  // window carrying WM_STATE, as ICCCM defines it. Without a window manager,
  // the top-level window itself.
  Window ClientWindow(Window top) {
    std::deque<std::pair<Window, int>> queue{{top, 0}};
    while (!queue.empty()) {
      auto [window, depth] = queue.front();
      queue.pop_front();
      if (WmState(window)) return window;
      if (depth == kClientSearchDepth) continue;
      Window root_return, parent;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(Dpy(), window, &root_return, &parent, &children, &count)) continue;
      for (unsigned i = 0; i < count; ++i) queue.emplace_back(children[i], depth + 1);
      if (children) XFree(children);
    }
    return top;
  }

  // _NET_WM_NAME, else WM_NAME, as UTF-8; a window with neither is untitled.
  std::string Title(Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy(), window, net_wm_name_, 0, 1 << 16, False, utf8_string_, &type,
                           &format, &items, &after, &data) == Success &&
        data && type == utf8_string_ && format == 8) {
      std::string title(reinterpret_cast<char*>(data), items);
      XFree(data);
      return title;
    }
    if (data) XFree(data);

    XTextProperty property{};
    if (!XGetWMName(Dpy(), window, &property) || !property.value) return {};
    std::string title;
    if (property.format != 8) {
      // Not text.
    } else if (property.encoding == XA_STRING) {
      title = Latin1ToUtf8(property.value, property.nitems);
    } else if (property.encoding == utf8_string_) {
      title.assign(reinterpret_cast<char*>(property.value), property.nitems);
    } else {
      char** list = nullptr;
      int list_count = 0;
      if (Xutf8TextPropertyToTextList(Dpy(), &property, &list, &list_count) >= Success && list) {
        for (int i = 0; i < list_count; ++i) title += list[i];
        XFreeStringList(list);
      }
    }
    XFree(property.value);
    return title;
  }

  // A running EWMH window manager names its check window on the root window.
  bool HasWindowManager() {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool running = false;
    if (XGetWindowProperty(Dpy(), DefaultRootWindow(Dpy()), net_supporting_wm_check_, 0, 1, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        data && type == XA_WINDOW && items == 1) {
      XWindowAttributes attributes;
      running = XGetWindowAttributes(Dpy(), reinterpret_cast<Window*>(data)[0], &attributes);
    }
    if (data) XFree(data);
    return running;
  }

  // Under a window manager the focus is its to give: ask it. Without one,
  // nothing else will, so set it here (ignored while the window is unmapped).
  void Activate(Window window) {
    if (HasWindowManager()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = net_active_window_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = kSourcePager;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(Dpy(), DefaultRootWindow(Dpy()), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XSetInputFocus(Dpy(), window, RevertToPointerRoot, CurrentTime);
    }
    XFlush(Dpy());
  }

  std::shared_ptr<X11Display> display_;
  Atom net_wm_name_, utf8_string_, wm_state_, net_active_window_, net_supporting_wm_check_;
};

}  // namespace

std::shared_ptr<WindowSystem> MakeX11WindowSystem(std::shared_ptr<X11Display> display) {
  return std::make_shared<X11WindowSystem>(std::move(display));
}

}  // namespace platform
