#pragma once
// The program block: arguments in, help or one result per entry out.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OutputStream.h"
#include "Settings.h"

namespace app {

// What the latest fetch gave beside its text, for the entry's record.
struct PageDetails {
  std::string utf8Text;  // the text stored last, as the engine gave it, in UTF-8
  std::string finalUrl;  // the address of the document read; empty when not known
  std::chrono::milliseconds elapsed{0};  // from the fetch's start to its result
};

// What the driver needs of the page fetcher.
class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  virtual std::string GetPageText(const std::string& url) = 0;
  // Why the latest fetch produced no page of its own, if it did not.
  virtual std::optional<std::string> LastFailure() const = 0;
  // Only asked of a fetcher made for JsonLines.
  virtual PageDetails LastDetails() const = 0;
  // Gets the engine ready before the first entry where it has to wait for
  // its browser (a pool's session); raises when none can be had.
  virtual void Prepare() {}
};

class PageSlots;

// What a run tells of its entries as it goes, for a sign of life.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Entry `entry` (from 0) of `count` is the one whose result is awaited
  // next: the first not yet written.
  virtual void Awaiting(size_t entry, size_t count, const std::string& url) = 0;
  // Its result has been written.
  virtual void Written(size_t entry) = 0;
  // The run is over, however it ended; comes before the error report.
  virtual void End() = 0;
};

struct DriverEnvironment {
  OutputStream& out;
  std::function<void(const std::string&)> writeError;  // standard error
  std::function<std::unique_ptr<PageFetcher>(const Settings&)> makeFetcher;
  GetEnv getenv;  // where the settings come from; none: every variable unset
  // Several pages at once, for a run with more than one job; owned by the caller.
  std::function<PageSlots*(const Settings&)> makeSlots;
  // Why the engine's own setting cannot be used, or empty; none: it can.
  std::function<std::string()> checkEngine;
  // Told of each entry awaited and written; none: nobody is.
  RunProgress* progress = nullptr;
};

// Exit codes: 0 a normal run; 1 an error ended it (the report is written);
// 2 the run completed but some entry's page could not be loaded; 128+n a
// signal ended it.
int RunDriver(int argc, const char* const* argv, DriverEnvironment& env);

}  // namespace app
