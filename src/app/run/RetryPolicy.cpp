/*
 * Decides whether a finished try deserves another and how long to wait first. WorthRetrying judges
 * by the failure text when there is one, else by the HTTP status. Backoff computes the wait from
 * the retry's number, while RetryAfterWait turns the site's own header into one. None of them
 * keeps state between calls, and both waits are capped at kMostWait.
 */
#include "RetryPolicy.h"

#include <time.h>

#include <algorithm>
#include <array>

namespace app::run {
namespace {

// The engine's words for a connection that may well work a moment later.
constexpr std::array<const char*, 10> kTransientErrors = {
    "net::ERR_CONNECTION_REFUSED",   "net::ERR_CONNECTION_RESET",      "net::ERR_CONNECTION_CLOSED",
    "net::ERR_CONNECTION_ABORTED",   "net::ERR_CONNECTION_TIMED_OUT",  "net::ERR_TIMED_OUT",
    "net::ERR_EMPTY_RESPONSE",       "net::ERR_NAME_RESOLUTION_FAILED", "net::ERR_NETWORK_CHANGED",
    "net::ERR_CONNECTION_FAILED"};

// A browser or renderer that went away mid-entry.
constexpr std::array<const char*, 2> kCrashes = {"the browser exited", "the page's renderer crashed"};

bool Mentions(const std::string& text, const char* what) {
  const std::string word(what);
  // A rejected hit does not end the search: the same word may stand whole further on.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    // "net::ERR_TIMED_OUT" must not match inside a longer name.
    const size_t end = at + word.size();
    if (end == text.size() || !((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) return true;
  }
  return false;
}

}  // namespace

bool WorthRetrying(const SlotResult& result) {
  if (result.error) return false;  // the run ends anyway
  if (result.failure) {
    const std::string& why = *result.failure;
    return std::any_of(kTransientErrors.begin(), kTransientErrors.end(), [&](const char* e) { return Mentions(why, e); }) ||
           std::any_of(kCrashes.begin(), kCrashes.end(), [&](const char* c) { return why.find(c) != std::string::npos; });
  }
  const auto& facts = result.details.facts;
  // Comes before the status test, so a challenge page is final even when it arrives with 429 or
  // 503.
  if (facts.challenge || !facts.status) return false;
  const int status = *facts.status;
  return status == 429 || status == 502 || status == 503 || status == 504;
}

// Retry 3 with unit 0.5 has 2 doublings, base 4000 ms and factor 1.0: 4000 ms. Retry 7 with unit 1
// gives 64000 x 1.25 = 80000, cut to 60000.
std::chrono::milliseconds Backoff(int retry, double unit) {
  const int doublings = std::clamp(retry - 1, 0, 16);
  const double base = static_cast<double>(kFirstWait.count()) * static_cast<double>(1 << doublings);
  const double jittered = base * (0.75 + 0.5 * std::clamp(unit, 0.0, 1.0));
  return std::min(kMostWait, std::chrono::milliseconds(static_cast<long long>(jittered)));
}

std::optional<std::chrono::milliseconds> RetryAfterWait(const std::string& value,
                                                        std::chrono::system_clock::time_point now) {
  const size_t first = value.find_first_not_of(" \t"), last = value.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string text = value.substr(first, last - first + 1);
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    // Length is tested before std::stoll, which throws on a number too long for it.
    if (text.size() > 6) return kMostWait;
    return std::min(kMostWait, std::chrono::milliseconds(std::stoll(text) * 1000));
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  struct tm when {};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when);
  if (!end || *end) return std::nullopt;
  const auto at = std::chrono::system_clock::from_time_t(timegm(&when));
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(at - now);
  // A date already past gives a wait of zero, not nullopt, which is kept for values that cannot be
  // read.
  return std::clamp(wait, std::chrono::milliseconds(0), kMostWait);
}

}  // namespace app::run
