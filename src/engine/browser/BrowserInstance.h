#pragma once
// The browser's life, shared by every page adapter that works in it: an
// allocator brings it up, a start that fails is tried once more, two in a
// row mean it cannot be brought up, a browser that dies after it has served
// is started again when next asked for, and at the end it is let go.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/Allocator.h"
#include "cdp/Connection.h"
#include "Liveness.h"
#include "TimeLimits.h"
#include "TimeSource.h"

namespace engine::browser {

class BrowserInstance {
 public:
  // Where an asker's page comes from.
  struct PageSource {
    std::string initialPage;  // the blank page a started browser has, for the first asker only
    std::string browserContextId;  // the context of our own in a browser elsewhere
    bool remote = false;  // the page is set up as our flags would have set up a local one
  };
  using Ready = std::function<void(cdp::Connection& connection, const PageSource& source)>;
  using Failed = std::function<void(const std::string& reason)>;
  // The browser went away; `served` tells whether it had set up a page.
  using Gone = std::function<void(const std::string& why, bool served)>;

  BrowserInstance(std::unique_ptr<Allocator> allocator, vcl::TimeSource& time, const TimeLimits& limits);
  ~BrowserInstance();
  BrowserInstance(const BrowserInstance&) = delete;
  BrowserInstance& operator=(const BrowserInstance&) = delete;

  // Asks for the running browser, starting it as needed. Exactly one of
  // `ready` and `failed` runs, from the loop, unless the ask is withdrawn.
  uint64_t Ask(Ready ready, Failed failed);
  void Withdraw(uint64_t ask);
  // A page of this browser is set up: a later death is no failed start.
  void MarkServed();
  bool HasServed() const { return served_; }
  // Hears of the browser going away, and of its events that carry no session.
  uint64_t Listen(Gone gone, cdp::Connection::EventHandler event);
  void Unlisten(uint64_t listener);

  bool Up() const { return state_ == State::Up && connection_ && !connection_->Closed(); }
  // Counts the browsers started: a page of an earlier one is gone.
  uint64_t Generation() const { return generation_; }
  std::string Describe() const { return allocator_->Describe(); }

  // Ends the browser without a word to it: nothing of it calls back, its
  // group is killed and its profile removed. Listeners hear nothing.
  void Drop();
  // Browser.close first when `graceful` and the browser is ours, then Drop.
  // `done` runs once, possibly before Shutdown returns.
  void Shutdown(bool graceful, std::function<void()> done);
  // Replaces the browser with a fresh one, its cookies carried over (its
  // storage is not): the running one is let go as at the end, and the next
  // ask starts the new one. Pages of the old one are gone (Generation()).
  // `done` runs once, from the loop, when the old one is gone.
  void Recycle(std::function<void()> done);
  // The memory the browser holds (proportional set size of its processes),
  // where that can be known (a browser of ours); 0 otherwise.
  size_t MemoryInUse() const { return allocator_->MemoryInUse(); }

  std::function<void(std::string_view line)> Trace;
  // Takes what the user should hear of, each a whole line for standard error.
  std::function<void(const std::string& line)> Warn;
  // What every browser started here begins with: these cookies (as
  // Storage.setCookies takes them) where none are carried over, and, in a
  // browser elsewhere, this proxy (scheme://host:port) for our context.
  cdp::Json startCookies = cdp::Json::array();
  std::string contextProxy;

 private:
  void Start();
  void OnAllocated(Result<std::unique_ptr<wire::Transport>> channel);
  void SetUpLocal();
  void SetUpRemote();
  void Serve();
  void CloseForeignPopUp(const cdp::Json& info);
  void StartFailed(const std::string& why);
  void Break(const std::string& reason);
  // Lets the browser go: a browser of ours is asked to close (when
  // `graceful`), our context in one elsewhere is disposed of, each within
  // its bound; then the allocator lets it go and `released` runs.
  void LetGo(bool graceful, std::function<void()> released);
  void AnswerGoodbyes();
  // Sets the cookies carried over from the browser before, then serves.
  void CarryCookiesThenServe();
  void OnClosed(const std::string& why);
  void FailAsks(const std::string& reason);
  void Log(const std::string& line);

  std::unique_ptr<Allocator> allocator_;
  vcl::TimeSource& time_;
  const TimeLimits& limits_;
  // Where the browser is in its life.
  enum class State {
    Down,      // none: not started yet, or gone (a later ask starts it again)
    Starting,  // the allocator brings one up, or it is being set up
    Up,        // set up: pages may be opened in it
    Broken,    // it cannot be brought up; every ask fails with `broken_`
    Closing,   // the goodbye is under way
  };

  std::unique_ptr<cdp::Connection> connection_;
  State state_ = State::Down;
  bool served_ = false;   // a page of the current browser has been set up
  std::string broken_;    // why the browser cannot be brought up
  int failedStarts_ = 0;  // in a row
  uint64_t generation_ = 0;
  std::string initialPage_;  // not handed out yet
  std::string context_;      // our browser context in a browser elsewhere
  std::vector<std::function<void()>> goodbyes_;  // waiting for the goodbye under way
  bool endOfRun_ = false;                          // Shutdown came: nothing starts again
  std::optional<cdp::Json> carried_;                    // the cookies the next browser starts with; none: startCookies
  std::optional<cdp::Json> lastRead_;                   // the cookies last read from a browser being replaced

  struct Asker {
    Ready ready;
    Failed failed;
  };
  struct Listener {
    Gone gone;
    cdp::Connection::EventHandler event;
  };
  uint64_t next_ = 0;
  std::map<uint64_t, Asker> asks_;
  std::map<uint64_t, Listener> listeners_;
  vcl::Liveness liveness_;
};

}  // namespace engine::browser
