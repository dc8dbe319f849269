#pragma once
// The text of a whole page: the body's rendered text with the rendered text
// of every shadow root (open or closed) at its host's place and of every
// frame, nested ones too, at the frame's place. The protocol shows what the
// page's scripts cannot (closed roots, frames of other origins); each
// document's text is put together by a script in our own world of that
// document, innermost frames first. A frame in another process is reached
// through a session of its own, left again once the read is over.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Liveness.h"
#include "Result.h"
#include "TimeLimits.h"
#include "TimeSource.h"
#include "cdp/Connection.h"
#include "cdp/Session.h"

namespace engine::page {

class WholePageText {
 public:
  struct Text {
    std::string text;
    // A frame was left out: past the bounds on frames, depth or size, or no
    // answer within its time.
    bool leftOut = false;
  };
  // Nothing when the page has neither a shadow root nor a frame: its body's
  // text is already the whole text.
  using Done = std::function<void(Result<std::optional<Text>> text)>;

  WholePageText(cdp::Connection& connection, vcl::TimeSource& time, const TimeLimits& limits);
  WholePageText(const WholePageText&) = delete;
  WholePageText& operator=(const WholePageText&) = delete;

  using Deadline = vcl::TimeSource::Clock::time_point;
  // Reads the page shown in `top`, whose top frame is `frame`; `world` is
  // our world's context there (0: one is made); `markdown`: the text is
  // written as Markdown. `done` runs once, from the loop, by `deadline`,
  // unless Cancel comes first.
  void Read(cdp::Session& top, const std::string& frame, int world, bool markdown, Deadline deadline, Done done);
  // No read answers any more: the page is going.
  void Cancel();

 private:
  struct Job;
  using TextDone = std::function<void(Result<std::string> text)>;
  struct Document {
    cdp::Session* session;
    std::string frame;
    int world;
    const cdp::Json* tree;
    int depth;
    Deadline deadline;
  };
  void Compose(const std::shared_ptr<Job>& job, Document document, TextDone done);
  void ReadFrame(const std::shared_ptr<Job>& job, cdp::Session& parent, const struct FrameOwner& owner, int depth,
                 Deadline deadline, TextDone done);
  void Assemble(const std::shared_ptr<Job>& job, const Document& document, std::vector<int> nodes,
                std::vector<cdp::Json> texts, TextDone done);

  cdp::Connection& connection_;
  vcl::TimeSource& time_;
  const TimeLimits& limits_;
  vcl::Liveness liveness_;
};

}  // namespace engine::page
