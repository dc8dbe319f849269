/*
 * Runs the PDF reader on one PDF's bytes as a bounded child and turns the way it ended into a
 * PdfRead. Start writes the bytes into a fresh folder and hands the rest of the time to the child.
 * The child's end, like a failure on the way there, arrives at Ended, which removes the folder,
 * picks an error or parses the output, and then calls the callback.
 */
#include "PdfReading.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "FileDescriptor.h"

namespace documents {
namespace {

constexpr const char* kReaderName = "pagesifter-pdf";
constexpr const char* kDocumentName = "document.pdf";
constexpr size_t kReaderMemory = size_t(1) << 30;        // address space of the reader
constexpr size_t kReaderOutput = size_t(64) << 20;       // the text it prints, as JSON

ChildEnd NotStarted(std::string why) {
  ChildEnd end;
  end.startError = std::move(why);
  return end;
}

ChildEnd TimedOut() {
  ChildEnd end;
  end.timedOut = true;
  return end;
}

ChildEnd Failed(const char* what, int error) { return NotStarted(std::string(what) + ": " + std::strerror(error)); }

}  // namespace

std::string FindPdfReader() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  for (const std::filesystem::path& candidate :
       {self.parent_path() / kReaderName, self.parent_path() / ".." / "libexec" / "pageSifter" / kReaderName})
    if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal();
  return "";
}

PdfReading::PdfReading(vcl::TimeSource& time, std::string reader, std::string tmpdir)
    : time_(time), reader_(std::move(reader)), tmpdir_(std::move(tmpdir)), child_(time) {}

// The reader goes before its folder.
PdfReading::~PdfReading() {
  child_.Stop();
  RemoveFolder();
}

void PdfReading::Start(const std::string& bytes, std::chrono::milliseconds time, bool headings, Done done) {
  done_ = std::move(done);
  // Writing a large file takes time too: it counts against the bound.
  const auto deadline = time_.Now() + time;
  if (reader_.empty()) return Ended(NotStarted(std::string("the PDF reader ") + kReaderName + " is not installed"));
  std::string pattern = tmpdir_ + "/pagesifter-pdf-XXXXXX";
  if (!mkdtemp(pattern.data())) return Ended(Failed("cannot make a folder for the PDF", errno));
  // Set only once the folder exists, so that after a failed mkdtemp RemoveFolder finds nothing to
  // remove.
  folder_ = pattern;
  const std::string file = folder_ + "/" + kDocumentName;
  platform::FileDescriptor out(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.Open()) return Ended(Failed("cannot write the PDF", errno));
  if (platform::Written written = platform::WriteAll(out.Get(), bytes, {}); written.error)
    return Ended(Failed("cannot write the PDF", written.error));
  out.Close();
  ChildLimits limits;
  // What writing has left of the bound: 30 s less 2 s of writing gives the child 28 s. The cast
  // drops fractions, so less than a millisecond left becomes 0 and counts as timed out.
  limits.time = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - time_.Now());
  if (limits.time <= std::chrono::milliseconds(0)) return Ended(TimedOut());
  limits.addressSpace = kReaderMemory;
  limits.maxOutput = kReaderOutput;
  std::vector<std::string> argv = {reader_, kDocumentName, std::to_string(kMaxPdfPages),
                                   std::to_string(kMaxPdfTextBytes)};
  if (headings) argv.push_back("headings");
  child_.Start(argv, folder_, limits, [this](ChildEnd end) { Ended(std::move(end)); });
}

void PdfReading::Ended(ChildEnd end) {
  RemoveFolder();
  PdfRead read;
  // The order decides the message: a timeout, SIGXCPU and SIGKILL come before the general signal
  // case, which would otherwise report them as a failure of the reader.
  if (!end.startError.empty())
    read.error = end.startError;
  else if (end.timedOut || end.signal == SIGXCPU || end.signal == SIGKILL)
    read.error = "the PDF was not read within the time limit";
  else if (end.outputCut)
    read.error = "the PDF's text is larger than a document may give";
  else if (end.signal)
    read.error = "the PDF reader failed on this document (it ended on signal " + std::to_string(end.signal) + ")";
  else if (end.exitCode != 0)
    read.error = "the PDF reader failed on this document (exit code " + std::to_string(end.exitCode.value_or(-1)) + ")";
  else
    read = ParseReaderOutput(end.output);
  // Emptied before the call, so the callback cannot run twice; no member is touched after it.
  Done done = std::exchange(done_, nullptr);
  if (done) done(std::move(read));
}

void PdfReading::RemoveFolder() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // With an error code, a failed removal does not throw, which matters in the destructor. Clearing
  // the name makes a second call, from the destructor after Ended, do nothing.
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

}  // namespace documents
