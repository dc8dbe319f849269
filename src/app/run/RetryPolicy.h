#pragma once
// When an entry is tried again, and after how long: only for causes that
// pass (a refused, reset, closed or timed-out connection, a name lookup
// that failed for now, 429, 502, 503 and 504, the browser crashing); waits
// double from 1 s with jitter, never over a minute; a site's Retry-After
// is honoured up to the same minute.
#include <chrono>
#include <optional>
#include <string>

#include "SlotResult.h"

namespace app::run {

constexpr std::chrono::milliseconds kFirstWait{1000};
constexpr std::chrono::milliseconds kMostWait{60000};

// Whether another try may give what this one did not. A challenge page, a
// TLS error and any other 4xx are never tried again.
bool WorthRetrying(const SlotResult& result);

// The wait before retry `retry` (1 for the first): 1 s, 2 s, 4 s ... times
// a jitter factor from 0.75 to 1.25 (`unit` from 0 to 1 picks it), at most
// kMostWait.
std::chrono::milliseconds Backoff(int retry, double unit);

// A Retry-After header's wait (delay-seconds or an HTTP date, against
// `now`), at most kMostWait; nothing when it cannot be read.
std::optional<std::chrono::milliseconds> RetryAfterWait(const std::string& value,
                                                        std::chrono::system_clock::time_point now);

}  // namespace app::run
