/*
 * Keeps the callbacks of waiting reads by number and posts their answers to the loop, taking each
 * out of the map first so that it can't answer twice.
 */
#include "page/PendingReads.h"

#include <memory>

#include "Application.h"
#include "LocaleText.h"

namespace engine::page {

int PendingReads::Add(WebBrowser::ReadCallback done) {
  // Numbers start at 1 and go on after Forget, so a late reply can't reach a newer read.
  reads_.emplace(++next_, std::move(done));
  return next_;
}

void PendingReads::Answer(int read, std::optional<std::string> utf8) {
  auto it = reads_.find(read);
  if (it == reads_.end()) return;
  WebBrowser::ReadCallback callback = std::move(it->second);
  reads_.erase(it);
  vcl::Application().Post(liveness_.Guard(
      [callback = std::move(callback), utf8 = std::make_shared<std::optional<std::string>>(std::move(utf8))] {
        std::optional<std::u16string> text;
        if (*utf8) {
          text = platform::Utf8ToUtf16(**utf8);
          // Frees the UTF-8 text before the callback runs with its UTF-16 copy.
          utf8->reset();
        }
        callback(std::move(text));
      }));
}

void PendingReads::FailAll() {
  std::map<int, WebBrowser::ReadCallback> failing;
  failing.swap(reads_);
  for (auto& [read, callback] : failing)
    vcl::Application().Post(liveness_.Guard([callback = std::move(callback)] { callback(std::nullopt); }));
}

void PendingReads::Forget() {
  reads_.clear();
  // Answers already posted have left the map; revoking stops those.
  liveness_.Revoke();
}

}  // namespace engine::page
