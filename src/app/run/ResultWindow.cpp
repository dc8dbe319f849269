/*
 * Puts results that finish in any order back into the entries' order. Started, WaitsAgain and
 * Finish change an entry's state and keep the counters RoomToTake reads. WriteReady then passes
 * finished entries from the front of the window to the sink.
 */
#include "ResultWindow.h"

#include <exception>
#include <utility>

namespace app::run {

void ResultWindow::Add(WindowEntry entry) {
  window_.push_back(std::move(entry));
  ++waiting_;
}

void ResultWindow::Started(size_t index) {
  WindowEntry& entry = (*this)[index];
  entry.state = WindowEntry::State::Running;
  --waiting_;
  if (index == written_) HeaderOnce();
}

void ResultWindow::WaitsAgain(size_t index) {
  (*this)[index].state = WindowEntry::State::Waiting;
  ++waiting_;
}

void ResultWindow::Finish(size_t index, SlotResult result) {
  WindowEntry& entry = (*this)[index];
  // An entry finished without being started is still counted in waiting_; Started has already
  // taken off a running one.
  if (entry.state == WindowEntry::State::Waiting) --waiting_;
  entry.state = WindowEntry::State::Done;
  ++held_;
  heldBytes_ += result.text.size() + result.details.utf8Text.size();
  entry.result = std::move(result);
}

void ResultWindow::WriteReady() {
  while (!window_.empty() && window_.front().result) {
    HeaderOnce();
    WindowEntry entry = std::move(window_.front());
    window_.pop_front();
    --held_;
    heldBytes_ -= entry.result->text.size() + entry.result->details.utf8Text.size();
    if (entry.result->error) std::rethrow_exception(entry.result->error);
    ++written_;
    sink_.Result(entry.url, *entry.result);
  }
  // The entry awaited next is under way already: its header goes out now.
  if (!window_.empty() && window_.front().state == WindowEntry::State::Running) HeaderOnce();
}

// The header of the entry awaited next, once.
void ResultWindow::HeaderOnce() {
  // With 3 written, headed_ becomes 4 once the front's header is out, so a retry's second Started
  // sends none.
  if (headed_ > written_) return;
  headed_ = written_ + 1;
  sink_.Header(window_.front().url);
}

}  // namespace app::run
