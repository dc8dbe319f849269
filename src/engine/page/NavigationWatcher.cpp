#include "page/NavigationWatcher.h"

namespace engine::cdp {
namespace {

bool IsErrorPage(const std::string& url) { return url.rfind("chrome-error:", 0) == 0; }

}  // namespace

void NavigationWatcher::Begin(const std::string& mainFrameId) {
  if (!mainFrameId.empty()) mainFrame_ = mainFrameId;
  if (!shown_.empty()) RememberEarlier(shown_);
  for (const auto& loader : laterOwn_) RememberEarlier(loader);
  if (expected_ && !expected_->empty()) RememberEarlier(*expected_);
  active_ = true;
  failed_ = false;
  navigating_ = true;
  committed_ = false;
  sameDocument_ = false;
  expected_.reset();
  laterOwn_.clear();
  loadedEarly_.clear();
  startedBefore_.clear();
  traversals_.clear();
  loadingFrames_.clear();
}

void NavigationWatcher::RememberEarlier(const std::string& loaderId) {
  if (!earlier_.insert(loaderId).second) return;
  earlierOrder_.push_back(loaderId);
  if (earlierOrder_.size() <= kEarlierRemembered) return;
  earlier_.erase(earlierOrder_.front());
  earlierOrder_.pop_front();
}

void NavigationWatcher::SetMainFrame(const std::string& mainFrameId) {
  mainFrame_ = mainFrameId;
  shown_.clear();
  shownUrl_.clear();
  shownIsError_ = false;
  shownLoaded_ = false;
  sameAgainPending_ = false;
  loadingFrames_.clear();
}

bool NavigationWatcher::IsOwn(const std::string& loaderId) const {
  return (expected_ && loaderId == *expected_) || (committed_ && laterOwn_.count(loaderId));
}

bool NavigationWatcher::Busy() const {
  if (navigating_) return true;
  for (const auto& frame : loadingFrames_)
    if (frame != mainFrame_ || !(sameAgainPending_ && shownLoaded_ && ShowsOwnDocument())) return true;
  return false;
}

bool NavigationWatcher::ShowsOwnDocument() const {
  if (!active_ || failed_ || !committed_ || shownIsError_) return false;
  return sameDocument_ || IsOwn(shown_);
}

void NavigationWatcher::Replied(const std::string& loaderId, const std::string& errorText, bool isDownload) {
  if (!active_ || failed_ || expected_) return;
  if (!errorText.empty()) {
    std::string reason = errorText;
    if (isDownload) reason += kDownloadNotPage;
    Fail({NavigationFailure::Kind::NotLoaded, reason});
    return;
  }
  const bool wasBusy = Busy();
  expected_ = loaderId;
  if (loaderId.empty()) {
    // A step within the shown document: nothing loads, it is complete as
    // it stands.
    sameDocument_ = true;
    navigating_ = false;
    Commit();
    if (active_ && OnComplete) OnComplete();
    NoteIdle(wasBusy);
    return;
  }
  if (shown_ == loaderId) Commit();
  if (committed_ && loadedEarly_.count(loaderId)) MainLoaded();
  NoteIdle(wasBusy);
}

void NavigationWatcher::Refused(const std::string& message) {
  Fail({NavigationFailure::Kind::Refused, message});
}

void NavigationWatcher::FrameNavigated(const std::string& frameId, const std::string& parentId,
                                       const std::string& loaderId, const std::string& url) {
  if (!parentId.empty()) return;
  mainFrame_ = frameId;
  shown_ = loaderId;
  shownUrl_ = url;
  shownIsError_ = IsErrorPage(url);
  shownLoaded_ = false;
  sameAgainPending_ = false;
  sameDocument_ = false;
  if (!active_ || failed_) return;
  if (committed_) {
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
    RememberEarlier(loaderId);
  }
}

void NavigationWatcher::NavigatedWithinDocument(const std::string& frameId, const std::string& url) {
  if (frameId == mainFrame_) shownUrl_ = url;
}

void NavigationWatcher::StartedNavigating(const std::string& frameId, const std::string& loaderId,
                                          const std::string& type) {
  if (frameId != mainFrame_ || !active_ || failed_) return;
  const bool wasBusy = Busy();
  sameAgainPending_ = committed_ && (type == "reload" || type.rfind("history", 0) == 0);
  NoteIdle(wasBusy);
  if (!committed_) {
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
  if (name != "load" || !active_ || failed_) return;
  const bool wasBusy = Busy();
  if (frameId == mainFrame_) {
    if (!expected_) {
      loadedEarly_.insert(loaderId);
    } else if (committed_ && IsOwn(loaderId) && loaderId == shown_) {
      MainLoaded();
    }
  } else if (committed_) {
    // A frame of the own document; an earlier page's frames went with it.
    if (OnComplete) OnComplete();
  }
  NoteIdle(wasBusy);
}

void NavigationWatcher::StartedLoading(const std::string& frameId) { loadingFrames_.insert(frameId); }

void NavigationWatcher::StoppedLoading(const std::string& frameId) {
  const bool wasBusy = Busy();
  loadingFrames_.erase(frameId);
  if (frameId == mainFrame_) sameAgainPending_ = false;
  if (frameId == mainFrame_ && committed_) navigating_ = false;
  NoteIdle(wasBusy);
}

void NavigationWatcher::Detached(const std::string& frameId) {
  const bool wasBusy = Busy();
  loadingFrames_.erase(frameId);
  NoteIdle(wasBusy);
}

void NavigationWatcher::Stopped() {
  navigating_ = false;
  loadingFrames_.clear();
}

void NavigationWatcher::Fail(NavigationFailure failure) {
  if (!active_ || failed_) return;
  failed_ = true;
  navigating_ = false;
  loadingFrames_.clear();
  if (OnFailed) OnFailed(failure);
}

void NavigationWatcher::Commit() {
  if (committed_) return;
  committed_ = true;
  for (const auto& loader : startedBefore_)
    if (!expected_ || loader != *expected_) RememberEarlier(loader);
  startedBefore_.clear();
  if (OnCommitted) OnCommitted();
}

void NavigationWatcher::MainLoaded() {
  navigating_ = false;
  shownLoaded_ = true;
  if (OnComplete) OnComplete();
}

void NavigationWatcher::NoteIdle(bool wasBusy) {
  if (wasBusy && !Busy() && active_ && !failed_ && OnIdle) OnIdle();
}

}  // namespace engine::cdp
