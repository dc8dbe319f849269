#pragma once
// The bytes of a URL, requested as the page's top document (with the page's
// user agent, headers, cookies and proxy) and taken at its response, which
// then goes no further: no document is made of it, no script runs, history
// keeps nothing, whatever its media type or Content-Disposition says. For a
// file of a site that is wanted as it is (robots.txt).
#include <cstddef>
#include <functional>
#include <string>

#include "Liveness.h"
#include "TimeLimits.h"
#include "WebBrowser.h"
#include "cdp/Connection.h"

namespace engine::page {

class PageTarget;

class DocumentBytes {
 public:
  using Done = std::function<void(ResourceFetch fetched)>;
  // Works on `page`, which must outlive it or close first (a closed
  // page's session answers nothing more). Whoever drops it before it has
  // answered clears the page's OnResponsePaused.
  DocumentBytes(PageTarget& page, const TimeLimits& limits);
  ~DocumentBytes();
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;

  // Requests `url` and takes at most `maxBytes` of its body. `done` runs
  // once, from the loop, unless this goes first; the caller bounds the
  // time (a server may never answer).
  void Start(const std::string& url, size_t maxBytes, Done done);

 private:
  void Navigated(const cdp::CallResult& reply);
  void Paused(const cdp::Json& params);
  void ReadFrom(const std::string& stream);
  void Finish(ResourceFetch fetched);

  PageTarget& page_;
  const TimeLimits& limits_;
  std::string url_;
  size_t maxBytes_ = 0;
  Done done_;
  std::string requestId_;  // the response being read
  ResourceFetch fetched_;  // what it has given so far
  vcl::Liveness liveness_;
};

}  // namespace engine::page
