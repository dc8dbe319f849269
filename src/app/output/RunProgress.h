#pragma once
// What a run tells of its entries as it goes, for a sign of life.
#include <cstddef>
#include <string>

namespace app::output {

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // Entry `entry` (from 0) of `count` is the one whose result is awaited
  // next: the first not yet written. A count of 0: not known ahead.
  virtual void Awaiting(size_t entry, size_t count, const std::string& url) = 0;
  // Its result has been written.
  virtual void Written(size_t entry) = 0;
  // The run is over, however it ended; comes before the error report.
  virtual void End() = 0;
};

}  // namespace app::output
