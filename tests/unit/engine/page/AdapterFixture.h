#pragma once
// The host with the Chromium adapter on a scripted engine, in virtual time:
// the seam where the adapter's logic meets protocol traffic.
#include <gtest/gtest.h>

#include "BrowserSource.h"
#include "ScopeExit.h"
#include "VirtualTime.h"
#include "engine/FakeEngine.h"
#include "page/ChromiumBrowser.h"

namespace testing_support {

using namespace std::chrono_literals;
using fake::Json;

inline std::shared_ptr<engine::browser::BrowserInstance> Instance(fake::Engine& engine, bool remote = false) {
  static const engine::TimeLimits limits;
  return std::make_shared<engine::browser::BrowserInstance>(std::make_unique<fake::Allocator>(engine, remote),
                                                        vcl::Application().Time(), limits);
}

// The host with the Chromium adapter on a scripted engine, in virtual time.
struct Adapter : testing::Test {
  vcl::VirtualTime time;
  fake::Engine engine;
  engine::page::ChromiumBrowser* browser = nullptr;
  std::unique_ptr<fetch::TSource> host{new fetch::TSource(
      nullptr,
      [this](vcl::TComponent* owner) {
        browser = new engine::page::ChromiumBrowser(owner, Instance(engine));
        return browser;
      },
      std::make_shared<platform::NullWindowSystem>())};
  vcl::TimeSource::Clock::duration took{};

  ~Adapter() override {
    host.reset();
    vcl::Application().ProcessMessages();
  }

  std::string Fetch(const std::string& url) {
    auto start = time.Now();
    auto done = vcl::ScopeExit([&] { took = time.Now() - start; });
    return host->Fetch(url, "");
  }
  std::string Failure() const { return host->LastFailure() ? host->LastFailure()->reason : ""; }
  // The session the engine saw the latest navigation on.
  std::string LastSession() const { return engine.Sent("Page.navigate").back().value("sessionId", ""); }
  std::vector<std::string> NavigatedTo() const {
    std::vector<std::string> urls;
    for (const auto& m : engine.Sent("Page.navigate")) urls.push_back(m["params"]["url"]);
    return urls;
  }
};

}  // namespace testing_support
