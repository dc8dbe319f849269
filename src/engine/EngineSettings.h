#pragma once
// What the engine is told at start-up: where its browser lives, where its
// scratch files go, and whether it traces the protocol. Read once, from
// the environment, by the program; nothing in the engine reads it again.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EndpointAddress.h"
#include "Result.h"

namespace engine {

// A cookie the browser starts with.
struct Cookie {
  std::string name, value, domain, path;
  bool hostOnly = false;  // for the domain alone, not its subdomains
  bool secure = false;
  bool httpOnly = false;
  double expires = 0;  // seconds since the epoch; 0: a session cookie
};

// What every request of our pages carries.
struct RequestSettings {
  std::string userAgent;                                     // empty: the browser's own
  std::vector<std::pair<std::string, std::string>> headers;  // sent to every host a page loads from
  std::string proxyUser, proxyPassword;                      // answer the proxy's challenges; empty: none
  bool watchResponses = false;  // the document's response headers are watched (its Retry-After)
  bool NeedsNetwork() const { return !headers.empty() || watchResponses; }
};

struct EngineSettings {
  // A Chromium-family binary to start (a name looked up on PATH, or a
  // path); empty: the first of the usual names found on PATH.
  std::string binary;
  // A browser elsewhere instead: a ws:// or wss:// DevTools endpoint, or an
  // http:// or https:// Selenium Grid or DevTools address.
  std::optional<EndpointAddress> remote;
  std::string tmpdir = "/tmp";  // where the local browser's profile folder is made
  bool trace = false;           // the protocol trace on standard error
  // When a page is read: at the first quiet moment after its load event, or
  // once it has been gone through and has stopped changing.
  enum class Wait { Load, Settle };
  Wait wait = Wait::Load;
  // What a read gives: the body's text, the whole page's (the body's with
  // the text of its shadow roots and frames in place), or the page's main
  // content (its article; the whole page's text where it has none).
  enum class Content { Body, Page, Article };
  Content content = Content::Body;
  // How the text is written: plain, or as Markdown (structure kept).
  enum class Markup { Plain, Markdown };
  Markup markup = Markup::Plain;
  RequestSettings requests;
  // Whether reads bring the document's facts (status, content type, title,
  // bot check): records and retries need them, the default output not.
  bool documentFacts = true;
  // Whether reads bring the document's links and canonical address.
  bool links = false;
  std::vector<Cookie> cookies;          // the browser starts with these
  std::optional<EndpointAddress> proxy;  // every request of the browser goes through it

  // Whether each page gets its browser before its first entry (a Grid's
  // session may wait in the Grid's queue) rather than within the entry.
  bool PrepareAhead() const { return remote && (remote->scheme == "http" || remote->scheme == "https"); }
};

// Takes PAGESIFTER_BROWSER's value into `settings`, or fails with why it
// cannot be used (without repeating the value, which may hold credentials).
Result<void> ReadBrowserSetting(const std::string& value, EngineSettings& settings);

}  // namespace engine
