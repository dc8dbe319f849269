#pragma once
// Which document belongs to the current navigation, and when it is
// complete. A pure state machine over the page's events: it sends nothing
// and knows nothing of timers or of the browser.
//
// Identity: until the navigation's own document (the loaderId its reply
// names) commits in the top frame, every other document shown there belongs
// to an earlier page that has not let go yet; once it has committed, every
// later document of the top frame (the page reloading itself, a client
// redirect) is this navigation's own, except a document an earlier
// navigation showed (history brought back) or one an earlier document had
// begun to load before it went.
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "WebBrowser.h"

namespace engine::page {

class NavigationWatcher {
 public:
  // A navigation starts: busy from now, whatever the page shows.
  void Begin(const std::string& mainFrameId);
  // The page was replaced by a fresh one, with this top frame.
  void SetMainFrame(const std::string& mainFrameId);

  // The reply to Page.navigate: the new document's loaderId (empty for a
  // step within the shown document), or the engine's error text.
  void Replied(const std::string& loaderId, const std::string& errorText, bool isDownload);
  // The engine refused the URL itself.
  void Refused(const std::string& message);
  void FrameNavigated(const std::string& frameId, const std::string& parentId, const std::string& loaderId,
                      const std::string& url);
  void NavigatedWithinDocument(const std::string& frameId, const std::string& url);
  // A navigation of a frame begins (Page.frameStartedNavigating).
  void StartedNavigating(const std::string& frameId, const std::string& loaderId, const std::string& type);
  void Lifecycle(const std::string& frameId, const std::string& loaderId, const std::string& name);
  void StartedLoading(const std::string& frameId);
  void StoppedLoading(const std::string& frameId);
  void Detached(const std::string& frameId);
  // Loading was stopped on purpose (the time-out).
  void Stopped();
  // The navigation produced no page of its own (renderer crash, browser
  // gone, ...). Only the first failure of a navigation counts.
  void Fail(NavigationFailure failure);

  // True from Begin until the top frame has stopped and every frame that
  // started loading has stopped. While the own document is loaded and
  // shown, a reload of it (the same page again) or a step back in history
  // (which is stopped) does not count until it commits.
  bool Busy() const;
  // The top frame shows a document of this navigation that can be read.
  bool ShowsOwnDocument() const;
  // The own document has committed (it may be loading still).
  bool Committed() const { return phase_ == Phase::Committed; }
  bool Failed() const { return phase_ == Phase::Failed; }
  bool Active() const { return phase_ != Phase::None; }
  // The address of the own document shown, or empty.
  std::string Url() const { return ShowsOwnDocument() ? shown_.url : std::string(); }
  // The top frame's document (its loaderId), and whether it has fired its load.
  const std::string& ShownDocument() const { return shown_.loaderId; }
  bool ShownLoaded() const { return shown_.loaded; }
  const std::string& MainFrame() const { return mainFrame_; }

  std::function<void()> OnCommitted;  // the own document has just committed
  std::function<void()> OnComplete;   // an own document, top or frame, has loaded
  std::function<void()> OnIdle;       // Busy has just turned false
  std::function<void(const NavigationFailure&)> OnFailed;
  // The page is going back or forward in history to a document of an
  // earlier navigation; it should be stopped.
  std::function<void()> OnHistoryTraversal;
  // The own document begins to reload itself.
  std::function<void()> OnReload;

 private:
  bool IsOwn(const std::string& loaderId) const;
  void Commit();
  void MainLoaded();
  void NoteIdle(bool wasBusy);

  // Where the navigation is. Failed is final: nothing that comes after
  // counts, until the next Begin.
  enum class Phase {
    None,       // no navigation yet
    Awaiting,   // begun; its own document has not committed
    Committed,  // its own document has committed in the top frame
    Failed,     // it produced no page of its own
  };
  // What the top frame shows.
  struct Shown {
    std::string loaderId;
    std::string url;
    bool isError = false;           // the engine's own error page
    bool loaded = false;            // it has fired its load
    bool sameAgainPending = false;  // its next document is a reload or from history
  };

  bool Running() const { return phase_ == Phase::Awaiting || phase_ == Phase::Committed; }

  std::string mainFrame_;
  Phase phase_ = Phase::None;
  bool topLoading_ = false;    // the top frame has not stopped loading for this navigation
  bool withinDocument_ = false;  // the navigation was a step within the shown document
  std::optional<std::string> expected_;  // the loaderId the reply named
  Shown shown_;
  std::set<std::string> laterOwn_;        // own documents after the first
  // Documents shown before this navigation committed: the latest
  // kEarlierRemembered of them. Older ones went before a blank document
  // of ours had loaded, and no event of theirs can come any more; a long
  // run does not grow by every document it has seen.
  static constexpr size_t kEarlierRemembered = 64;
  void RememberEarlier(const std::string& loaderId);
  std::set<std::string> earlier_;
  std::deque<std::string> earlierOrder_;  // the same, oldest first
  std::set<std::string> startedBefore_;   // navigations begun before it committed
  std::set<std::string> traversals_;      // history traversals begun after it committed
  std::set<std::string> loadedEarly_;     // top-frame loads seen before the reply
  std::set<std::string> loadingFrames_;
};

}  // namespace engine::page
