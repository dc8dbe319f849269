#include "Settings.h"

namespace app {

Settings ReadSettings(const GetEnv& getenv) {
  Settings settings;
  const std::string format = getenv ? getenv("PAGESIFTER_FORMAT") : std::string();
  if (format == "jsonl")
    settings.format = OutputFormat::JsonLines;
  else if (!format.empty() && format != "text")
    vcl::Raise(ESettingError("PAGESIFTER_FORMAT must be text or jsonl, not: " + format));
  const std::string jobs = getenv ? getenv("PAGESIFTER_JOBS") : std::string();
  if (!jobs.empty()) {
    const bool digits = jobs.size() <= 2 && jobs.find_first_not_of("0123456789") == std::string::npos;
    const int value = digits ? std::stoi(jobs) : 0;
    if (value < 1 || value > kMaxJobs)
      vcl::Raise(ESettingError("PAGESIFTER_JOBS must be a whole number from 1 to " + std::to_string(kMaxJobs) +
                               ", not: " + jobs));
    settings.jobs = value;
  }
  return settings;
}

}  // namespace app
