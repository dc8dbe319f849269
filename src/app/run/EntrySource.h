#pragma once
// Where the entries of a run come from, one at a time, as the run goes.
#include <functional>
#include <optional>
#include <string>

#include "WebBrowser.h"

namespace app::run {

class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next entry, or nothing when there are no more.
  virtual std::optional<std::string> Next() = 0;
  // Whether Next() would wait for its input now; if so, `ready` runs once,
  // from the loop, when it may not. A list never waits.
  virtual bool Waiting(std::function<void()> ready) {
    (void)ready;
    return false;
  }
  // A file the source needs before it can say what comes next (a site's
  // sitemap), fetched as bytes through a free slot as robots.txt is, before
  // any entry; `done` runs once, from the loop.
  struct Resource {
    std::string url;
    size_t maxBytes = 0;
    std::function<void(const engine::ResourceFetch& fetched)> done;
  };
  virtual std::optional<Resource> NextResource() { return std::nullopt; }
};

}  // namespace app::run
