#pragma once
// Leaves out the entries an earlier run has read well.
#include <functional>
#include <optional>
#include <string>

#include "EntrySource.h"

namespace app::run {

class SkippingEntries : public EntrySource {
 public:
  // `skipped` says whether an entry is left out.
  SkippingEntries(EntrySource& entries, std::function<bool(const std::string& url)> skipped)
      : entries_(entries), skipped_(std::move(skipped)) {}
  std::optional<std::string> Next() override;
  // Passes over skipped entries as far as the input goes without waiting.
  bool Waiting(std::function<void()> ready) override;

 private:
  EntrySource& entries_;
  std::function<bool(const std::string& url)> skipped_;
  std::optional<std::string> next_;  // taken from the input, not skipped, not yet handed out
};

}  // namespace app::run
