#pragma once
// A sign of life on a terminal during a run: one status line on standard
// error, "[k/n] URL 12.4 s", with the entry whose result is awaited next,
// its URL cut to the terminal's width and the run's time so far. It is
// rewritten in place a few times a second from the event loop, erased
// before any other line goes to standard error, and erased for good when
// the run ends.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "RunProgress.h"
#include "Settings.h"
#include "Timer.h"

namespace app::output {

class ProgressLine : public RunProgress {
 public:
  static constexpr std::chrono::milliseconds kRefresh{200};

  // `write` puts bytes on the terminal; `columns` tells its width at the
  // moment of each drawing, so a resized window is followed.
  ProgressLine(std::function<void(const std::string& bytes)> write, std::function<size_t()> columns,
               vcl::TimeSource& time);

  void Awaiting(size_t entry, size_t count, const std::string& url) override;
  void Written(size_t entry) override;
  void End() override;

  // Another line for standard error (ended by its own line break): the
  // status line makes way for it and comes back at the next refresh.
  void WriteLine(const std::string& text);

 private:
  struct Entry {
    size_t index, count;
    std::string url;
  };
  std::string Text(size_t columns) const;
  void Draw();
  void Erase();

  std::function<void(const std::string&)> write_;
  std::function<size_t()> columns_;
  vcl::TimeSource& time_;
  const vcl::TimeSource::Clock::time_point start_;
  vcl::TTimer refresh_;
  std::optional<Entry> awaited_;
  std::string shown_;  // the status on the terminal now; empty when none is
  bool ended_ = false;
};

// Whether a run shows the line: standard error is a terminal and standard
// output is not (its text would mix with the line), the protocol trace
// (PAGESIFTER_DEBUG) is off, and the terminal can erase a line (TERM is
// not "dumb").
bool ProgressWanted(bool errorIsTerminal, bool outputIsTerminal, const cli::Settings& settings);

}  // namespace app::output
