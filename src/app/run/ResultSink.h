#pragma once
// Where a run's results go, in the entries' order.
#include <string>

#include "SlotResult.h"

namespace app::run {

class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // The entry awaited next has begun: comes before its result, and before
  // its fetch where the fetch begins as the entry awaited next.
  virtual void Header(const std::string& url) = 0;
  virtual void Result(const std::string& url, const SlotResult& result) = 0;
};

}  // namespace app::run
