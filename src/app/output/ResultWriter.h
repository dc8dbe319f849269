#pragma once
// The run's output as its form asks, one kind of writer per form: what all
// of them do (the failure of an entry on standard error, the status line
// told of each entry awaited and written) is done here, what each writes
// by the writer.
#include <functional>
#include <string>
#include <vector>

#include "OutputStream.h"
#include "ResultSink.h"
#include "RunProgress.h"

namespace app::output {

class ResultWriter : public run::ResultSink {
 public:
  // `writeError` takes a line for standard error; `progress`, where not
  // null, is told of each entry awaited and written; `urls` are the
  // entries where known ahead, null when they are read as the run goes.
  ResultWriter(OutputStream& out, std::function<void(const std::string&)> writeError, RunProgress* progress,
               const std::vector<std::string>* urls);

  // The first entry is awaited from here on, the engine's start included.
  void Begin() { Awaiting(0); }
  void Header(const std::string& url) final;
  void Result(const std::string& url, const run::SlotResult& result) final;
  // Every result is written.
  virtual void End() {}
  // Whether some entry's page could not be loaded.
  bool SomeFailed() const { return someFailed_; }

 protected:
  virtual void WriteHeader(const std::string& url) { (void)url; }
  virtual void WriteResult(const std::string& url, const run::SlotResult& result) = 0;
  OutputStream& out_;

 private:
  void Awaiting(size_t entry);

  std::function<void(const std::string&)> writeError_;
  RunProgress* progress_;
  const std::vector<std::string>* urls_;
  size_t written_ = 0;
  bool someFailed_ = false;
};

}  // namespace app::output
