/*
 * Filters another source through a predicate, with one entry of lookahead that Waiting() stores
 * and Next() hands out first.
 */
#include "SkippingEntries.h"

#include <utility>

namespace app::run {

std::optional<std::string> SkippingEntries::Next() {
  if (next_) return std::exchange(next_, std::nullopt);
  std::optional<std::string> url;
  do url = entries_.Next();
  while (url && skipped_(*url));
  return url;
}

bool SkippingEntries::Waiting(std::function<void()> ready) {
  while (!next_) {
    // `ready` is copied, not moved, as a skipped entry brings the loop back here to pass it again.
    if (entries_.Waiting(ready)) return true;
    std::optional<std::string> url = entries_.Next();
    if (!url) return false;  // the end: Next() says so
    if (!skipped_(*url)) next_ = std::move(url);
  }
  return false;
}

}  // namespace app::run
