#include "Driver.h"

#include <sys/stat.h>

#include "AddressFixUp.h"
#include "Application.h"
#include "CommandLine.h"
#include "Crawl.h"
#include "EntryList.h"
#include "EntryRecord.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "HelpText.h"
#include "JsonLinesWriter.h"
#include "Scheduler.h"
#include "SkipList.h"
#include "SkippingEntries.h"
#include "TextWriter.h"
#include "UrlFileEntries.h"

namespace app {
namespace {

// An earlier run's output, read whole before anything is written (it may be
// the very file standard output appends to). A record cut short at its end
// is left out; when standard output is that file, a line feed comes first
// so that this run's records start on a line of their own.
output::SkipList ReadEarlierRun(const std::string& path, DriverEnvironment& env) {
  std::ifstream in = cli::OpenSettingFile("PAGESIFTER_SKIP", path);
  output::SkipList skip = output::ReadSkipList(in, path);
  if (skip.damagedEnd)
    env.writeError("pageSifter: warning: the last line of " + path +
                   " is not a whole record (a run cut short?); it is ignored\r\n");
  struct stat file {}, out {};
  if (skip.endsWithoutLineFeed && stat(path.c_str(), &file) == 0 && fstat(env.out.Fd(), &out) == 0 &&
      file.st_dev == out.st_dev && file.st_ino == out.st_ino)
    env.out.WriteWhole("\n");
  return skip;
}

run::PolitenessSettings PolitenessOf(const cli::Settings& settings) {
  run::PolitenessSettings politeness;
  politeness.perHost = settings.perHost;
  politeness.retries = settings.retries;
  politeness.robots = settings.robots;
  politeness.address = [](const std::string& url) { return engine::FixUpAddress(url); };
  return politeness;
}

run::CrawlSettings CrawlOf(const cli::Settings& settings, const output::SkipList& skip, DriverEnvironment& env) {
  run::CrawlSettings crawl;
  crawl.depth = settings.crawl;
  switch (settings.crawlScope) {
    case cli::CrawlScopeSetting::Prefix: crawl.scope = run::CrawlScopeKind::Prefix; break;
    case cli::CrawlScopeSetting::Host: crawl.scope = run::CrawlScopeKind::Host; break;
    case cli::CrawlScopeSetting::Site: crawl.scope = run::CrawlScopeKind::Site; break;
  }
  crawl.maxPages = settings.crawlMax;
  crawl.sitemaps = settings.sitemaps;
  crawl.spillFolder = settings.engine.tmpdir;
  crawl.address = [](const std::string& url) { return engine::FixUpAddress(url); };
  if (!settings.skip.empty())
    crawl.earlier = [&skip](const std::string& url) -> const std::vector<std::string>* {
      static const std::vector<std::string> none;
      const std::string recorded = output::RecordUrl(url);
      if (!skip.urls.count(recorded)) return nullptr;
      const auto links = skip.links.find(recorded);
      return links == skip.links.end() ? &none : &links->second;
    };
  crawl.warn = env.writeError;
  return crawl;
}

// The writer for the output's form. `urls`: the entries, where known
// ahead; none when they are read as the run goes.
std::unique_ptr<output::ResultWriter> MakeWriter(DriverEnvironment& env, output::RunProgress* progress,
                                                 const std::vector<std::string>* urls,
                                                 const cli::Settings& settings) {
  if (settings.format == cli::OutputFormat::JsonLines)
    return std::make_unique<output::JsonLinesWriter>(
        env.out, env.writeError, progress, urls,
        output::RecordSettings{settings.engine.wait == engine::EngineSettings::Wait::Settle, settings.engine.content,
                               settings.retriesGiven, settings.pdf, settings.engine.links, settings.Crawling()});
  // Headers where more than one entry may come; a file's count is not known ahead.
  const bool headers = !urls || urls->size() >= 2;
  return std::make_unique<output::TextWriter>(env.out, env.writeError, progress, urls, headers);
}

int Run(int argc, const char* const* argv, DriverEnvironment& env, output::RunProgress*& progress) {
  cli::CommandLine line = cli::ParseCommandLine(argc, argv);
  // A help switch wins over everything; no URLs at all ask for help too,
  // unless they come from a file.
  const bool urlFile = env.getenv && !env.getenv("PAGESIFTER_URLS").empty();
  if (line.HelpSwitch || (line.HelpWanted && !urlFile)) {
    env.out.Write(cli::HelpText());
    return 0;
  }
  const cli::Settings settings = cli::ReadSettings(env.getenv);
  if (urlFile && !line.UrlEntries.empty())
    vcl::Raise(vcl::EArgumentError("The URLs come from PAGESIFTER_URLS or from the command line, not from both"));
  std::unique_ptr<run::EntrySource> listed;
  if (urlFile)
    listed = std::make_unique<run::UrlFileEntries>(settings.urls, env.signals);
  else
    listed = std::make_unique<run::EntryList>(line.UrlEntries);
  const output::SkipList skip = settings.skip.empty() ? output::SkipList() : ReadEarlierRun(settings.skip, env);
  std::optional<run::SkippingEntries> skipping;
  std::optional<run::Crawl> crawl;
  if (settings.Crawling())
    crawl.emplace(*listed, CrawlOf(settings, skip, env));
  else if (!settings.skip.empty())
    skipping.emplace(*listed, [&skip](const std::string& url) { return skip.urls.count(output::RecordUrl(url)) > 0; });
  run::EntrySource& entries = crawl      ? static_cast<run::EntrySource&>(*crawl)
                              : skipping ? static_cast<run::EntrySource&>(*skipping)
                                         : *listed;
  // A crawl's entries are known as it goes.
  const bool known = !urlFile && !crawl;

  if (env.makeProgress) progress = env.makeProgress(settings);
  std::unique_ptr<output::ResultWriter> writer = MakeWriter(env, progress, known ? &line.UrlEntries : nullptr, settings);
  std::optional<run::CrawlSink> crawlSink;
  if (crawl) crawlSink.emplace(*crawl, *writer);
  run::ResultSink& sink = crawlSink ? static_cast<run::ResultSink&>(*crawlSink) : *writer;
  writer->Begin();
  run::RunEntries(entries, *env.makeSlots(settings, known ? line.UrlEntries.size() : kEntriesNotKnown), sink,
                  {settings.recycleAfter, settings.recycleOverMiB << 20}, PolitenessOf(settings));
  writer->End();
  // A signal that came while the loop was idle still ends the run as one.
  vcl::Application().ProcessMessages();
  return writer->SomeFailed() ? 2 : 0;
}

}  // namespace

int RunDriver(int argc, const char* const* argv, DriverEnvironment& env) {
  output::RunProgress* progress = nullptr;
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
    env.writeError(output::ErrorReport(error));
    return 1;
  }
  finish();
  return code;
}

}  // namespace app
