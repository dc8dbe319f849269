#pragma once
// The entries from the first one not yet written on, in order: results
// finished ahead of the next one to be written are held here, at most
// kHeldPerSlot x (slots) of them and kMaxHeldBytes of text (a single result
// larger than that is still held, alone), and each goes out as soon as it
// and every entry before it are done.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "ResultSink.h"
#include "SlotResult.h"
#include "TimeSource.h"

namespace app::run {

constexpr size_t kHeldPerSlot = 8;
constexpr size_t kMaxHeldBytes = 64u << 20;

struct WindowEntry {
  using Clock = vcl::TimeSource::Clock;
  std::string url;
  std::string host;    // its host, where politeness needs it
  std::string origin;  // its robots.txt address, where robots.txt is obeyed
  enum class State { Waiting, Running, Done } state = State::Waiting;
  int tries = 0;
  Clock::time_point notBefore{};  // a retry waits until then
  Clock::time_point firstBegun{};
  std::optional<SlotResult> result;  // in, not yet written
};

// Entries are named by their index in the run (0 the first entry), which
// holds while they are in the window.
class ResultWindow {
 public:
  ResultWindow(size_t slots, ResultSink& sink) : sink_(sink), maxHeld_(kHeldPerSlot * slots) {}

  // Whether another entry may be taken in: there is room to hold what comes of it.
  bool RoomToTake() const { return held_ < maxHeld_ && heldBytes_ < kMaxHeldBytes && waiting_ < maxHeld_; }
  void Add(WindowEntry entry);

  bool Empty() const { return window_.empty(); }
  size_t Size() const { return window_.size(); }
  size_t Written() const { return written_; }
  size_t Waiting() const { return waiting_; }
  // Entry `index` of the run, which is in the window.
  WindowEntry& operator[](size_t index) { return window_[index - written_]; }
  std::deque<WindowEntry>::const_iterator begin() const { return window_.begin(); }
  std::deque<WindowEntry>::const_iterator end() const { return window_.end(); }

  // Entry `index` is under way; its header goes out now if it is the one awaited next.
  void Started(size_t index);
  // Entry `index` waits again (a retry).
  void WaitsAgain(size_t index);
  // Entry `index`'s result is in: it is held until its turn.
  void Finish(size_t index, SlotResult result);
  // Writes every result whose turn has come; an entry's run-ending error is
  // raised here, after the entries before it are written.
  void WriteReady();

 private:
  void HeaderOnce();

  ResultSink& sink_;
  std::deque<WindowEntry> window_;
  const size_t maxHeld_;
  size_t held_ = 0;       // results in, not yet written
  size_t heldBytes_ = 0;  // their text
  size_t waiting_ = 0;    // entries not under way and not done
  size_t written_ = 0;    // entries written so far
  size_t headed_ = 0;     // entries whose header is written
};

}  // namespace app::run
