#pragma once
// What the page fetcher uses of a browser engine: a silent mode, a
// navigation that returns at once, a busy flag, the body text of the current
// document, stop, and events for completed documents, new-window requests and
// navigations that fail. Nothing here knows how the engine is driven.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Component.h"

namespace engine {

// A page's request for a new window. The handler may hand back an object in
// `ppDisp` and may set `Cancel`; the engine opens no window either way.
struct NewWindowRequest {
  void* ppDisp = nullptr;
  bool Cancel = false;
};

// The words that end a failure's reason when the address was a download.
constexpr const char* kDownloadNotPage = " (the address is a download, not a page)";

// Why a navigation produced no page of its own.
struct NavigationFailure {
  enum class Kind {
    NotLoaded,     // the engine reports a network, TLS, download or similar error
    Refused,       // the engine refused the URL itself (an invalid address)
    EngineFailed,  // the engine cannot be brought up at all: nothing else can be fetched
  };
  Kind kind = Kind::NotLoaded;
  std::string reason;  // the engine's words, e.g. "net::ERR_CONNECTION_REFUSED"
  std::optional<int> status = std::nullopt;  // the HTTP status the server answered with, where it answered one
};

// What the engine knows of the document it read last, beside its text.
struct DocumentFacts {
  std::optional<int> status;  // the HTTP status of its response; none for file:, data: and the like
  std::string contentType;    // as the document says, e.g. "text/html"
  std::string title;
  bool challenge = false;     // a bot check shown instead of the page asked for, by its vendor's markers
  bool loaded = false;        // the document had fired its load event when it was read
  // With settling: whether the page had stopped growing and was quiet when
  // read; none without settling.
  std::optional<bool> settled;
  // With the whole page's text: the text of a frame (or all but the body's,
  // on a page too large to go through) was left out.
  bool leftOut = false;
  // Its response's Retry-After header as sent, where responses are watched;
  // empty otherwise.
  std::string retryAfter;
  // With the main content asked for: what was learnt of the article.
  struct Article {
    bool found = false;     // the page had main content to tell apart (else its whole text was read)
    std::string byline;     // each empty where the page does not say
    std::string published;  // ISO 8601
    std::string lang;
    std::string siteName;
    std::string headline;   // the article's headline, only where the page shows it
  };
  std::optional<Article> article;
  // With links asked for: the http(s) links of the document as rendered,
  // absolute, without fragment, in document order, each once; none where
  // they could not be read.
  struct Link {
    std::string url;
    std::string rel;  // the rel attribute as written, where it says nofollow; empty otherwise
  };
  std::optional<std::vector<Link>> links;
  std::string canonical;  // its <link rel=canonical>, absolute; empty without one
  // A document read other than as a page (a PDF): how many pages it has,
  // and what standard error should say of it (no text layer, pages left
  // out); empty for a page.
  std::optional<int> pages;
  std::string notice;
};

// What fetching a resource's bytes gave (robots.txt): the server's answer,
// or that no answer came, or that the engine itself failed.
struct ResourceFetch {
  // The HTTP status of the server's final answer (after redirects), with
  // its body as bytes, as many as were asked for at most.
  std::optional<int> status;
  std::string body;
  std::string contentType;  // its Content-Type header as sent; empty without one
  // No answer from the server: the network's error (e.g.
  // "net::ERR_CONNECTION_REFUSED", or the server's silence until the time
  // limit).
  std::string unreachable;
  // The engine failed before anything could be known of the server.
  std::optional<NavigationFailure> failure;
};

class WebBrowser : public vcl::TComponent {
 public:
  using TComponent::TComponent;
  using ReadCallback = std::function<void(std::optional<std::u16string> text)>;

  virtual void SetSilent(bool silent) = 0;
  virtual bool Silent() const = 0;
  // Starts loading `url` and returns at once; starting the engine first, if
  // need be, is part of the navigation. Its failures arrive through
  // OnNavigateError.
  virtual void Navigate(const std::u16string& url) = 0;
  // True from Navigate until the top frame and every frame that started
  // loading have stopped.
  virtual bool Busy() const = 0;
  // Reads the inner text of the current document's body. `done` runs exactly
  // once, from the event loop: with the text, or with nothing when there is
  // no document of this navigation, no body, or no answer within `budget`.
  virtual void ReadBodyText(std::chrono::milliseconds budget, ReadCallback done) = 0;
  // Cancels pending loading: the navigation's time is up.
  virtual void Stop() = 0;
  // Gets ready for navigations before there is one, where the engine has
  // to wait for its browser (a pool's queue) rather than start it within a
  // navigation. `done` runs once, from the loop: with nothing when ready,
  // else with why no browser can be had.
  using Prepared = std::function<void(std::optional<NavigationFailure> failure)>;
  virtual void Prepare(Prepared done) {
    if (done) done(std::nullopt);
  }
  // The address of the document of the current navigation (after
  // redirects), or empty when none is shown.
  virtual std::string LocationURL() const { return {}; }
  // What the latest read of the current navigation found beside the text;
  // empty before one has given text.
  virtual DocumentFacts LastRead() const { return {}; }
  // Takes the bytes of `url` as the page's own document request would
  // fetch them (user agent, headers, cookies and proxy as for pages), but
  // never shows them: no document is made of them, no script runs, no
  // history is left. Ends the current navigation. `done` runs once, within
  // about `budget`: from the loop, or within the call where the engine
  // cannot fetch one at all.
  using ResourceCallback = std::function<void(ResourceFetch fetched)>;
  virtual void FetchResource(const std::string& url, size_t maxBytes, std::chrono::milliseconds budget,
                             ResourceCallback done) {
    (void)url;
    (void)maxBytes;
    (void)budget;
    ResourceFetch none;
    none.failure = NavigationFailure{NavigationFailure::Kind::NotLoaded, "this engine cannot fetch a resource alone"};
    done(std::move(none));
  }
  // Ends the engine for good; `graceful` lets it close itself first. `done`
  // runs once the engine is gone, possibly before Shutdown returns.
  virtual void Shutdown(bool graceful, std::function<void()> done) {
    (void)graceful;
    if (done) done();
  }

  // A document, the top one or a frame's, of the current navigation has loaded.
  std::function<void(vcl::TComponent* sender)> OnDocumentComplete;
  std::function<void(vcl::TComponent* sender, NewWindowRequest& request)> OnNewWindow2;
  // Busy has just turned false.
  std::function<void(vcl::TComponent* sender)> OnIdle;
  // The current navigation ended without a page of its own.
  std::function<void(vcl::TComponent* sender, const NavigationFailure& failure)> OnNavigateError;
};

}  // namespace engine
