#pragma once
// The page text fetcher: bSource::GetPageText loads a URL in the host's
// browser and returns the text of the document's body. The host form
// TSource carries the browser, the poll and time-out timers and the line
// store; its handlers run from the application loop while a fetch waits.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Component.h"
#include "LineStore.h"
#include "Liveness.h"
#include "Sendkeys.h"
#include "TimeLimits.h"
#include "Timer.h"
#include "WebBrowser.h"
#include "WindowSize.h"
#include "WindowSystem.h"

namespace fetch {

// What one fetch gave.
struct FetchResult {
  std::string text;  // the store's lines joined by CR LF, without the last line end
  std::optional<engine::NavigationFailure> failure;  // why no page of its own was read
  std::string finalUrl;  // the address of the document read, where the engine tells it
  std::chrono::milliseconds elapsed{0};  // from the fetch's start to its result
  engine::DocumentFacts facts;  // what the engine knew of the document read, where it read one
  bool timedOut = false;        // the result was read after the time-out
  // With TSource::KeepUtf8Text: the text stored last, as the engine gave it
  // but in UTF-8 whatever the locale, before the store cut it into lines.
  std::string utf8Text;
};

class TSource : public vcl::TComponent {
 public:
  using BrowserFactory = std::function<engine::WebBrowser*(vcl::TComponent* owner)>;
  using Done = std::function<void(FetchResult)>;

  TSource(vcl::TComponent* owner, BrowserFactory makeBrowser,
          std::shared_ptr<platform::WindowSystem> windows, engine::TimeLimits limits = {});

  // The form.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int Top = 0;
  int Left = 0;
  static constexpr int ClientWidth = engine::kWindowWidth;  // the browser fills the client area
  static constexpr int ClientHeight = engine::kWindowHeight;

  // Also keep the UTF-8 of the text stored, for FetchResult::utf8Text; off,
  // a large page costs no second copy of its text.
  bool KeepUtf8Text = false;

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

  // One whole fetch, waiting in the application loop until it has ended;
  // see bSource::GetPageText.
  std::string Fetch(const std::string& URL, const std::string& WindowTitle);
  // The same fetch without the wait: `done` runs from the loop when it has
  // ended. One fetch at a time per host.
  void BeginFetch(const std::string& URL, const std::string& WindowTitle, Done done);
  // Takes the bytes of a URL without showing them (robots.txt), within the
  // time of an entry, or within `budget` where one is given; see
  // WebBrowser::FetchResource. Not while a fetch is under way.
  void BeginResource(const std::string& URL, size_t maxBytes, engine::WebBrowser::ResourceCallback done,
                     std::chrono::milliseconds budget = {});
  // Gets the engine ready before the first fetch where it has to wait for
  // its browser; see WebBrowser::Prepare.
  void Prepare(engine::WebBrowser::Prepared done);
  // Forgets a Prepare's `done`: it never runs.
  void CancelPrepare() { prepared_ = nullptr; }
  // Forgets the `done` of the fetch under way: it never runs.
  void CancelFetch() {
    if (fetch_) fetch_->done = nullptr;
  }
  // The same for the resource's.
  void CancelResource() { resourceAsked_.Revoke(); }
  // What the latest Fetch gave, its text aside (BeginFetch hands its result
  // to `done` alone).
  const FetchResult& LastResult() const { return last_; }
  // The same, handed over: the host keeps no copy of the text.
  FetchResult TakeLastResult() { return std::exchange(last_, FetchResult{}); }
  // Why the latest fetch produced no page of its own, if it did not.
  const std::optional<engine::NavigationFailure>& LastFailure() const { return last_.failure; }

 private:
  // Where a fetch is: loading (until its text is read or the time is up),
  // or reading what the page shows after the time-out, within a last budget.
  enum class Phase { Loading, TimedOut };

  // Everything one fetch knows, made anew for each: nothing of an earlier
  // fetch (its reads on their way, its one-shot alarms) reaches a later one.
  struct FetchState {
    Phase phase = Phase::Loading;
    bool reading = false;         // a read is on its way; its answer does the store test
    bool waitingForIdle = false;  // a poll found the engine busy
    std::optional<engine::NavigationFailure> failure;
    std::string storedUtf8;  // the UTF-8 of what the store holds
    vcl::TimeSource::Clock::time_point started{};
    vcl::TimeSource::Clock::time_point lastWordBy{};  // the end of the reads after the time-out
    Done done;
    std::unique_ptr<vcl::Alarm> repoll;     // the poll again while a read finds no text, or the engine is busy
    std::unique_ptr<vcl::Alarm> lastWord;   // bounds the reads after the time-out
    std::unique_ptr<vcl::Alarm> readAgain;  // the read after the time-out once more
    vcl::Liveness liveness;                 // answers for this fetch; revoked when it ends
  };

  void Browser1NavigateError(const engine::NavigationFailure& failure);
  void Browser1Idle(vcl::TComponent* sender);
  bool Fetching() const { return fetch_ != nullptr; }
  bool Loading() const { return fetch_ && fetch_->phase == Phase::Loading; }
  void WaitForIdle();
  void Repoll();
  void Read();
  void StoreRead(std::optional<std::u16string> text);
  void ReadAfterTimeout();
  void TimedOutRead(std::optional<std::u16string> text);
  void LastWord();
  void Finish();
  // Runs `fire` once after `delay`, unless `alarm` is armed already (as
  // enabling an enabled timer does not restart it) or dropped first.
  void ArmOnce(std::unique_ptr<vcl::Alarm>& alarm, std::chrono::milliseconds delay, void (TSource::*fire)());

  std::shared_ptr<platform::WindowSystem> windows_;
  engine::TimeLimits limits_;
  bool visible_ = false;
  std::unique_ptr<FetchState> fetch_;  // the fetch under way, if any
  engine::WebBrowser::Prepared prepared_;
  vcl::Liveness resourceAsked_;  // the resource's answer is still wanted
  FetchResult last_;
};

class bSource : public vcl::TComponent {
 public:
  using TComponent::TComponent;
  // Loads `URL` and returns the text of its body, lines joined by CR LF.
  // `WindowTitle`, when not empty, names a window brought to the front
  // after the host has been shown.
  std::string GetPageText(const std::string& URL, const std::string& WindowTitle);
  // What the latest fetch gave beside the text GetPageText returned,
  // handed over once: its failure, its address, its time and the UTF-8.
  FetchResult TakeLastResult();
  // Makes the host if need be and takes the bytes of a URL there, as
  // TSource::BeginResource, waiting in the application loop until they are
  // in, as GetPageText waits for its page.
  engine::ResourceFetch GetResource(const std::string& URL, size_t maxBytes, std::chrono::milliseconds budget = {});
  // Makes the host if need be and waits until its engine is ready for the
  // first fetch (at once unless the engine waits for a pool's browser).
  // Raises EBrowserError when no browser can be had.
  void PrepareEngine();
  // Handed to the host with each fetch; see TSource::KeepUtf8Text.
  bool KeepUtf8Text = false;
};

// The error that a failure ends the whole run with (an address the engine
// refuses, an engine that cannot be brought up), or null for a failure
// that ends only its entry. The one place that tells them apart.
std::exception_ptr RunEndingError(const engine::NavigationFailure& failure);

// The single host, made on the first fetch and kept to the end.
extern TSource* Source;
extern bool SourceCreated;

// The engine the host is made with; set once, before the first fetch.
void SetBrowserFactory(TSource::BrowserFactory factory);
// How the host is made on first use (tests put a fake engine in it).
void SetSourceFactory(std::function<TSource*()> factory);
// Ends the host's engine at program end, on every path, waiting at most
// for the engine's own goodbye.
void FinalizeBrowserSource(bool graceful);
// The same for hosts made apart from the single one (a host per job).
void FinalizeHosts(const std::vector<TSource*>& hosts, bool graceful);

}  // namespace fetch
