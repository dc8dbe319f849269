#include "EngineSettings.h"

namespace engine {

std::string ReadBrowserSetting(const std::string& value, EngineSettings& settings) {
  settings.binary.clear();
  settings.remote.reset();
  if (value.find("://") == std::string::npos) {
    settings.binary = value;  // looked for when the browser starts
    return "";
  }
  std::string why;
  settings.remote = ParseEndpoint(value, &why);
  if (!settings.remote)
    return "PAGESIFTER_BROWSER names a Chromium-family binary, a ws:// or wss:// DevTools endpoint, or an "
           "http:// or https:// Selenium Grid or DevTools address; this one is unusable: " + why;
  return "";
}

}  // namespace engine
