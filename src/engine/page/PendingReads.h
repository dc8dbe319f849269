#pragma once
// Reads of the body's text on their way to the host. Each answers exactly
// once, from the loop, with the text as UTF-16 or with nothing, unless they
// are forgotten first; when the document they read goes, all answer
// nothing at once.
#include <map>
#include <optional>
#include <string>

#include "Liveness.h"
#include "WebBrowser.h"

namespace engine::page {

class PendingReads {
 public:
  // Holds `done` until its read answers; returns the read's number.
  int Add(WebBrowser::ReadCallback done);
  // Whether read `read` still waits for its answer.
  bool Waiting(int read) const { return reads_.count(read) > 0; }
  // Answers read `read` with `utf8` (nothing: no text), converted from the
  // loop once the reply's message is free.
  void Answer(int read, std::optional<std::string> utf8);
  // Every read waiting answers nothing.
  void FailAll();
  // No read answers any more.
  void Forget();

 private:
  int next_ = 0;
  std::map<int, WebBrowser::ReadCallback> reads_;
  vcl::Liveness liveness_;
};

}  // namespace engine::page
