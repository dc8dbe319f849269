#pragma once
// The run's settings, read from the environment in one place, before
// anything is fetched.
#include <functional>
#include <string>

#include "Exception.h"

namespace app {

// A setting holds a value the program does not know.
class ESettingError : public vcl::Exception {
 public:
  using Exception::Exception;
  const char* TypeName() const override { return "ESettingError"; }
};

enum class OutputFormat {
  Text,       // headers, the texts and a closing empty line, for people
  JsonLines,  // one JSON object per entry, for programs
};

struct Settings {
  OutputFormat format = OutputFormat::Text;
  int jobs = 1;  // entries fetched at once, each in a page of its own
};

constexpr int kMaxJobs = 64;

// The value of an environment variable; unset reads as empty.
using GetEnv = std::function<std::string(const std::string& name)>;

// PAGESIFTER_FORMAT: "text", unset or empty for Text, "jsonl" for
// JsonLines. PAGESIFTER_JOBS: a whole number from 1 to 64, 1 when unset or
// empty. Raises ESettingError for any other value.
Settings ReadSettings(const GetEnv& getenv);

}  // namespace app
