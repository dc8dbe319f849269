#pragma once
// The URLs of a file or of standard input ("-"), read as the run goes.
#include <string>

#include "EntrySource.h"
#include "FileDescriptor.h"
#include "ReadWatch.h"
#include "SignalWatch.h"
#include "UrlFile.h"

namespace app::run {

class UrlFileEntries : public EntrySource {
 public:
  // Raises ESettingError when `path` cannot be opened.
  UrlFileEntries(const std::string& path, const platform::SignalWatch* signals);
  std::optional<std::string> Next() override { return file_.Next(); }
  bool Waiting(std::function<void()> ready) override;

 private:
  // Opened here and closed with the entries; none for standard input. Made
  // first: a throw from the members after it still closes it.
  platform::FileDescriptor owned_;
  int fd_;
  UrlFile file_;
  vcl::ReadWatch watch_;
};

}  // namespace app::run
