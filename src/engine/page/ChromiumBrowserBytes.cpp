// The adapter's requests for bytes rather than pages: a resource the host
// asks for (robots.txt) and the status of an answer that had no page (204).
// Both take the bytes through DocumentBytes, as the page would request them.
#include "page/ChromiumBrowser.h"

#include "UrlParts.h"

namespace engine::page {

void ChromiumBrowser::FetchResource(const std::string& url, size_t maxBytes, std::chrono::milliseconds budget,
                                    ResourceCallback done) {
  GiveUpResource();
  resource_ = ResourceAsked{maxBytes, std::move(done)};
  resourceTime_ = time_.After(budget, liveness_.Guard([this] { ResourceTimedOut(); }));
  BeginNavigation(url);
}

void ChromiumBrowser::SendResourceRequest() {
  step_ = Step::Navigating;
  blank_ = false;  // the next page's navigation replaces whatever this one left
  page_->StopLoading();
  bytes_ = std::make_unique<DocumentBytes>(*page_, limits_);
  bytes_->Start(address_, resource_->maxBytes,
                liveness_.Guard([this](ResourceFetch fetched) { AnswerResource(std::move(fetched)); }));
}

// A request that went out and has no answer yet is the server's silence;
// anything short of that is the browser's failure.
void ChromiumBrowser::ResourceTimedOut() {
  if (!resource_) return;
  const bool asked = step_ == Step::Navigating;
  Stop();
  ResourceFetch late;
  if (asked)
    late.unreachable = "no answer within the time limit";
  else
    late.failure = NavigationFailure{NavigationFailure::Kind::NotLoaded, "the browser's page was not ready within the time limit"};
  AnswerResource(std::move(late));
}

void ChromiumBrowser::AnswerResource(ResourceFetch fetched) {
  if (!resource_) return;
  ResourceCallback done = std::move(resource_->done);
  resource_.reset();
  resourceTime_.reset();
  if (step_ == Step::Navigating) step_ = Step::Idle;
  DropBytes();
  Later([done, fetched] { done(fetched); });
}

// A navigation the engine aborted without a word but its error code: the
// server's answer had no page in it (a 204 or a 205), which the page's
// events do not tell.
bool ChromiumBrowser::AbortedByAnswer(const NavigationFailure& failure) const {
  const std::string scheme = SchemeOf(address_);
  return failure.kind == NavigationFailure::Kind::NotLoaded && failure.reason == "net::ERR_ABORTED" && !stopped_ &&
         step_ == Step::Navigating && page_ && !watcher_.Committed() && (scheme == "http" || scheme == "https");
}

// The status is asked of the server once more, as the page asked it (its
// bytes left alone), within a command's bound; the failure then says it.
void ChromiumBrowser::AskWhyAborted(const NavigationFailure& failure) {
  auto tell = [this, failure, told = std::make_shared<bool>(false)](std::optional<int> status) {
    if (std::exchange(*told, true)) return;  // the answer or the bound, whichever comes first
    whyAborted_.reset();
    DropBytes();
    NavigationFailure said = failure;
    if (status) {
      said.status = status;
      said.reason = "the server answered " + std::to_string(*status) + ", with no page to show (" + failure.reason + ")";
    }
    if (OnNavigateError) OnNavigateError(this, said);
  };
  whyAborted_ = time_.After(limits_.command, liveness_.Guard([tell] { tell(std::nullopt); }));
  bytes_ = std::make_unique<DocumentBytes>(*page_, limits_);
  bytes_->Start(address_, 0, liveness_.Guard([tell](ResourceFetch fetched) { tell(fetched.status); }));
}

// Never left waiting: the host asks for one thing at a time, and a new ask
// ends the one before.
void ChromiumBrowser::GiveUpResource() {
  if (!resource_) return;
  ResourceFetch given;
  given.failure = NavigationFailure{NavigationFailure::Kind::NotLoaded, "the fetch was given up"};
  AnswerResource(std::move(given));
}

void ChromiumBrowser::DropBytes() {
  if (!bytes_) return;
  if (page_) page_->OnResponsePaused = nullptr;
  vcl::DeleteLater(std::move(bytes_));  // it may be the caller; it goes before a page dropped after it
}

}  // namespace engine::page
