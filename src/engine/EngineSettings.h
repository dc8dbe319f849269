#pragma once
// What the engine is told at start-up: where its browser lives, where its
// scratch files go, and whether it traces the protocol. Read once, from
// the environment, by the program; nothing in the engine reads it again.
#include <optional>
#include <string>

#include "EndpointAddress.h"

namespace engine {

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

  // Whether each page gets its browser before its first entry (a Grid's
  // session may wait in the Grid's queue) rather than within the entry.
  bool PrepareAhead() const { return remote && (remote->scheme == "http" || remote->scheme == "https"); }
};

// Takes PAGESIFTER_BROWSER's value into `settings`. Returns why it cannot
// be used (without repeating the value, which may hold credentials), or
// empty when it can.
std::string ReadBrowserSetting(const std::string& value, EngineSettings& settings);

}  // namespace engine
