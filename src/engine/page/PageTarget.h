#pragma once
// One page (target) of the browser: made or adopted, attached with a
// session of its own, set up for what the host relies on, and closed. It
// answers the page's dialogs itself; its other events go to OnEvent. Our
// scripts run in a world of our own in its top document (made once per
// document), where the page's scripts can neither see them nor redefine
// what they call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineSettings.h"
#include "WebBrowser.h"
#include "cdp/Connection.h"
#include "Liveness.h"
#include "cdp/Session.h"
#include "TimeLimits.h"
#include "TimeSource.h"
#include "WindowSize.h"
#include "page/WholePageText.h"

namespace engine::page {

class PageTarget {
 public:
  using Done = std::function<void(Result<void> opened)>;
  // The body's text as UTF-8 with what the read learnt of its document.
  struct PageRead {
    std::string text;
    DocumentFacts facts;  // status, content type, title, challenge
  };
  // The read, or why there is none: a Timeout when the page gave no answer
  // at all within the budget.
  using TextRead = std::function<void(Result<PageRead> read)>;
  using Answer = std::function<void(Result<cdp::Json> value)>;

  PageTarget(cdp::Connection& connection, vcl::TimeSource& time, const TimeLimits& limits);
  PageTarget(const PageTarget&) = delete;
  PageTarget& operator=(const PageTarget&) = delete;

  struct Setting {
    std::string targetId;          // a page to take over; empty: a new blank one
    std::string browserContextId;  // where a new one is made; empty: the default context
    // The window our launch flags give a local page (424 x 342) is set
    // over the protocol instead: the browser is not ours.
    bool emulateWindow = false;
    bool network = false;  // network events too (a settling page watches its requests)
    // The user agent, headers and proxy credentials of every request; none
    // when null. Must outlive the page.
    const RequestSettings* requests = nullptr;
  };
  // Attaches to the page, then turns on page and lifecycle events and crash
  // reports, all in one round trip. `done` runs once, from the loop, unless
  // the page is closed or destroyed first.
  void Open(const Setting& setting, Done done);
  // Closes the page without waiting for it; events stop at once, and no
  // callback of anything still pending (opening, reads) runs any more.
  void Close();

  // The inner text of the shown document's body, read within `budget`; or
  // the whole page's text (WholePageText), or its article (article.js);
  // written as Markdown with Markup::Markdown. `allSections` (and any
  // content but the body's): sections rendered only near the screen are
  // read too.
  void ReadBodyText(std::chrono::milliseconds budget, EngineSettings::Content content, EngineSettings::Markup markup,
                    bool allSections, TextRead done);
  // Calls `function` (a function declaration) in our world of the shown
  // document with `arguments`, waiting for a promise it returns when
  // `awaitPromise`; `done` gets the value, within `budget` in all.
  void CallInWorld(const char* function, cdp::Json arguments, std::chrono::milliseconds budget, bool awaitPromise,
                   Answer done);
  // Makes our world in the shown document ahead of the first call in it,
  // so that a read then takes one round trip; a failure here only means
  // the first call makes it.
  void PrepareWorld();
  // Cancels whatever is loading or about to load.
  void StopLoading();
  // Cuts history back to the shown document. Right after a commit into a
  // new renderer the engine may not take it yet ("Not attached to an
  // active page"): it is tried again shortly, a bounded number of times.
  void CutHistory();

  // Turns on or off the pause of documents' responses: while on, each one
  // goes to OnResponsePaused, which decides what becomes of it. `done`
  // runs once, from the loop, unless the page is closed first.
  void PauseResponses(bool on, Done done);
  // A document's response, paused (the params of Fetch.requestPaused at
  // the response stage); unset, it goes on to the page.
  std::function<void(const cdp::Json& params)> OnResponsePaused;

  bool Ready() const { return ready_; }
  // The channel to the browser has closed: the browser is gone.
  bool ChannelClosed() const { return !connectionAlive_.Alive() || connection_.Closed(); }
  const std::string& MainFrame() const { return mainFrame_; }
  cdp::Session* session() { return session_.get(); }

  // Dialogs are dismissed (a page being left may always go); with silent
  // off, they are accepted.
  bool silent = true;
  // Reads bring the document's facts; without them, the text alone (a smaller script).
  bool documentFacts = true;
  // Reads bring the document's links and canonical address too.
  bool links = false;
  cdp::Connection::EventHandler OnEvent;

 private:
  void Attach(Done done);
  void SetUp(bool emulateWindow, Done done);
  void CloseTarget();
  void CutHistory(int attempt);
  void OnSessionEvent(const std::string& method, const cdp::Json& params);
  // Requests paused for the proxy's challenges go on at once; responses
  // paused go to OnResponsePaused.
  bool OnFetchEvent(const std::string& method, const cdp::Json& params);
  bool ProxyChallenges() const;
  // Fetch.enable's parameters: the proxy's challenges, and documents' responses where they are paused.
  cdp::Json FetchPatterns(bool pauseResponses) const;
  void ReadWhole(PageRead body, bool markdown, vcl::TimeSource::Clock::time_point deadline, TextRead done);
  void ReadLinks(PageRead read, bool frames, vcl::TimeSource::Clock::time_point deadline, TextRead done);
  void ReadArticle(PageRead body, bool markdown, vcl::TimeSource::Clock::time_point deadline, TextRead done);
  // Our world's execution context in the shown document, made if need be.
  void World(std::chrono::milliseconds budget, std::function<void(Result<int> context)> done);

  cdp::Connection& connection_;
  vcl::Liveness::Token connectionAlive_;  // the connection may go first
  vcl::TimeSource& time_;
  const TimeLimits& limits_;
  std::unique_ptr<vcl::Alarm> cutAgain_;
  std::string targetId_;
  std::string mainFrame_;
  std::unique_ptr<cdp::Session> session_;
  bool ready_ = false;
  bool closed_ = false;
  bool emulateWindow_ = false;
  bool network_ = false;
  const RequestSettings* requests_ = nullptr;
  int world_ = 0;                 // our world's context in the shown document; 0: none yet
  uint64_t document_ = 0;         // counts the top frame's documents: a world is its document's
  std::vector<std::function<void(Result<int>)>> worldWaiters_;  // while one is being made
  WholePageText whole_;
  vcl::Liveness liveness_;
};

}  // namespace engine::page
