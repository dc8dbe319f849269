// Replacing the browser carries its cookies over: they are read from the
// old one and set in the fresh one. A read that fails must not cost them:
// the fresh browser gets the last cookies read (or the start cookies), and
// the user hears of it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VirtualTime.h"
#include "browser/BrowserInstance.h"
#include "engine/FakeEngine.h"

namespace {

using fake::Json;
using namespace std::chrono_literals;

const Json kStartCookies = Json::parse(R"([{"name":"start","value":"s3cr3t","domain":".a"}])");

Json Jar(const std::string& name) {
  return {{{"name", name}, {"value", "v-" + name}, {"domain", "a"}, {"path", "/"}, {"session", true}}};
}
// What Storage.setCookies gets of Jar(name).
Json Set(const std::string& name) { return {{{"name", name}, {"value", "v-" + name}, {"domain", "a"}, {"path", "/"}}}; }

// A browser on the scripted engine whose Storage.getCookies answers, one
// replacement after another, with the jars given (none: an error).
class RecycledBrowser {
 public:
  explicit RecycledBrowser(std::vector<std::optional<Json>> reads) : reads_(std::move(reads)) {
    engine_.onCommand = [this](fake::Engine& e, const Json& call) {
      if (call.value("method", "") != "Storage.getCookies") return false;
      std::optional<Json> jar = reads_.at(read_++);
      if (jar)
        e.Answer(call, {{"cookies", *jar}});
      else
        e.Later(fake::ErrorReply(call, "Internal error"));
      return true;
    };
    instance_->startCookies = kStartCookies;
    instance_->Warn = [this](const std::string& line) { warnings.push_back(line); };
  }
  ~RecycledBrowser() {
    bool gone = false;
    instance_->Shutdown(true, [&] { gone = true; });
    vcl::Application().RunUntil([&] { return gone; }, time_.Now() + 5s);
  }

  // Brings the browser up, then replaces it as many times as there are reads.
  void Run() {
    Up();
    for (size_t i = 0; i < reads_.size(); ++i) {
      bool replaced = false;
      instance_->Recycle([&] { replaced = true; });
      ASSERT_TRUE(vcl::Application().RunUntil([&] { return replaced; }, time_.Now() + 5s));
      Up();
    }
  }
  // The cookies each browser was started with, in order; none: not set.
  std::vector<Json> Started() const {
    std::vector<Json> set;
    for (const Json& call : engine_.sent) {
      const std::string method = call.value("method", "");
      if (method == "Target.getTargets") set.push_back(nullptr);  // a browser being set up
      if (method == "Storage.setCookies") set.back() = call["params"]["cookies"];
    }
    return set;
  }
  std::vector<std::string> warnings;

 private:
  void Up() {
    bool ready = false;
    instance_->Ask([&](engine::cdp::Connection&, const auto&) { ready = true; }, [](const std::string&) {});
    ASSERT_TRUE(vcl::Application().RunUntil([&] { return ready; }, time_.Now() + 5s));
  }

  vcl::VirtualTime time_;
  fake::Engine engine_;
  engine::TimeLimits limits_;
  std::shared_ptr<engine::browser::BrowserInstance> instance_ = std::make_shared<engine::browser::BrowserInstance>(
      std::make_unique<fake::Allocator>(engine_), vcl::Application().Time(), limits_);
  std::vector<std::optional<Json>> reads_;
  size_t read_ = 0;
};

const char kLastRead[] =
    "pageSifter: warning: the browser's cookies could not be read before replacing it, so the fresh one gets those "
    "read at the replacement before: Protocol error (Storage.getCookies): Internal error\r\n";
const char kStart[] =
    "pageSifter: warning: the browser's cookies could not be read before replacing it, so the fresh one gets the "
    "cookies the run started with: Protocol error (Storage.getCookies): Internal error\r\n";

TEST(BrowserInstanceRecycling, AJarThatCannotBeReadLeavesTheLastOneReadAndAWarning) {
  struct Case {
    const char* what;
    std::vector<std::optional<Json>> reads;
    std::vector<Json> started;  // by each browser, the first included
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"read well", {Jar("a"), Jar("b")}, {kStartCookies, Set("a"), Set("b")}, {}},
      {"never read", {std::nullopt, std::nullopt}, {kStartCookies, kStartCookies, kStartCookies}, {kStart, kStart}},
      {"read, then not",
       {Jar("a"), std::nullopt, std::nullopt, Jar("b")},
       {kStartCookies, Set("a"), Set("a"), Set("a"), Set("b")},
       {kLastRead, kLastRead}},
      // The site took its cookies back: none come again from the start.
      {"read empty, then not", {Json::array(), std::nullopt}, {kStartCookies, nullptr, nullptr}, {kLastRead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecycledBrowser browser(c.reads);
    browser.Run();
    EXPECT_EQ(browser.Started(), c.started);
    EXPECT_EQ(browser.warnings, c.warnings);
  }
}

}  // namespace
