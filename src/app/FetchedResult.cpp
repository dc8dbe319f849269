#include "FetchedResult.h"

namespace app {

run::SlotResult ToSlotResult(fetch::FetchResult fetched, bool refusedFailsAlone) {
  run::SlotResult result;
  result.text = std::move(fetched.text);
  if (fetched.failure) {
    const bool refused = fetched.failure->kind == engine::NavigationFailure::Kind::Refused;
    if (refused && refusedFailsAlone)
      result.failure = "invalid URL (" + fetched.failure->reason + ")";
    else
      result.error = fetch::RunEndingError(*fetched.failure);
    if (!result.error && !result.failure) result.failure = fetched.failure->reason;
  }
  result.details = {std::move(fetched.utf8Text), std::move(fetched.finalUrl), fetched.elapsed,
                    std::move(fetched.facts), fetched.timedOut};
  return result;
}

}  // namespace app
