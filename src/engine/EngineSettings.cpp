/*
 * Sorts the browser setting into a local binary or a remote address by whether it contains "://".
 */
#include "EngineSettings.h"

namespace engine {

Result<void> ReadBrowserSetting(const std::string& value, EngineSettings& settings) {
  // Both are emptied first, so a repeated call never leaves a binary beside a remote, and a failed
  // one leaves neither.
  settings.binary.clear();
  settings.remote.reset();
  if (value.find("://") == std::string::npos) {
    settings.binary = value;  // looked for when the browser starts
    return {};
  }
  Result<EndpointAddress> remote = ParseEndpoint(value);
  if (!remote.Ok())
    return Result<void>::Failure(Failure(
        "PAGESIFTER_BROWSER names a Chromium-family binary, a ws:// or wss:// DevTools endpoint, or an "
        "http:// or https:// Selenium Grid or DevTools address; this one is unusable: " + remote.error->message,
        false));
  settings.remote = std::move(remote.value);
  return {};
}

}  // namespace engine
