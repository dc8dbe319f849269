#pragma once
// The page text fetcher: bSource::GetPageText loads a URL in the host's
// browser and returns the text of the document's body. The host form
// TSource carries the browser, the poll and time-out timers and the line
// store; its handlers run from the application loop while a fetch waits.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Component.h"
#include "LineStore.h"
#include "Sendkeys.h"
#include "Timer.h"
#include "WebBrowser.h"
#include "WindowSystem.h"

namespace fetch {

struct HostTimings {
  std::chrono::milliseconds poll{1};          // Timer1
  std::chrono::milliseconds timeout{10000};   // Timer2
  std::chrono::milliseconds repoll{75};       // while a read finds no text
  std::chrono::milliseconds read{10000};      // one read of the body text
  std::chrono::milliseconds finalRead{500};   // the read after a time-out
};

class TSource : public vcl::TComponent {
 public:
  using BrowserFactory = std::function<engine::WebBrowser*(vcl::TComponent* owner)>;

  TSource(vcl::TComponent* owner, BrowserFactory makeBrowser,
          std::shared_ptr<platform::WindowSystem> windows, HostTimings timings = {});

  // The form.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int Top = 0;
  int Left = 0;
  static constexpr int ClientWidth = 424;
  static constexpr int ClientHeight = 342;

  // Components, in declaration order.
  TSendkeys* Sendkeys1 = nullptr;  // the keystroke sender; the fetch never uses it
  engine::WebBrowser* Browser1 = nullptr;
  vcl::TTimer* Timer1 = nullptr;
  vcl::TListBox* ListBox1 = nullptr;
  vcl::TTimer* Timer2 = nullptr;

  // Handlers.
  void FormShow(vcl::TComponent* sender);
  void Browser1DocumentComplete(vcl::TComponent* sender);
  void Browser1NewWindow2(vcl::TComponent* sender, engine::NewWindowRequest& request);
  void Timer1Timer(vcl::TComponent* sender);
  void Timer2Timer(vcl::TComponent* sender);

  // One whole fetch; see bSource::GetPageText.
  std::string Fetch(const std::string& URL, const std::string& WindowTitle);
  // Why the latest fetch produced no page of its own, if it did not.
  const std::optional<engine::NavigationFailure>& LastFailure() const { return failure_; }
  platform::WindowSystem& Windows() { return *windows_; }

 private:
  void Browser1NavigateError(const engine::NavigationFailure& failure);
  void Browser1Idle(vcl::TComponent* sender);
  void WaitForIdle();
  void StoreRead(std::optional<std::u16string> text);
  void ReadAfterTimeout();

  std::shared_ptr<platform::WindowSystem> windows_;
  HostTimings timings_;
  bool visible_ = false;
  vcl::TTimer* repoll_ = nullptr;

  uint64_t fetchNumber_ = 0;  // answers meant for an earlier fetch are dropped
  bool fetching_ = false;
  bool timedOut_ = false;
  bool reading_ = false;
  bool waitingForIdle_ = false;  // a poll found the engine busy
  std::optional<engine::NavigationFailure> failure_;
};

class bSource : public vcl::TComponent {
 public:
  using TComponent::TComponent;
  // Loads `URL` and returns the text of its body, lines joined by CR LF.
  // `WindowTitle`, when not empty, names a window brought to the front
  // after the host has been shown.
  std::string GetPageText(const std::string& URL, const std::string& WindowTitle);
  // Why the latest fetch produced no page of its own, if it did not.
  std::optional<engine::NavigationFailure> LastFailure() const;
};

// The single host, made on the first fetch and kept to the end.
extern TSource* Source;
extern bool SourceCreated;

// How the host is made on first use (tests put a fake engine in it).
void SetSourceFactory(std::function<TSource*()> factory);
// Ends the host's engine at program end, on every path.
void FinalizeBrowserSource(bool graceful);

}  // namespace fetch
