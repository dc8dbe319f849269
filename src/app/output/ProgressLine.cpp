#include "ProgressLine.h"

#include "TerminalColumns.h"

namespace app::output {
namespace {

constexpr const char* kEraseLine = "\x1b[K";

// Tenths of a second, written without the locale's decimal separator.
std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

ProgressLine::ProgressLine(std::function<void(const std::string&)> write, std::function<size_t()> columns,
                           vcl::TimeSource& time)
    : write_(std::move(write)), columns_(std::move(columns)), time_(time), start_(time.Now()),
      refresh_(nullptr, &time) {
  refresh_.SetInterval(kRefresh);
  refresh_.OnTimer = [this](vcl::TComponent*) { Draw(); };
}

void ProgressLine::Awaiting(size_t entry, size_t count, const std::string& url) {
  if (ended_) return;
  awaited_ = Entry{entry, count, url};
  refresh_.SetEnabled(true);
  Draw();
}

void ProgressLine::Written(size_t entry) {
  if (!awaited_ || awaited_->index != entry) return;
  awaited_.reset();
  refresh_.SetEnabled(false);
  Erase();
}

void ProgressLine::End() {
  ended_ = true;
  awaited_.reset();
  refresh_.SetEnabled(false);
  Erase();
}

void ProgressLine::WriteLine(const std::string& text) {
  Erase();
  write_(text);
}

// The line stays one column short of the width: a character in the last
// column leaves some terminals waiting to wrap, and the next CR would then
// go to the wrong row.
std::string ProgressLine::Text(size_t columns) const {
  const size_t room = columns - 1;
  // A count of 0 is not known ahead (URLs read as the run goes).
  const std::string entry = "[" + std::to_string(awaited_->index + 1) +
                            (awaited_->count ? "/" + std::to_string(awaited_->count) : std::string()) + "] ";
  const std::string time = " " + Seconds(time_.Now() - start_);
  if (entry.size() + time.size() >= room) return FitToColumns(entry + time.substr(1), room);
  return entry + FitToColumns(awaited_->url, room - entry.size() - time.size()) + time;
}

void ProgressLine::Draw() {
  const size_t columns = columns_();
  if (!awaited_ || columns < 2) return;
  std::string text = Text(columns);
  if (text == shown_) return;
  write_("\r" + text + kEraseLine);
  shown_ = std::move(text);
}

void ProgressLine::Erase() {
  if (shown_.empty()) return;
  write_(std::string("\r") + kEraseLine);
  shown_.clear();
}

bool ProgressWanted(bool errorIsTerminal, bool outputIsTerminal, const cli::Settings& settings) {
  return errorIsTerminal && !outputIsTerminal && !settings.engine.trace && !settings.dumbTerminal;
}

}  // namespace app::output
