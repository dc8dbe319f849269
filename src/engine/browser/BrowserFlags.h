#pragma once
// The launch flags every browser of ours gets, wherever it runs: no
// first-run or background work, no pop-ups, the window's size. How it is
// made headless and how it is reached differ by where it runs.
#include <string>
#include <vector>

#include "WindowSize.h"

namespace engine::browser {

// `proxyServer` (scheme://host:port) takes every request of the browser,
// loopback included, so that a proxy on this machine sees local pages too.
inline std::vector<std::string> CommonBrowserFlags(const std::string& proxyServer = "") {
  std::vector<std::string> flags = {
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--disable-breakpad",
      "--disable-extensions",
      "--mute-audio",
      "--disable-dev-shm-usage",
      "--block-new-web-contents",
      // Each entry's blank document replaces the page before: kept for the
      // back/forward cache, the page would stay alive (frozen), and the
      // engine would swap to a fresh renderer process at every blank step
      // and again at the next site (two process starts per entry in a
      // full Chromium). Site isolation stays as it is.
      "--disable-features=BackForwardCache",
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
  };
  if (!proxyServer.empty()) {
    flags.push_back("--proxy-server=" + proxyServer);
    flags.push_back("--proxy-bypass-list=<-loopback>");
  }
  return flags;
}

}  // namespace engine::browser
