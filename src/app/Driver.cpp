#include "Driver.h"

#include "Application.h"
#include "CommandLine.h"
#include "EntryRecord.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "HelpText.h"

namespace app {
namespace {

// The run's output as its form asks: headers, texts and a closing empty
// line for people, or one record per entry for programs.
class ResultWriter : public ResultSink {
 public:
  ResultWriter(DriverEnvironment& env, RunProgress* progress, const std::vector<std::string>& urls,
               const Settings& settings, bool headers)
      : env_(env), progress_(progress), urls_(urls), records_(settings.format == OutputFormat::JsonLines),
        headers_(headers), settle_(settings.engine.wait == engine::EngineSettings::Wait::Settle) {}

  // The first entry is awaited from here on, the engine's start included.
  void Begin() { Awaiting(0); }

  void Header(const std::string& url) override {
    if (headers_) env_.out.Write("RESULTS FOR: " + url + "\r\n");
  }
  void Result(const std::string& url, const SlotResult& result) override {
    if (result.failure) {
      someFailed_ = true;
      env_.writeError("pageSifter: cannot load " + url + ": " + *result.failure + "\r\n");
    }
    if (records_)
      env_.out.WriteWhole(EntryRecord(url, result, settle_));
    else
      env_.out.Write(result.text, "\r\n");
    if (progress_) progress_->Written(written_);
    Awaiting(++written_);
  }
  void End() {
    if (!records_) env_.out.Write("\r\n");
  }
  bool SomeFailed() const { return someFailed_; }

 private:
  void Awaiting(size_t entry) {
    if (progress_ && entry < urls_.size()) progress_->Awaiting(entry, urls_.size(), urls_[entry]);
  }

  DriverEnvironment& env_;
  RunProgress* progress_;
  const std::vector<std::string>& urls_;
  size_t written_ = 0;
  bool records_;
  bool headers_;
  bool settle_;
  bool someFailed_ = false;
};

int Run(int argc, const char* const* argv, DriverEnvironment& env, RunProgress*& progress) {
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.HelpWanted) {
    env.out.Write(HelpText());
    return 0;
  }
  const Settings settings = ReadSettings(env.getenv);
  if (env.makeProgress) progress = env.makeProgress(settings);
  const bool records = settings.format == OutputFormat::JsonLines;
  ResultWriter writer(env, progress, line.UrlEntries, settings, !records && line.UrlEntries.size() >= 2);
  writer.Begin();
  EntryList entries(line.UrlEntries);
  RunEntries(entries, *env.makeSlots(settings, line.UrlEntries.size()), writer,
             {settings.recycleAfter, settings.recycleOverMiB << 20});
  writer.End();
  // A signal that came while the loop was idle still ends the run as one.
  vcl::Application().ProcessMessages();
  return writer.SomeFailed() ? 2 : 0;
}

}  // namespace

int RunDriver(int argc, const char* const* argv, DriverEnvironment& env) {
  RunProgress* progress = nullptr;
  auto finish = [&env, &progress] {
    if (progress) progress->End();
    env.out.FlushQuietly();
  };
  int code;
  try {
    code = Run(argc, argv, env, progress);
  } catch (const vcl::EInterrupted& interrupted) {
    finish();
    return 128 + interrupted.Signal;
  } catch (const std::exception& error) {
    finish();
    env.writeError(ErrorReport(error));
    return 1;
  }
  finish();
  return code;
}

}  // namespace app
