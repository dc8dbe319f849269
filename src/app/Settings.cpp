/*
 * Fills a Settings value from environment variables. A table pairs each variable's name with a
 * small reader; ReadSettings walks it once and hands each non-empty value to its reader, which
 * parses it and writes the matching field. A value that a reader cannot accept leaves as an
 * ESettingError, so the caller never sees a half-filled Settings.
 */
#include "Settings.h"

#include <initializer_list>
#include <vector>

namespace app {
namespace {

// Choice and WholeNumber rely on this not returning, as they have no valid result left to give.
// The message repeats the value, so one that may hold credentials must not come through here.
[[noreturn]] void Refuse(const std::string& name, const std::string& what, const std::string& value) {
  vcl::Raise(ESettingError(name + " must be " + what + ", not: " + value));
}

// One of a few words, exactly as written.
template <typename T>
T Choice(const std::string& name, const std::string& value, std::initializer_list<std::pair<const char*, T>> words) {
  // Gathers the words passed over, so a value that matches none is refused with the full list,
  // here "text or jsonl" for PAGESIFTER_FORMAT.
  std::string listed;
  for (const auto& [word, meaning] : words) {
    if (value == word) return meaning;
    listed += listed.empty() ? word : std::string(" or ") + word;
  }
  Refuse(name, listed, value);
}

// A whole number in decimal digits, from `least` to `most`.
int WholeNumber(const std::string& name, const std::string& value, int least, int most) {
  // At most nine digits reach std::stol, so it cannot overflow. Anything else, a sign or a blank
  // included, becomes -1 and falls below `least`. An empty value would pass the digit test and
  // make std::stol throw, so ReadSettings has to keep it out.
  const bool digits = value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
  const long number = digits ? std::stol(value) : -1;
  if (number < least || number > most)
    Refuse(name, "a whole number from " + std::to_string(least) + " to " + std::to_string(most), value);
  return static_cast<int>(number);
}

// On unless empty or "0".
bool Switch(const std::string& value) { return value != "0"; }

struct Setting {
  const char* name;
  void (*read)(const std::string& value, Settings& settings);  // called only for a value that is not empty
};

const Setting kSettings[] = {
    {"PAGESIFTER_FORMAT",
     [](const std::string& v, Settings& s) {
       s.format = Choice<OutputFormat>("PAGESIFTER_FORMAT", v,
                                       {{"text", OutputFormat::Text}, {"jsonl", OutputFormat::JsonLines}});
     }},
    {"PAGESIFTER_JOBS", [](const std::string& v, Settings& s) { s.jobs = WholeNumber("PAGESIFTER_JOBS", v, 1, kMaxJobs); }},
    {"PAGESIFTER_BROWSER",
     [](const std::string& v, Settings& s) {
       // The message never repeats the value: an address may carry credentials.
       if (std::string why = engine::ReadBrowserSetting(v, s.engine); !why.empty()) vcl::Raise(ESettingError(why));
     }},
    {"PAGESIFTER_DEBUG", [](const std::string& v, Settings& s) { s.engine.trace = Switch(v); }},
    {"PAGESIFTER_WAIT",
     [](const std::string& v, Settings& s) {
       using Wait = engine::EngineSettings::Wait;
       s.engine.wait = Choice<Wait>("PAGESIFTER_WAIT", v, {{"load", Wait::Load}, {"settle", Wait::Settle}});
     }},
    {"PAGESIFTER_RECYCLE",
     [](const std::string& v, Settings& s) { s.recycleAfter = WholeNumber("PAGESIFTER_RECYCLE", v, 1, 1000000); }},
    {"PAGESIFTER_RECYCLE_MEMORY",
     [](const std::string& v, Settings& s) {
       s.recycleOverMiB = WholeNumber("PAGESIFTER_RECYCLE_MEMORY", v, 1, 1000000);
     }},
    {"TMPDIR", [](const std::string& v, Settings& s) { s.engine.tmpdir = v; }},
    {"TERM", [](const std::string& v, Settings& s) { s.dumbTerminal = v == "dumb"; }},
};

}  // namespace

Settings ReadSettings(const GetEnv& getenv) {
  Settings settings;
  if (!getenv) return settings;
  // The first reader to raise ends the loop, so of several bad values only the earliest in the
  // table is reported.
  for (const Setting& setting : kSettings)
    if (std::string value = getenv(setting.name); !value.empty()) setting.read(value, settings);
  return settings;
}

}  // namespace app
