#include "Driver.h"

#include "Application.h"
#include "CommandLine.h"
#include "EntryRecord.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "HelpText.h"

namespace app {
namespace {

int Run(int argc, const char* const* argv, DriverEnvironment& env) {
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.HelpWanted) {
    env.out.Write(HelpText());
    return 0;
  }
  const Settings settings = ReadSettings(env.getenv);
  const bool records = settings.format == OutputFormat::JsonLines;
  auto fetcher = env.makeFetcher(settings);
  const bool headers = !records && line.UrlEntries.size() >= 2;
  bool someFailed = false;
  std::string PageText;
  for (const std::string& url : line.UrlEntries) {
    if (headers) env.out.Write("RESULTS FOR: " + url + "\r\n");
    PageText = fetcher->GetPageText(url);
    auto why = fetcher->LastFailure();
    if (why) {
      someFailed = true;
      env.writeError("pageSifter: cannot load " + url + ": " + *why + "\r\n");
    }
    if (records)
      env.out.WriteWhole(EntryRecord(url, why, fetcher->LastDetails()));
    else
      env.out.Write(PageText, "\r\n");
  }
  if (!records) env.out.Write("\r\n");
  // A signal that came while the loop was idle still ends the run as one.
  vcl::Application().ProcessMessages();
  return someFailed ? 2 : 0;
}

}  // namespace

int RunDriver(int argc, const char* const* argv, DriverEnvironment& env) {
  int code;
  try {
    code = Run(argc, argv, env);
  } catch (const vcl::EInterrupted& interrupted) {
    env.out.FlushQuietly();
    return 128 + interrupted.Signal;
  } catch (const std::exception& error) {
    env.out.FlushQuietly();
    env.writeError(ErrorReport(error));
    return 1;
  }
  env.out.FlushQuietly();
  return code;
}

}  // namespace app
