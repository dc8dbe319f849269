#include "Driver.h"

#include "Application.h"
#include "CommandLine.h"
#include "EntryRecord.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "HelpText.h"
#include "ParallelRun.h"

namespace app {
namespace {

// The run's output as its form asks: headers, texts and a closing empty
// line for people, or one record per entry for programs.
class ResultWriter : public ResultSink {
 public:
  ResultWriter(DriverEnvironment& env, const std::vector<std::string>& urls, bool records, bool headers)
      : env_(env), urls_(urls), records_(records), headers_(headers) {}

  // The first entry is awaited from here on, the engine's start included.
  void Begin() { Awaiting(0); }

  void Header(const std::string& url) override {
    if (headers_) env_.out.Write("RESULTS FOR: " + url + "\r\n");
  }
  void Result(const std::string& url, const std::string& text, const std::optional<std::string>& failure,
              const PageDetails& details) override {
    if (failure) {
      someFailed_ = true;
      env_.writeError("pageSifter: cannot load " + url + ": " + *failure + "\r\n");
    }
    if (records_)
      env_.out.WriteWhole(EntryRecord(url, failure, details));
    else
      env_.out.Write(text, "\r\n");
    if (env_.progress) env_.progress->Written(written_);
    Awaiting(++written_);
  }
  void End() {
    if (!records_) env_.out.Write("\r\n");
  }
  bool SomeFailed() const { return someFailed_; }

 private:
  void Awaiting(size_t entry) {
    if (env_.progress && entry < urls_.size()) env_.progress->Awaiting(entry, urls_.size(), urls_[entry]);
  }

  DriverEnvironment& env_;
  const std::vector<std::string>& urls_;
  size_t written_ = 0;
  bool records_;
  bool headers_;
  bool someFailed_ = false;
};

int Run(int argc, const char* const* argv, DriverEnvironment& env) {
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.HelpWanted) {
    env.out.Write(HelpText());
    return 0;
  }
  const Settings settings = ReadSettings(env.getenv);
  if (env.checkEngine)
    if (std::string why = env.checkEngine(); !why.empty()) vcl::Raise(ESettingError(why));
  const bool records = settings.format == OutputFormat::JsonLines;
  ResultWriter writer(env, line.UrlEntries, records, !records && line.UrlEntries.size() >= 2);
  writer.Begin();
  if (settings.jobs > 1 && line.UrlEntries.size() > 1 && env.makeSlots) {
    RunInParallel(line.UrlEntries, *env.makeSlots(settings), writer);
  } else {
    auto fetcher = env.makeFetcher(settings);
    fetcher->Prepare();
    std::string PageText;
    for (const std::string& url : line.UrlEntries) {
      writer.Header(url);  // written before the fetch begins
      PageText = fetcher->GetPageText(url);
      writer.Result(url, PageText, fetcher->LastFailure(), records ? fetcher->LastDetails() : PageDetails{});
    }
  }
  writer.End();
  // A signal that came while the loop was idle still ends the run as one.
  vcl::Application().ProcessMessages();
  return writer.SomeFailed() ? 2 : 0;
}

}  // namespace

int RunDriver(int argc, const char* const* argv, DriverEnvironment& env) {
  auto endProgress = [&env] {
    if (env.progress) env.progress->End();
  };
  int code;
  try {
    code = Run(argc, argv, env);
  } catch (const vcl::EInterrupted& interrupted) {
    endProgress();
    env.out.FlushQuietly();
    return 128 + interrupted.Signal;
  } catch (const std::exception& error) {
    endProgress();
    env.out.FlushQuietly();
    env.writeError(ErrorReport(error));
    return 1;
  }
  endProgress();
  env.out.FlushQuietly();
  return code;
}

}  // namespace app
