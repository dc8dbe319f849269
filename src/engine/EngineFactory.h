#pragma once
// The engine the program uses, made in one place from its settings: pages
// of a local Chromium-family browser started on a pipe, of a running
// browser's DevTools endpoint, or of a Selenium Grid's sessions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineSettings.h"
#include "WebBrowser.h"

namespace engine::browser {
class BrowserInstance;
}

namespace engine {

class EngineFactory {
 public:
  // `warn` takes warnings that no entry's line carries (a Grid that kept a
  // session, cookies that could not be carried over), each a whole line.
  EngineFactory(EngineSettings settings, std::function<void(const std::string& line)> warn);
  ~EngineFactory();
  EngineFactory(const EngineFactory&) = delete;
  EngineFactory& operator=(const EngineFactory&) = delete;

  // Gives one page of the engine, owned by `owner`. Pages of the local
  // browser or of one endpoint share that browser; pages of a Grid each
  // have a session of their own.
  WebBrowser* MakeBrowser(vcl::TComponent* owner);

  // Replaces every browser it has made with a fresh one, cookies carried
  // over: a local browser is started anew, a browser elsewhere gives a new
  // context, a Grid new sessions. Call it between entries, with no page
  // loading. `done` runs once, from the loop, when the old ones are gone.
  void Recycle(std::function<void()> done);
  // What its browsers hold in memory, where that can be known (local ones).
  size_t BrowserMemory() const;

 private:
  std::shared_ptr<browser::BrowserInstance> MakeInstance();

  EngineSettings settings_;
  std::function<void(const std::string& line)> warn_;
  std::weak_ptr<browser::BrowserInstance> shared_;
  std::vector<std::weak_ptr<browser::BrowserInstance>> made_;  // every one, for recycling
};

}  // namespace engine
