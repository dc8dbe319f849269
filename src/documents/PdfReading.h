#pragma once
// One PDF read out of our process: its bytes go into a private folder,
// the reader (pagesifter-pdf, beside the program) parses them there as a
// bounded child, and the folder goes with this object, whatever happened.
#include <chrono>
#include <functional>
#include <string>

#include "BoundedChild.h"
#include "PdfText.h"
#include "TimeSource.h"

namespace documents {

// The reader program: beside the running program (the build tree), or in
// ../libexec/pageSifter/ from it (an installed one). Empty when neither is there.
std::string FindPdfReader();

class PdfReading {
 public:
  using Done = std::function<void(PdfRead read)>;
  // `reader`: the reader program; `tmpdir`: where the private folder is made.
  PdfReading(vcl::TimeSource& time, std::string reader, std::string tmpdir);
  // A reader still running is killed; the folder is removed; `done` never runs.
  ~PdfReading();
  PdfReading(const PdfReading&) = delete;
  PdfReading& operator=(const PdfReading&) = delete;

  // Reads `bytes` within `time`, with the lines that make headings where
  // `headings` asks for them. `done` runs once: from the loop, or within
  // the call when the reader cannot be started at all.
  void Start(const std::string& bytes, std::chrono::milliseconds time, bool headings, Done done);

 private:
  void Ended(ChildEnd end);
  void RemoveFolder();

  vcl::TimeSource& time_;
  std::string reader_, tmpdir_, folder_;
  BoundedChild child_;
  Done done_;
};

}  // namespace documents
