#pragma once
// The entries of a list, as the command line gives them.
#include <string>
#include <vector>

#include "EntrySource.h"

namespace app::run {

class EntryList : public EntrySource {
 public:
  explicit EntryList(const std::vector<std::string>& urls) : urls_(urls) {}
  std::optional<std::string> Next() override {
    return next_ < urls_.size() ? std::optional<std::string>(urls_[next_++]) : std::nullopt;
  }

 private:
  const std::vector<std::string>& urls_;
  size_t next_ = 0;
};

}  // namespace app::run
