#include "BrowserSource.h"

#include <algorithm>

#include "AddressFixUp.h"
#include "Application.h"
#include "Exception.h"
#include "LocaleText.h"
#include "ScopeExit.h"
#include "TimeLimits.h"

namespace fetch {

TSource* Source = nullptr;
bool SourceCreated = false;

namespace {

TSource::BrowserFactory& BrowserFactoryInUse() {
  static TSource::BrowserFactory factory;
  return factory;
}

std::function<TSource*()>& SourceFactory() {
  static std::function<TSource*()> factory = [] {
    if (!BrowserFactoryInUse()) vcl::Raise(vcl::EBrowserError("No browser engine has been set up"));
    return new TSource(nullptr, BrowserFactoryInUse(), platform::DefaultWindowSystem());
  };
  return factory;
}

engine::NavigationFailure NoReadablePage() {
  return {engine::NavigationFailure::Kind::NotLoaded, "no readable page within the time limit"};
}

}  // namespace

TSource::TSource(vcl::TComponent* owner, BrowserFactory makeBrowser,
                 std::shared_ptr<platform::WindowSystem> windows, engine::TimeLimits limits)
    : TComponent(owner), windows_(std::move(windows)), limits_(limits) {
  Sendkeys1 = new TSendkeys(this);
  Sendkeys1->Name = "Sendkeys1";
  Browser1 = makeBrowser(this);
  Browser1->Name = "Browser1";
  Timer1 = new vcl::TTimer(this);
  Timer1->Name = "Timer1";
  ListBox1 = new vcl::TListBox(this);
  ListBox1->Name = "ListBox1";
  Timer2 = new vcl::TTimer(this);
  Timer2->Name = "Timer2";

  Timer1->SetInterval(limits_.poll);
  Timer2->SetInterval(limits_.timeout);
  Browser1->OnDocumentComplete = [this](vcl::TComponent* s) { Browser1DocumentComplete(s); };
  Browser1->OnNewWindow2 = [this](vcl::TComponent* s, engine::NewWindowRequest& r) { Browser1NewWindow2(s, r); };
  Browser1->OnIdle = [this](vcl::TComponent* s) { Browser1Idle(s); };
  Browser1->OnNavigateError = [this](vcl::TComponent*, const engine::NavigationFailure& f) {
    Browser1NavigateError(f);
  };
  Timer1->OnTimer = [this](vcl::TComponent* s) { Timer1Timer(s); };
  Timer2->OnTimer = [this](vcl::TComponent* s) { Timer2Timer(s); };
}

void TSource::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible_) FormShow(this);
}

// Off screen: the left edge on the right edge of the screen, the top edge
// 25 pixels above it.
void TSource::FormShow(vcl::TComponent*) {
  Top = -25;
  Left = windows_->ScreenWidth();
}

void TSource::ArmOnce(std::unique_ptr<vcl::Alarm>& alarm, std::chrono::milliseconds delay, void (TSource::*fire)()) {
  if (alarm) return;
  alarm = vcl::Application().Time().After(delay, [this, &alarm, fire] {
    auto fired = std::move(alarm);  // done with: it may be armed again from `fire`
    (this->*fire)();
  });
}

// Arms the poll. While the engine is busy a tick would only find it busy,
// so the poll waits for the idle event straight away.
void TSource::Browser1DocumentComplete(vcl::TComponent*) {
  if (Loading() && Browser1->Busy()) {
    WaitForIdle();
    return;
  }
  Timer1->SetEnabled(true);
}

void TSource::WaitForIdle() {
  Timer1->SetEnabled(false);
  fetch_->waitingForIdle = true;
  ArmOnce(fetch_->repoll, limits_.repoll, &TSource::Repoll);
}

void TSource::Repoll() { Timer1->SetEnabled(true); }

// Hands the page our own object; the engine opens no window for it.
void TSource::Browser1NewWindow2(vcl::TComponent*, engine::NewWindowRequest& request) {
  request.ppDisp = Browser1;
}

// The engine says when it stops being busy, so a poll that finds it busy
// waits for that instead of ticking every millisecond; a slow look now and
// then covers an engine that stays quiet. The poll runs at once: a page
// that is idle only for a moment is read in that moment.
void TSource::Browser1Idle(vcl::TComponent*) {
  if (!Fetching() || !fetch_->waitingForIdle) return;
  fetch_->waitingForIdle = false;
  fetch_->repoll.reset();
  Timer1Timer(Timer1);
}

void TSource::Timer1Timer(vcl::TComponent*) {
  if (!Loading()) {  // the read after the time-out has the last word
    Timer1->SetEnabled(false);
    return;
  }
  if (Browser1->Busy()) {
    WaitForIdle();
    return;
  }
  fetch_->waitingForIdle = false;
  Timer1->SetEnabled(false);
  if (fetch_->reading) return;  // the read on its way does the store test when it answers
  Read();
}

void TSource::Read() {
  fetch_->reading = true;
  // A read has what is left of the entry's time, not a whole read's: what
  // it has in hand by then (the body's text) comes back before the time-out.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(fetch_->started + limits_.timeout -
                                                                          vcl::Application().Time().Now());
  const auto budget = std::clamp(left, std::chrono::milliseconds(1), limits_.read);
  Browser1->ReadBodyText(budget, fetch_->liveness.Guard([this](std::optional<std::u16string> text) {
    fetch_->reading = false;
    // A read still on its way at the time-out may give the last word.
    if (fetch_->phase == Phase::TimedOut) {
      if (text) TimedOutRead(std::move(text));
      return;
    }
    StoreRead(std::move(text));
    if (ListBox1->Items.Count() > 0) {
      Timer2->SetEnabled(false);
      Finish();
    } else if (Timer2->Enabled()) {
      // A page may fill its body after load: look again shortly.
      ArmOnce(fetch_->repoll, limits_.repoll, &TSource::Repoll);
    }
  }));
}

void TSource::StoreRead(std::optional<std::u16string> text) {
  if (!text) return;  // a failed read leaves the store as it is
  try {
    std::string bytes = platform::Utf16ToLocale(*text);
    std::string utf8 = KeepUtf8Text ? platform::Utf16ToUtf8(*text) : std::string();
    text.reset();
    ListBox1->Items.SetText(bytes);
    fetch_->storedUtf8 = std::move(utf8);
  } catch (const std::exception&) {
    // The store keeps what it held.
  }
}

void TSource::Timer2Timer(vcl::TComponent*) {
  Timer2->SetEnabled(false);
  if (Loading()) fetch_->phase = Phase::TimedOut;
  if (Visible()) Browser1->Stop();
  if (Fetching() && !fetch_->failure) ReadAfterTimeout();
}

void TSource::Browser1NavigateError(const engine::NavigationFailure& failure) {
  if (!Fetching() || fetch_->failure) return;
  fetch_->failure = failure;
  if (fetch_->phase == Phase::TimedOut && failure.kind == engine::NavigationFailure::Kind::NotLoaded)
    fetch_->failure->reason = "no page within the time limit (" + failure.reason + ")";
  ListBox1->Items.Clear();
  fetch_->storedUtf8.clear();
  Timer2->SetEnabled(false);
  Finish();
}

// After a time-out the loading has been stopped; whatever text the page
// shows now is the result, if the page gives it within a short budget. A
// read that fails (the document was just being replaced) is made again.
void TSource::ReadAfterTimeout() {
  if (!fetch_->lastWord) {
    ArmOnce(fetch_->lastWord, limits_.finalRead, &TSource::LastWord);
    fetch_->lastWordBy = vcl::Application().Time().Now() + limits_.finalRead;
  }
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(fetch_->lastWordBy - vcl::Application().Time().Now());
  if (left <= std::chrono::milliseconds(0)) return;
  Browser1->ReadBodyText(left, fetch_->liveness.Guard(
                                   [this](std::optional<std::u16string> text) { TimedOutRead(std::move(text)); }));
}

void TSource::TimedOutRead(std::optional<std::u16string> text) {
  if (!text) {
    if (fetch_->lastWord) ArmOnce(fetch_->readAgain, std::chrono::milliseconds(25), &TSource::ReadAfterTimeout);
    return;
  }
  StoreRead(std::move(text));
  Finish();
}

// No read after the time-out gave text within its budget.
void TSource::LastWord() {
  if (!fetch_->failure && ListBox1->Items.Count() == 0) fetch_->failure = NoReadablePage();
  Finish();
}

// The fetch has its result: the store's lines without the last line end.
void TSource::Finish() {
  if (!Fetching()) return;
  std::unique_ptr<FetchState> ended = std::move(fetch_);
  ended->liveness.Revoke();  // nothing of it answers any more
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  FetchResult result;
  result.text = ListBox1->Items.Text();
  if (result.text.size() >= 2) result.text.resize(result.text.size() - 2);
  result.failure = ended->failure;
  result.timedOut = ended->phase == Phase::TimedOut;
  if (!ended->failure) {
    result.finalUrl = Browser1->LocationURL();
    result.facts = Browser1->LastRead();
  } else {
    result.facts.status = ended->failure->status;  // a server's answer without a page
  }
  result.utf8Text = std::move(ended->storedUtf8);
  result.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(vcl::Application().Time().Now() - ended->started);
  SetVisible(false);
  if (ended->done) ended->done(std::move(result));
}

void TSource::BeginFetch(const std::string& URL, const std::string& WindowTitle, Done done) {
  const auto started = vcl::Application().Time().Now();
  SetVisible(true);
  if (!WindowTitle.empty()) {
    if (platform::WindowHandle window = windows_->FindWindow(WindowTitle)) {
      windows_->ShowWindow(window, platform::SW_SHOWNORMAL);
      windows_->SetForegroundWindow(window);
      windows_->SetFocus(window);
    }
  }
  Browser1->SetSilent(true);

  // Every fetch starts clean: no text, poll, read or failure of an earlier one.
  fetch_ = std::make_unique<FetchState>();
  fetch_->started = started;
  fetch_->done = std::move(done);
  ListBox1->Items.Clear();
  Timer1->SetEnabled(false);

  // The navigation returns at once, starting the engine first if need be:
  // the time-out covers all of it. The address is completed on the byte
  // side: a local path's bytes are the file's name, whatever the charset.
  Browser1->Navigate(platform::LocaleToUtf16(engine::FixUpAddress(URL)));
  if (Fetching()) Timer2->SetEnabled(true);
}

void TSource::BeginResource(const std::string& URL, size_t maxBytes, engine::WebBrowser::ResourceCallback done,
                            std::chrono::milliseconds budget) {
  Browser1->FetchResource(URL, maxBytes, budget.count() > 0 ? budget : limits_.timeout,
                          resourceAsked_.Guard(std::move(done)));
}

void TSource::Prepare(engine::WebBrowser::Prepared done) {
  prepared_ = std::move(done);
  Browser1->Prepare([this](std::optional<engine::NavigationFailure> failure) {
    if (auto prepared = std::exchange(prepared_, nullptr)) prepared(std::move(failure));
  });
}

std::string TSource::Fetch(const std::string& URL, const std::string& WindowTitle) {
  std::optional<FetchResult> result;
  // A signal may unwind through the wait: the callback must not outlive it.
  auto forget = vcl::ScopeExit([this] { CancelFetch(); });
  BeginFetch(URL, WindowTitle, [&result](FetchResult r) { result = std::move(r); });
  while (!result) vcl::Application().HandleMessage();

  // The text goes to the caller; the rest stays for LastResult.
  std::string text = std::move(result->text);
  last_ = std::move(*result);
  if (last_.failure)
    if (std::exception_ptr error = RunEndingError(*last_.failure)) std::rethrow_exception(error);
  return text;
}

namespace {

// The single host, made on first use.
void MakeSource() {
  if (SourceCreated) return;
  Source = SourceFactory()();
  SourceCreated = true;
}

}  // namespace

std::string bSource::GetPageText(const std::string& URL, const std::string& WindowTitle) {
  MakeSource();
  Source->KeepUtf8Text = KeepUtf8Text;
  return Source->Fetch(URL, WindowTitle);
}

engine::ResourceFetch bSource::GetResource(const std::string& URL, size_t maxBytes, std::chrono::milliseconds budget) {
  MakeSource();
  std::optional<engine::ResourceFetch> fetched;
  // A signal may unwind through the wait: the callback must not outlive it.
  auto forget = vcl::ScopeExit([] { Source->CancelResource(); });
  Source->BeginResource(URL, maxBytes, [&fetched](engine::ResourceFetch f) { fetched = std::move(f); }, budget);
  while (!fetched) vcl::Application().HandleMessage();
  return std::move(*fetched);
}

void bSource::PrepareEngine() {
  MakeSource();
  std::optional<std::optional<engine::NavigationFailure>> outcome;
  // A signal may unwind through the wait: the callback must not outlive it.
  auto forget = vcl::ScopeExit([] { Source->CancelPrepare(); });
  Source->Prepare([&outcome](std::optional<engine::NavigationFailure> failure) { outcome = std::move(failure); });
  while (!outcome) vcl::Application().HandleMessage();
  if (*outcome) vcl::Raise(vcl::EBrowserError((*outcome)->reason));
}

FetchResult bSource::TakeLastResult() { return SourceCreated ? Source->TakeLastResult() : FetchResult{}; }

std::exception_ptr RunEndingError(const engine::NavigationFailure& failure) {
  try {
    using Kind = engine::NavigationFailure::Kind;
    if (failure.kind == Kind::Refused) vcl::Raise(vcl::ENavigateError(failure.reason));
    if (failure.kind == Kind::EngineFailed) vcl::Raise(vcl::EBrowserError(failure.reason));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void SetBrowserFactory(TSource::BrowserFactory factory) { BrowserFactoryInUse() = std::move(factory); }

void SetSourceFactory(std::function<TSource*()> factory) { SourceFactory() = std::move(factory); }

void FinalizeBrowserSource(bool graceful) {
  if (SourceCreated) FinalizeHosts({Source}, graceful);
}

void FinalizeHosts(const std::vector<TSource*>& hosts, bool graceful) {
  // Shared: a goodbye given up on may still answer later.
  auto gone = std::make_shared<size_t>(0);
  for (TSource* host : hosts) host->Browser1->Shutdown(graceful, [gone] { ++*gone; });
  // Each engine bounds its own goodbye; this is the outer limit: a Grid's
  // session request still unanswered is awaited, then its session deleted.
  const engine::TimeLimits limits;
  auto& app = vcl::Application();
  const auto outer = limits.pendingSession + limits.release + std::chrono::seconds(1);
  if (!app.RunUntil([&] { return *gone == hosts.size(); }, app.Time().Now() + outer))
    for (TSource* host : hosts) host->Browser1->Shutdown(false, nullptr);
}

}  // namespace fetch
