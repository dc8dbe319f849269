#include "Driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "AddressFixUp.h"
#include "Application.h"
#include "CommandLine.h"
#include "EntryRecord.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "HelpText.h"
#include "ReadWatch.h"
#include "SkipList.h"
#include "UrlFile.h"

namespace app {
namespace {

// The run's output as its form asks: headers, texts and a closing empty
// line for people, or one record per entry for programs.
class ResultWriter : public ResultSink {
 public:
  // `urls`: the entries, where known ahead; none when they are read as
  // the run goes.
  ResultWriter(DriverEnvironment& env, RunProgress* progress, const std::vector<std::string>* urls,
               const Settings& settings, bool headers)
      : env_(env), progress_(progress), urls_(urls), records_(settings.format == OutputFormat::JsonLines),
        headers_(headers),
        recordSettings_{settings.engine.wait == engine::EngineSettings::Wait::Settle, settings.engine.content,
                        settings.retriesGiven, settings.pdf} {}

  // The first entry is awaited from here on, the engine's start included.
  void Begin() { Awaiting(0); }

  void Header(const std::string& url) override {
    if (headers_) env_.out.Write("RESULTS FOR: " + url + "\r\n");
    // Read as the run goes: an entry is known once it has begun.
    if (progress_ && !urls_) progress_->Awaiting(written_, 0, url);
  }
  void Result(const std::string& url, const SlotResult& result) override {
    if (result.failure) {
      someFailed_ = true;
      env_.writeError("pageSifter: cannot load " + url + ": " + *result.failure + "\r\n");
    }
    if (const std::string& notice = result.details.facts.notice; !notice.empty())
      env_.writeError("pageSifter: " + url + ": " + notice + "\r\n");
    if (records_)
      env_.out.WriteWhole(EntryRecord(url, result, recordSettings_));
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
    if (progress_ && urls_ && entry < urls_->size()) progress_->Awaiting(entry, urls_->size(), (*urls_)[entry]);
  }

  DriverEnvironment& env_;
  RunProgress* progress_;
  const std::vector<std::string>* urls_;
  size_t written_ = 0;
  bool records_;
  bool headers_;
  RecordSettings recordSettings_;
  bool someFailed_ = false;
};

// The URLs of a file or of standard input, read as the run goes.
class UrlFileEntries : public EntrySource {
 public:
  UrlFileEntries(const std::string& path, const platform::SignalWatch* signals)
      : fd_(Open(path)), file_(fd_, path == "-" ? "standard input" : path, signals), watch_(fd_) {}
  ~UrlFileEntries() override {
    if (fd_ != STDIN_FILENO) close(fd_);
  }
  std::optional<std::string> Next() override { return file_.Next(); }
  bool Waiting(std::function<void()> ready) override {
    if (!file_.Waiting()) return false;
    watch_.Arm(std::move(ready));
    return true;
  }

 private:
  static int Open(const std::string& path) {
    if (path == "-") return STDIN_FILENO;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) vcl::Raise(ESettingError("PAGESIFTER_URLS cannot be read: " + path + ": " + std::strerror(errno)));
    return fd;
  }
  int fd_;
  UrlFile file_;
  vcl::ReadWatch watch_;
};

// Leaves out the entries an earlier run has read well.
class SkippingEntries : public EntrySource {
 public:
  SkippingEntries(EntrySource& entries, SkipList skip) : entries_(entries), skip_(std::move(skip)) {}
  std::optional<std::string> Next() override {
    if (next_) return std::exchange(next_, std::nullopt);
    std::optional<std::string> url;
    do url = entries_.Next();
    while (url && Skipped(*url));
    return url;
  }
  // Passes over skipped entries as far as the input goes without waiting.
  bool Waiting(std::function<void()> ready) override {
    while (!next_) {
      if (entries_.Waiting(ready)) return true;
      std::optional<std::string> url = entries_.Next();
      if (!url) return false;  // the end: Next() says so
      if (!Skipped(*url)) next_ = std::move(url);
    }
    return false;
  }

 private:
  bool Skipped(const std::string& url) const { return skip_.urls.count(RecordUrl(url)) > 0; }
  EntrySource& entries_;
  SkipList skip_;
  std::optional<std::string> next_;  // taken from the input, not skipped, not yet handed out
};

// An earlier run's output, read whole before anything is written (it may be
// the very file standard output appends to). A record cut short at its end
// is left out; when standard output is that file, a line feed comes first
// so that this run's records start on a line of their own.
SkipList ReadEarlierRun(const std::string& path, DriverEnvironment& env) {
  std::ifstream in = OpenSettingFile("PAGESIFTER_SKIP", path);
  SkipList skip = ReadSkipList(in, path);
  if (skip.damagedEnd)
    env.writeError("pageSifter: warning: the last line of " + path +
                   " is not a whole record (a run cut short?); it is ignored\r\n");
  struct stat file {}, out {};
  if (skip.endsWithoutLineFeed && stat(path.c_str(), &file) == 0 && fstat(env.out.Fd(), &out) == 0 &&
      file.st_dev == out.st_dev && file.st_ino == out.st_ino)
    env.out.WriteWhole("\n");
  return skip;
}

Politeness PolitenessOf(const Settings& settings) {
  Politeness politeness;
  politeness.perHost = settings.perHost;
  politeness.retries = settings.retries;
  politeness.robots = settings.robots;
  politeness.address = [](const std::string& url) { return engine::FixUpAddress(url); };
  return politeness;
}

int Run(int argc, const char* const* argv, DriverEnvironment& env, RunProgress*& progress) {
  CommandLine line = ParseCommandLine(argc, argv);
  // A help switch wins over everything; no URLs at all ask for help too,
  // unless they come from a file.
  const bool urlFile = env.getenv && !env.getenv("PAGESIFTER_URLS").empty();
  if (line.HelpSwitch || (line.HelpWanted && !urlFile)) {
    env.out.Write(HelpText());
    return 0;
  }
  const Settings settings = ReadSettings(env.getenv);
  if (urlFile && !line.UrlEntries.empty())
    vcl::Raise(vcl::EArgumentError("The URLs come from PAGESIFTER_URLS or from the command line, not from both"));
  std::unique_ptr<EntrySource> listed;
  if (urlFile)
    listed = std::make_unique<UrlFileEntries>(settings.urls, env.signals);
  else
    listed = std::make_unique<EntryList>(line.UrlEntries);
  std::optional<SkippingEntries> skipping;
  if (!settings.skip.empty()) skipping.emplace(*listed, ReadEarlierRun(settings.skip, env));
  EntrySource& entries = skipping ? static_cast<EntrySource&>(*skipping) : *listed;

  if (env.makeProgress) progress = env.makeProgress(settings);
  const bool records = settings.format == OutputFormat::JsonLines;
  // Headers where more than one entry may come; a file's count is not known ahead.
  const bool headers = !records && (urlFile || line.UrlEntries.size() >= 2);
  ResultWriter writer(env, progress, urlFile ? nullptr : &line.UrlEntries, settings, headers);
  writer.Begin();
  RunEntries(entries, *env.makeSlots(settings, urlFile ? kEntriesNotKnown : line.UrlEntries.size()), writer,
             {settings.recycleAfter, settings.recycleOverMiB << 20}, PolitenessOf(settings));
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
