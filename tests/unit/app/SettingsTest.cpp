#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Settings.h"

namespace {

app::Settings Read(std::map<std::string, std::string> variables) {
  return app::ReadSettings([&](const std::string& name) { return variables[name]; });
}

TEST(Settings, EveryoneHasItsDefaultWhenUnsetOrEmpty) {
  for (const app::Settings& s : {Read({}), Read({{"PAGESIFTER_FORMAT", ""}, {"PAGESIFTER_JOBS", ""},
                                                  {"PAGESIFTER_BROWSER", ""}, {"PAGESIFTER_DEBUG", ""},
                                                  {"TMPDIR", ""}, {"TERM", ""}})}) {
    EXPECT_EQ(s.format, app::OutputFormat::Text);
    EXPECT_EQ(s.jobs, 1);
    EXPECT_EQ(s.engine.binary, "");
    EXPECT_FALSE(s.engine.remote);
    EXPECT_FALSE(s.engine.trace);
    EXPECT_EQ(s.engine.tmpdir, "/tmp");
    EXPECT_FALSE(s.dumbTerminal);
  }
}

TEST(Settings, TheEnginesAreReadIntoItsOwnPart) {
  app::Settings s = Read({{"PAGESIFTER_BROWSER", "/opt/chromium/chrome"}, {"PAGESIFTER_DEBUG", "1"},
                          {"TMPDIR", "/var/tmp"}, {"TERM", "dumb"}});
  EXPECT_EQ(s.engine.binary, "/opt/chromium/chrome");
  EXPECT_TRUE(s.engine.trace);
  EXPECT_EQ(s.engine.tmpdir, "/var/tmp");
  EXPECT_TRUE(s.dumbTerminal);
  EXPECT_FALSE(Read({{"PAGESIFTER_DEBUG", "0"}}).engine.trace);

  app::Settings grid = Read({{"PAGESIFTER_BROWSER", "https://user:secret@grid.test:4444/wd/hub"}});
  ASSERT_TRUE(grid.engine.remote);
  EXPECT_EQ(grid.engine.remote->host, "grid.test");
  EXPECT_TRUE(grid.engine.PrepareAhead());
  EXPECT_FALSE(Read({{"PAGESIFTER_BROWSER", "ws://127.0.0.1:9222/devtools/browser/x"}}).engine.PrepareAhead());
}

// A browser address may carry credentials: the message says why it cannot
// be used without repeating it.
TEST(Settings, AnUnusableBrowserAddressIsRefusedWithoutItsSecrets) {
  try {
    Read({{"PAGESIFTER_BROWSER", "ftp://user:secret@grid.test/"}});
    ADD_FAILURE() << "accepted";
  } catch (const app::ESettingError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("PAGESIFTER_BROWSER names a Chromium-family binary, a ws:// or wss:// DevTools endpoint, "
                            "or an http:// or https:// Selenium Grid or DevTools address; this one is unusable: ",
                            0),
              0u)
        << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace

namespace {

TEST(Settings, TheWaitIsLoadOrSettleAndAnythingElseIsRefusedByName) {
  using Wait = engine::EngineSettings::Wait;
  EXPECT_EQ(Read({}).engine.wait, Wait::Load);
  EXPECT_EQ(Read({{"PAGESIFTER_WAIT", "load"}}).engine.wait, Wait::Load);
  EXPECT_EQ(Read({{"PAGESIFTER_WAIT", "settle"}}).engine.wait, Wait::Settle);
  for (const char* value : {"Settle", "idle", "settle ", "networkidle"}) {
    try {
      Read({{"PAGESIFTER_WAIT", value}});
      ADD_FAILURE() << value;
    } catch (const app::ESettingError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("PAGESIFTER_WAIT must be load or settle, not: ") + value);
    }
  }
}

}  // namespace
