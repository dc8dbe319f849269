#include "BrowserSource.h"

#include <boost/asio/post.hpp>

#include "Application.h"
#include "ChromiumBrowser.h"
#include "Exception.h"
#include "LocaleText.h"

namespace fetch {

TSource* Source = nullptr;
bool SourceCreated = false;

namespace {

std::function<TSource*()>& SourceFactory() {
  static std::function<TSource*()> factory = [] {
    return new TSource(
        nullptr, [](vcl::TComponent* owner) { return new engine::cdp::ChromiumBrowser(owner); },
        platform::DefaultWindowSystem());
  };
  return factory;
}

}  // namespace

TSource::TSource(vcl::TComponent* owner, BrowserFactory makeBrowser,
                 std::shared_ptr<platform::WindowSystem> windows, HostTimings timings)
    : TComponent(owner), windows_(std::move(windows)), timings_(timings) {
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
  repoll_ = new vcl::TTimer(this);

  Timer1->SetInterval(timings_.poll);
  Timer2->SetInterval(timings_.timeout);
  repoll_->SetInterval(timings_.repoll);
  Browser1->OnDocumentComplete = [this](vcl::TComponent* s) { Browser1DocumentComplete(s); };
  Browser1->OnNewWindow2 = [this](vcl::TComponent* s, engine::NewWindowRequest& r) { Browser1NewWindow2(s, r); };
  Browser1->OnIdle = [this](vcl::TComponent* s) { Browser1Idle(s); };
  Browser1->OnNavigateError = [this](vcl::TComponent*, const engine::NavigationFailure& f) {
    Browser1NavigateError(f);
  };
  Timer1->OnTimer = [this](vcl::TComponent* s) { Timer1Timer(s); };
  Timer2->OnTimer = [this](vcl::TComponent* s) { Timer2Timer(s); };
  repoll_->OnTimer = [this](vcl::TComponent*) {
    repoll_->SetEnabled(false);
    Timer1->SetEnabled(true);
  };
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

// Arms the poll. While the engine is busy a tick would only find it busy,
// so the poll waits for the idle event straight away.
void TSource::Browser1DocumentComplete(vcl::TComponent*) {
  if (fetching_ && !timedOut_ && Browser1->Busy()) {
    WaitForIdle();
    return;
  }
  Timer1->SetEnabled(true);
}

void TSource::WaitForIdle() {
  Timer1->SetEnabled(false);
  waitingForIdle_ = true;
  repoll_->SetEnabled(true);
}

// Hands the page our own object; the engine opens no window for it.
void TSource::Browser1NewWindow2(vcl::TComponent*, engine::NewWindowRequest& request) {
  request.ppDisp = Browser1;
}

// The engine says when it stops being busy, so a poll that finds it busy
// waits for that instead of ticking every millisecond; a slow look now and
// then covers an engine that stays quiet.
void TSource::Browser1Idle(vcl::TComponent*) {
  if (!waitingForIdle_) return;
  waitingForIdle_ = false;
  repoll_->SetEnabled(false);
  boost::asio::post(vcl::Application().Io(), [this, fetch = fetchNumber_] {
    if (fetch == fetchNumber_ && fetching_) Timer1Timer(Timer1);
  });
}

void TSource::Timer1Timer(vcl::TComponent*) {
  if (!fetching_ || timedOut_) {  // the read after the time-out has the last word
    Timer1->SetEnabled(false);
    return;
  }
  if (Browser1->Busy()) {
    WaitForIdle();
    return;
  }
  waitingForIdle_ = false;
  Timer1->SetEnabled(false);
  if (reading_) return;  // the read on its way does the store test when it answers
  reading_ = true;
  Browser1->ReadBodyText(timings_.read, [this, fetch = fetchNumber_](std::optional<std::u16string> text) {
    if (fetch != fetchNumber_) return;  // an earlier fetch's read
    reading_ = false;
    if (!fetching_) return;
    StoreRead(std::move(text));
    if (ListBox1->Items.Count() > 0) {
      Timer2->SetEnabled(false);
    } else if (Timer2->Enabled()) {
      // A page may fill its body after load: look again shortly.
      repoll_->SetEnabled(true);
    }
  });
}

void TSource::StoreRead(std::optional<std::u16string> text) {
  if (!text) return;  // a failed read leaves the store as it is
  try {
    std::string bytes = platform::Utf16ToLocale(*text);
    text.reset();
    ListBox1->Items.SetText(bytes);
  } catch (const std::exception&) {
    // The store keeps what it held.
  }
}

void TSource::Timer2Timer(vcl::TComponent*) {
  Timer2->SetEnabled(false);
  timedOut_ = true;
  if (Visible()) Browser1->Stop();
}

void TSource::Browser1NavigateError(const engine::NavigationFailure& failure) {
  if (!fetching_ || failure_) return;
  failure_ = failure;
  if (timedOut_) failure_->reason = "no page within the time limit (" + failure.reason + ")";
  ListBox1->Items.Clear();
  Timer1->SetEnabled(false);
  repoll_->SetEnabled(false);
  Timer2->SetEnabled(false);
}

// After a time-out the loading has been stopped; whatever text the page
// shows now is the result, if the page answers within a short budget.
void TSource::ReadAfterTimeout() {
  auto answered = std::make_shared<bool>(false);
  Browser1->ReadBodyText(timings_.finalRead,
                         [this, answered, fetch = fetchNumber_](std::optional<std::u16string> text) {
                           *answered = true;
                           if (fetch != fetchNumber_ || !fetching_) return;
                           const bool read = text.has_value();
                           StoreRead(std::move(text));
                           if (!read && ListBox1->Items.Count() == 0 && !failure_)
                             failure_ = engine::NavigationFailure{engine::NavigationFailure::Kind::NotLoaded,
                                                                  "no readable page within the time limit"};
                         });
  vcl::Application().RunUntil([&] { return *answered; },
                              vcl::TApplication::Clock::now() + timings_.finalRead + std::chrono::milliseconds(200));
}

std::string TSource::Fetch(const std::string& URL, const std::string& WindowTitle) {
  SetVisible(true);
  if (!WindowTitle.empty()) {
    if (platform::WindowHandle window = windows_->FindWindow(WindowTitle)) {
      windows_->ShowWindow(window, platform::SW_SHOWNORMAL);
      windows_->SetForegroundWindow(window);
      windows_->SetFocus(window);
    }
  }
  Browser1->SetSilent(true);

  // Every fetch starts clean: no text, poll or failure of an earlier one.
  ++fetchNumber_;
  fetching_ = true;
  timedOut_ = false;
  failure_.reset();
  ListBox1->Items.Clear();
  Timer1->SetEnabled(false);
  repoll_->SetEnabled(false);
  waitingForIdle_ = false;
  reading_ = false;
  struct EndFetch {
    bool& fetching;
    ~EndFetch() { fetching = false; }
  } endFetch{fetching_};

  Browser1->Navigate(platform::LocaleToUtf16(URL));
  if (!failure_) Timer2->SetEnabled(true);
  while (Timer2->Enabled()) vcl::Application().HandleMessage();
  if (timedOut_ && !failure_) ReadAfterTimeout();

  if (failure_ && failure_->kind == engine::NavigationFailure::Kind::Refused)
    vcl::Raise(vcl::ENavigateError(failure_->reason));

  std::string result = ListBox1->Items.Text();
  if (result.size() >= 2) result.resize(result.size() - 2);
  SetVisible(false);
  return result;
}

std::string bSource::GetPageText(const std::string& URL, const std::string& WindowTitle) {
  if (!SourceCreated) {
    Source = SourceFactory()();
    SourceCreated = true;
  }
  return Source->Fetch(URL, WindowTitle);
}

std::optional<engine::NavigationFailure> bSource::LastFailure() const {
  return SourceCreated ? Source->LastFailure() : std::nullopt;
}

void SetSourceFactory(std::function<TSource*()> factory) { SourceFactory() = std::move(factory); }

void FinalizeBrowserSource(bool graceful) {
  if (SourceCreated) Source->Browser1->Shutdown(graceful);
}

}  // namespace fetch
