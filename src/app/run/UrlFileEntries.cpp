/*
 * Reads URLs from a path or standard input, and watches the same descriptor when no line is ready.
 */
#include "UrlFileEntries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "SettingFile.h"

namespace app::run {
namespace {

platform::FileDescriptor OpenUrlFile(const std::string& path) {
  // Left empty, so that the constructor falls back to STDIN_FILENO without owning it.
  if (path == "-") return {};
  platform::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Open()) vcl::Raise(cli::CannotBeRead("PAGESIFTER_URLS", path, errno));
  return fd;
}

}  // namespace

UrlFileEntries::UrlFileEntries(const std::string& path, const platform::SignalWatch* signals)
    : owned_(OpenUrlFile(path)), fd_(owned_.Open() ? owned_.Get() : STDIN_FILENO),
      file_(fd_, path == "-" ? "standard input" : path, signals), watch_(fd_) {}

bool UrlFileEntries::Waiting(std::function<void()> ready) {
  if (!file_.Waiting()) return false;
  // Armed only once file_ holds no URL line: one already buffered would not make the descriptor
  // readable.
  watch_.Arm(std::move(ready));
  return true;
}

}  // namespace app::run
