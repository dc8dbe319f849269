#include "EntryOutcome.h"

namespace app::output {

Outcome Classify(const run::SlotResult& result, bool settle) {
  if (result.failure) return Outcome::Failed;
  const engine::DocumentFacts& facts = result.details.facts;
  if (facts.challenge) return Outcome::Challenge;
  if (facts.status && *facts.status >= 400) return Outcome::HttpError;
  // Read at the time-out before its document completed, before a settling
  // page was quiet (or had stopped growing), or without a frame's text.
  if ((result.details.timedOut && !facts.loaded) || (settle && !facts.settled.value_or(false)) || facts.leftOut)
    return Outcome::Partial;
  if (result.text.empty()) return Outcome::Empty;
  return Outcome::Ok;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Failed: return "failed";
    case Outcome::Challenge: return "challenge";
    case Outcome::HttpError: return "http_error";
    case Outcome::Partial: return "partial";
    case Outcome::Empty: return "empty";
    case Outcome::Ok: return "ok";
  }
  return "ok";
}

std::string WaitEnded(const run::SlotResult& result, bool settle) {
  if (result.details.timedOut) return "time-out";
  if (result.failure) return "";
  return settle ? "quiet" : "load";
}

}  // namespace app::output
