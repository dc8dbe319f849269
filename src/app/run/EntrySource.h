#pragma once
// Where the entries of a run come from, one at a time, as the run goes.
#include <functional>
#include <optional>
#include <string>

namespace app::run {

class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next entry, or nothing when there are no more.
  virtual std::optional<std::string> Next() = 0;
  // Whether Next() would wait for its input now; if so, `ready` runs once,
  // from the loop, when it may not. A list never waits.
  virtual bool Waiting(std::function<void()> ready) {
    (void)ready;
    return false;
  }
};

}  // namespace app::run
