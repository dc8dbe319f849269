#pragma once
// The output for people: each entry's text after a "RESULTS FOR:" header
// where more than one entry may come, and a closing empty line.
#include "ResultWriter.h"

namespace app::output {

class TextWriter : public ResultWriter {
 public:
  TextWriter(OutputStream& out, std::function<void(const std::string&)> writeError, RunProgress* progress,
             const std::vector<std::string>* urls, bool headers)
      : ResultWriter(out, std::move(writeError), progress, urls), headers_(headers) {}
  void End() override { out_.Write("\r\n"); }

 protected:
  void WriteHeader(const std::string& url) override {
    if (headers_) out_.Write("RESULTS FOR: " + url + "\r\n");
  }
  void WriteResult(const std::string&, const run::SlotResult& result) override { out_.Write(result.text, "\r\n"); }

 private:
  bool headers_;
};

}  // namespace app::output
