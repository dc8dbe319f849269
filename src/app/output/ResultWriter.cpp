/*
 * Wraps the form-specific writing of each entry in the shared reporting. Result sends failures and
 * notices to writeError_ first, then writes the result and moves the status on. written_ counts
 * results and doubles as the index of the entry awaited, so results must arrive in entry order.
 */
#include "ResultWriter.h"

#include <utility>

namespace app::output {

ResultWriter::ResultWriter(OutputStream& out, std::function<void(const std::string&)> writeError,
                           RunProgress* progress, const std::vector<std::string>* urls)
    : out_(out), writeError_(std::move(writeError)), progress_(progress), urls_(urls) {}

void ResultWriter::Header(const std::string& url) {
  WriteHeader(url);
  // Read as the run goes: an entry is known once it has begun.
  if (progress_ && !urls_) progress_->Awaiting(written_, 0, url);
}

void ResultWriter::Result(const std::string& url, const run::SlotResult& result) {
  if (result.failure) {
    someFailed_ = true;
    writeError_("pageSifter: cannot load " + url + ": " + *result.failure + "\r\n");
  }
  if (const std::string& notice = result.details.facts.notice; !notice.empty())
    writeError_("pageSifter: " + url + ": " + notice + "\r\n");
  WriteResult(url, result);
  if (progress_) progress_->Written(written_);
  // Incremented only after Written has had the old index; after the last of 3 known entries,
  // Awaiting(3) does nothing.
  Awaiting(++written_);
}

void ResultWriter::Awaiting(size_t entry) {
  if (progress_ && urls_ && entry < urls_->size()) progress_->Awaiting(entry, urls_->size(), (*urls_)[entry]);
}

}  // namespace app::output
