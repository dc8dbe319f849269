#include "Settings.h"

namespace app {

Settings ReadSettings(const GetEnv& getenv) {
  Settings settings;
  const std::string format = getenv ? getenv("PAGESIFTER_FORMAT") : std::string();
  if (format == "jsonl")
    settings.format = OutputFormat::JsonLines;
  else if (!format.empty() && format != "text")
    vcl::Raise(ESettingError("PAGESIFTER_FORMAT must be text or jsonl, not: " + format));
  return settings;
}

}  // namespace app
