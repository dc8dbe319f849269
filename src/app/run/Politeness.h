#pragma once
// How a run treats the sites it visits: at most so many entries of one host
// at once, a host left alone while its Retry-After holds, robots.txt
// obeyed, and entries that failed for a cause that passes tried again after
// a wait. Nothing of it applies by default.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ResultWindow.h"
#include "RobotsTxt.h"
#include "WebBrowser.h"

namespace app::run {

struct PolitenessSettings {
  size_t perHost = 0;   // at most this many entries of one host under way at once; 0: no bound
  int retries = 0;      // further tries of an entry that failed for a cause that passes (RetryPolicy)
  // robots.txt obeyed: fetched once per origin, through a slot; a fetch
  // the browser failed is tried again as often as an entry would be.
  bool robots = false;
  // The address the engine loads for an entry: its host and origin come
  // from it. Unset: the entry as it is.
  std::function<std::string(const std::string& entry)> address;
  // A number from 0 to 1 for a wait's jitter; unset: a random one.
  std::function<double()> jitter;
};

// An entry robots.txt keeps out fails with this.
constexpr const char* kDisallowedByRobots = "disallowed by robots.txt";

class Politeness {
 public:
  using Clock = vcl::TimeSource::Clock;

  explicit Politeness(PolitenessSettings settings);

  // Whether anything of it applies.
  bool Active() const { return settings_.perHost || settings_.retries || settings_.robots; }
  // The address the engine loads for `url`.
  std::string Address(const std::string& url) const;
  // Fills in the entry's host and robots.txt address, as far as they are needed.
  void Describe(WindowEntry& entry) const;

  // Whether the entry's host and its own wait let it go now.
  bool MayGo(const WindowEntry& entry, Clock::time_point now) const;
  // An entry of `host` is under way; it no longer is.
  void Enter(const std::string& host);
  void Leave(const std::string& host);
  // When the entry may go at the earliest, its host's hold included.
  Clock::time_point EarliestStart(const WindowEntry& entry) const;

  // What robots.txt says of an entry now.
  struct RobotsVerdict {
    enum class Kind { Allowed, Fetch, Pending, Refused } kind = Kind::Allowed;
    std::string failure;  // for Refused: why the entry fails
  };
  RobotsVerdict Robots(const WindowEntry& entry);
  // robots.txt of `origin` is being fetched; its answer, which judges it.
  void RobotsFetching(const std::string& origin);
  void RobotsFetched(const std::string& origin, const engine::ResourceFetch& fetched);

  // How long the entry waits before it is tried again, where it is worth
  // another try; a Retry-After the site sent holds its whole host as long.
  std::optional<Clock::duration> RetryWait(const WindowEntry& entry, const SlotResult& result, Clock::time_point now);

 private:
  // What is known of an origin's robots.txt.
  struct RobotsState {
    bool fetching = false;
    int failedTries = 0;  // fetches our browser failed, the server unheard
    std::optional<RobotsRules> rules;
    std::optional<std::string> failure;  // the browser failed every try: the entries fail with it
  };

  PolitenessSettings settings_;
  std::map<std::string, size_t> running_;           // entries under way per host
  std::map<std::string, Clock::time_point> holds_;  // a host left alone until then (Retry-After)
  std::map<std::string, RobotsState> robots_;       // per robots.txt address
};

}  // namespace app::run
