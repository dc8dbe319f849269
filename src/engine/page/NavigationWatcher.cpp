/*
 * Settles which document of the page's top frame belongs to the current navigation, and when that
 * page counts as idle. After Begin, the navigate reply, which names the loader to expect, and the
 * frame's own events may come in either order; whichever comes second commits. Before the commit,
 * other loaders are noted as earlier pages'. After it, an unknown loader is the page's own next
 * document, while an earlier one fails the navigation.
 */
#include "page/NavigationWatcher.h"

namespace engine::page {
namespace {

bool IsErrorPage(const std::string& url) { return url.rfind("chrome-error:", 0) == 0; }

}  // namespace

// Every loader the last navigation knew as its own becomes an earlier one before the sets are
// cleared, so a late arrival of it is not taken for the new page's own next document. What is
// shown stays: the old document remains until another replaces it.
void NavigationWatcher::Begin(const std::string& mainFrameId) {
  if (!mainFrameId.empty()) mainFrame_ = mainFrameId;
  if (!shown_.loaderId.empty()) RememberEarlier(shown_.loaderId);
  for (const auto& loader : laterOwn_) RememberEarlier(loader);
  if (expected_ && !expected_->empty()) RememberEarlier(*expected_);
  phase_ = Phase::Awaiting;
  topLoading_ = true;
  withinDocument_ = false;
  expected_.reset();
  laterOwn_.clear();
  loadedEarly_.clear();
  startedBefore_.clear();
  traversals_.clear();
  loadingFrames_.clear();
}

// The set and the queue hold the same loaders; a duplicate returns early and keeps its place. Past
// the limit the oldest is forgotten, which bounds the memory.
void NavigationWatcher::RememberEarlier(const std::string& loaderId) {
  if (!earlier_.insert(loaderId).second) return;
  earlierOrder_.push_back(loaderId);
  if (earlierOrder_.size() <= kEarlierRemembered) return;
  earlier_.erase(earlierOrder_.front());
  earlierOrder_.pop_front();
}

void NavigationWatcher::SetMainFrame(const std::string& mainFrameId) {
  mainFrame_ = mainFrameId;
  shown_ = Shown();
  loadingFrames_.clear();
}

bool NavigationWatcher::IsOwn(const std::string& loaderId) const {
  return (expected_ && loaderId == *expected_) || (phase_ == Phase::Committed && laterOwn_.count(loaderId));
}

bool NavigationWatcher::Busy() const {
  if (topLoading_) return true;
  // The top frame's loading is overlooked while a loaded own document reloads or moves in history.
  // Another frame's loading still counts.
  for (const auto& frame : loadingFrames_)
    if (frame != mainFrame_ || !(shown_.sameAgainPending && shown_.loaded && ShowsOwnDocument())) return true;
  return false;
}

bool NavigationWatcher::ShowsOwnDocument() const {
  if (phase_ != Phase::Committed || shown_.isError) return false;
  return withinDocument_ || IsOwn(shown_.loaderId);
}

void NavigationWatcher::Replied(const std::string& loaderId, const std::string& errorText, bool isDownload) {
  if (!Running() || expected_) return;
  if (!errorText.empty()) {
    std::string reason = errorText;
    if (isDownload) reason += kDownloadNotPage;
    Fail({NavigationFailure::Kind::NotLoaded, reason});
    return;
  }
  const bool wasBusy = Busy();
  // Set even when the id is empty: having a value is what marks the reply as received, and a
  // second reply is then ignored.
  expected_ = loaderId;
  if (loaderId.empty()) {
    // A step within the shown document: nothing loads, it is complete as
    // it stands.
    withinDocument_ = true;
    topLoading_ = false;
    Commit();
    if (OnComplete) OnComplete();
    NoteIdle(wasBusy);
    return;
  }
  // Catches up with events that outran the reply: if loader L1 was already shown and its load
  // noted in loadedEarly_, Replied("L1") commits and completes at once.
  if (shown_.loaderId == loaderId) Commit();
  if (phase_ == Phase::Committed && loadedEarly_.count(loaderId)) MainLoaded();
  NoteIdle(wasBusy);
}

void NavigationWatcher::Refused(const std::string& message) {
  Fail({NavigationFailure::Kind::Refused, message});
}

void NavigationWatcher::FrameNavigated(const std::string& frameId, const std::string& parentId,
                                       const std::string& loaderId, const std::string& url) {
  if (!parentId.empty()) return;
  mainFrame_ = frameId;
  shown_ = Shown{loaderId, url, IsErrorPage(url)};
  withinDocument_ = false;
  if (!Running()) return;
  if (phase_ == Phase::Committed) {
    // The page went on to a document of its own, unless history brought
    // back one from before it: then it has left itself for good.
    if (traversals_.count(loaderId)) {
      Fail({NavigationFailure::Kind::NotLoaded, "the page went back in history, past its own document"});
    } else if (earlier_.count(loaderId)) {
      Fail({NavigationFailure::Kind::NotLoaded, "an earlier page's navigation replaced it"});
    } else {
      laterOwn_.insert(loaderId);
    }
  } else if (expected_ && loaderId == *expected_) {
    Commit();
  } else {
    // Before the reply this may still be the navigation's own document; Replied decides by shown_,
    // not by the earlier loaders.
    RememberEarlier(loaderId);
  }
}

void NavigationWatcher::NavigatedWithinDocument(const std::string& frameId, const std::string& url) {
  if (frameId == mainFrame_) shown_.url = url;
}

void NavigationWatcher::StartedNavigating(const std::string& frameId, const std::string& loaderId,
                                          const std::string& type) {
  if (frameId != mainFrame_ || !Running()) return;
  const bool committed = phase_ == Phase::Committed;
  const bool wasBusy = Busy();
  // Can itself end the busy state, when the top frame is already among the loading ones; hence the
  // NoteIdle after it.
  shown_.sameAgainPending = committed && (type == "reload" || type.rfind("history", 0) == 0);
  NoteIdle(wasBusy);
  if (!committed) {
    // Started while an earlier document was shown: unless it is this
    // navigation's own, it is that document's doing.
    startedBefore_.insert(loaderId);
    return;
  }
  if (type == "reload") {
    if (OnReload) OnReload();
    return;
  }
  if (type.rfind("history", 0) != 0 || type == "historySameDocument") return;
  // History is cut when the own document commits; a traversal that got in
  // before the cut can only lead to a page from before it.
  traversals_.insert(loaderId);
  if (OnHistoryTraversal) OnHistoryTraversal();
}

void NavigationWatcher::Lifecycle(const std::string& frameId, const std::string& loaderId, const std::string& name) {
  if (name != "load" || !Running()) return;
  const bool wasBusy = Busy();
  if (frameId == mainFrame_) {
    if (!expected_) {
      // Without the reply nobody can tell yet whose load this is, so it is kept for Replied.
      loadedEarly_.insert(loaderId);
    } else if (phase_ == Phase::Committed && IsOwn(loaderId) && loaderId == shown_.loaderId) {
      MainLoaded();
    }
  } else if (phase_ == Phase::Committed) {
    // A frame of the own document; an earlier page's frames went with it.
    if (OnComplete) OnComplete();
  }
  NoteIdle(wasBusy);
}

void NavigationWatcher::StartedLoading(const std::string& frameId) { loadingFrames_.insert(frameId); }

void NavigationWatcher::StoppedLoading(const std::string& frameId) {
  const bool wasBusy = Busy();
  loadingFrames_.erase(frameId);
  if (frameId == mainFrame_) shown_.sameAgainPending = false;
  // Before the commit, a stop may be the previous document's, so the navigation stays busy.
  if (frameId == mainFrame_ && phase_ == Phase::Committed) topLoading_ = false;
  NoteIdle(wasBusy);
}

void NavigationWatcher::Detached(const std::string& frameId) {
  const bool wasBusy = Busy();
  loadingFrames_.erase(frameId);
  NoteIdle(wasBusy);
}

// Calls no NoteIdle, so a stop is not reported through OnIdle.
void NavigationWatcher::Stopped() {
  topLoading_ = false;
  loadingFrames_.clear();
}

void NavigationWatcher::Fail(NavigationFailure failure) {
  if (!Running()) return;
  phase_ = Phase::Failed;
  topLoading_ = false;
  loadingFrames_.clear();
  if (OnFailed) OnFailed(failure);
}

void NavigationWatcher::Commit() {
  if (phase_ == Phase::Committed) return;
  phase_ = Phase::Committed;
  // Navigations begun by the earlier document may still arrive; remembered here, they fail this
  // one instead of passing as its next document.
  for (const auto& loader : startedBefore_)
    if (!expected_ || loader != *expected_) RememberEarlier(loader);
  startedBefore_.clear();
  if (OnCommitted) OnCommitted();
}

void NavigationWatcher::MainLoaded() {
  topLoading_ = false;
  shown_.loaded = true;
  if (OnComplete) OnComplete();
}

// Reports only the change from busy to idle, so callers take Busy() before touching any state.
// With two frames loading, the first to stop reports nothing and the second calls OnIdle once.
void NavigationWatcher::NoteIdle(bool wasBusy) {
  if (wasBusy && !Busy() && Running() && OnIdle) OnIdle();
}

}  // namespace engine::page
