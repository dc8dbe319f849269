#pragma once
// The output for programs: one JSON record a line per entry, each written
// whole (EntryRecord).
#include "EntryRecord.h"
#include "ResultWriter.h"

namespace app::output {

class JsonLinesWriter : public ResultWriter {
 public:
  JsonLinesWriter(OutputStream& out, std::function<void(const std::string&)> writeError, RunProgress* progress,
                  const std::vector<std::string>* urls, RecordSettings settings)
      : ResultWriter(out, std::move(writeError), progress, urls), settings_(settings) {}

 protected:
  void WriteResult(const std::string& url, const run::SlotResult& result) override {
    out_.WriteWhole(EntryRecord(url, result, settings_));
  }

 private:
  RecordSettings settings_;
};

}  // namespace app::output
