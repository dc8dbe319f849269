#include "Politeness.h"

#include <algorithm>
#include <random>
#include <utility>

#include "RetryPolicy.h"
#include "UrlParts.h"

namespace app::run {

Politeness::Politeness(PolitenessSettings settings) : settings_(std::move(settings)) {
  if (!settings_.jitter)
    settings_.jitter = [random = std::mt19937(std::random_device()())]() mutable {
      return std::uniform_real_distribution<double>(0, 1)(random);
    };
}

std::string Politeness::Address(const std::string& url) const {
  return settings_.address ? settings_.address(url) : url;
}

void Politeness::Describe(WindowEntry& entry) const {
  if (!Active()) return;
  const std::string address = Address(entry.url);
  entry.host = engine::HostOf(address);
  if (settings_.robots) entry.origin = RobotsUrlFor(address).value_or("");
}

bool Politeness::MayGo(const WindowEntry& entry, Clock::time_point now) const {
  if (entry.notBefore > now) return false;
  if (entry.host.empty()) return true;
  if (auto hold = holds_.find(entry.host); hold != holds_.end() && hold->second > now) return false;
  if (!settings_.perHost) return true;
  auto running = running_.find(entry.host);
  return running == running_.end() || running->second < settings_.perHost;
}

void Politeness::Enter(const std::string& host) {
  if (!host.empty()) ++running_[host];
}

// Hosts with no entry under way are forgotten.
void Politeness::Leave(const std::string& host) {
  if (host.empty()) return;
  auto running = running_.find(host);
  if (running != running_.end() && --running->second == 0) running_.erase(running);
}

Politeness::Clock::time_point Politeness::EarliestStart(const WindowEntry& entry) const {
  Clock::time_point at = entry.notBefore;
  if (auto hold = holds_.find(entry.host); hold != holds_.end()) at = std::max(at, hold->second);
  return at;
}

Politeness::RobotsVerdict Politeness::Robots(const WindowEntry& entry) {
  using Kind = RobotsVerdict::Kind;
  if (entry.origin.empty()) return {};
  const RobotsState& robots = robots_[entry.origin];
  if (robots.fetching) return {Kind::Pending, ""};
  if (robots.failure) return {Kind::Refused, *robots.failure};
  if (!robots.rules) return {Kind::Fetch, ""};
  if (!robots.rules->Allows(PathAndQueryOf(Address(entry.url)))) return {Kind::Refused, kDisallowedByRobots};
  return {};
}

void Politeness::RobotsFetching(const std::string& origin) { robots_[origin].fetching = true; }

// Only the server's word counts: its status, or that it could not be
// reached (which keeps every entry of its origin out). A failure of our own
// browser says nothing of the site: the fetch is tried again as an entry
// would be, and then the origin's entries fail with it.
void Politeness::RobotsFetched(const std::string& origin, const engine::ResourceFetch& fetched) {
  RobotsState& robots = robots_[origin];
  robots.fetching = false;
  using Kind = engine::NavigationFailure::Kind;
  if (!fetched.failure)
    robots.rules = RulesFromFetch(fetched.status.value_or(0), fetched.body);
  else if (fetched.failure->kind != Kind::NotLoaded)
    robots.rules = RobotsRules::AllowAll();
  else if (++robots.failedTries > settings_.retries)
    robots.failure = "robots.txt could not be fetched: " + fetched.failure->reason;
}

std::optional<Politeness::Clock::duration> Politeness::RetryWait(const WindowEntry& entry, const SlotResult& result,
                                                                 Clock::time_point now) {
  if (entry.tries > settings_.retries || !WorthRetrying(result)) return std::nullopt;
  Clock::duration wait = Backoff(entry.tries, settings_.jitter());
  // The site says how long it wants left alone: the whole host waits.
  if (auto asked = RetryAfterWait(result.details.facts.retryAfter, std::chrono::system_clock::now())) {
    wait = std::max<Clock::duration>(wait, *asked);
    holds_[entry.host] = std::max(holds_[entry.host], now + *asked);
  }
  return wait;
}

}  // namespace app::run
