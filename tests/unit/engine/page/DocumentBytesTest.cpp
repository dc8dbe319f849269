// robots.txt and the like through the page: requested as its document, taken
// at the response, never shown.
#include <gtest/gtest.h>

#include "engine/page/AdapterFixture.h"

namespace {

using namespace std::chrono_literals;
using fake::Json;
using testing_support::Adapter;

// The engine's side of one resource: each Page.navigate to a URL of
// `answers` pauses there with that answer (status and headers, or a network
// error); its body comes through a stream in the chunks of `chunks`.
struct ResourceAnswer {
  int status = 0;
  Json headers = Json::array();
  std::string error;  // responseErrorReason instead of a status
};

struct Resources : Adapter {
  std::map<std::string, ResourceAnswer> answers;
  std::vector<Json> chunks;  // IO.read's answers, in order
  size_t read = 0;
  bool navigateAnswered = true;

  void SetUp() override {
    engine.onCommand = [this](fake::Engine& e, const Json& call) {
      const std::string method = call.value("method", "");
      const std::string session = call.value("sessionId", "");
      if (method == "Page.navigate") {
        const std::string url = call["params"].value("url", "");
        auto answer = answers.find(url);
        if (answer == answers.end()) return false;
        if (navigateAnswered) e.Answer(call, {{"frameId", fake::Engine::Frame(session)}, {"loaderId", "Lr"}});
        Pause(e, session, url, answer->second);
        return true;
      }
      if (method == "Fetch.continueRequest") {
        // A redirect followed: the browser asks the next address and pauses there.
        const std::string next = redirects[call["params"].value("requestId", "")];
        if (!next.empty()) Pause(e, session, next, answers[next]);
        e.Answer(call, Json::object());
        return true;
      }
      if (method == "Fetch.takeResponseBodyAsStream") {
        e.Answer(call, {{"stream", "stream-1"}});
        return true;
      }
      if (method == "IO.read") {
        e.Answer(call, read < chunks.size() ? chunks[read++] : Json{{"data", ""}, {"eof", true}});
        return true;
      }
      return false;
    };
  }

  void Pause(fake::Engine& e, const std::string& session, const std::string& url, const ResourceAnswer& answer) {
    const std::string id = "interception-" + std::to_string(++pauses);
    Json params = {{"requestId", id}, {"request", {{"url", url}}}, {"frameId", fake::Engine::Frame(session)},
                   {"resourceType", "Document"}};
    if (answer.error.empty()) {
      params["responseStatusCode"] = answer.status;
      params["responseHeaders"] = answer.headers;
      for (const Json& header : answer.headers)
        if (header.value("name", "") == "Location") redirects[id] = header.value("value", "");
    } else {
      params["responseErrorReason"] = answer.error;
    }
    e.Later(fake::Event("Fetch.requestPaused", params, session));
  }

  engine::ResourceFetch Take(const std::string& url, size_t maxBytes = 1000) {
    std::optional<engine::ResourceFetch> got;
    const auto start = time.Now();
    host->BeginResource(url, maxBytes, [&got](engine::ResourceFetch fetched) { got = std::move(fetched); });
    while (!got) vcl::Application().HandleMessage();
    took = time.Now() - start;
    return *got;
  }
  std::vector<std::string> Failed() const {
    std::vector<std::string> ids;
    for (const Json& m : engine.Sent("Fetch.failRequest")) ids.push_back(m["params"].value("requestId", ""));
    return ids;
  }

  int pauses = 0;
  std::map<std::string, std::string> redirects;  // by request id
};

TEST_F(Resources, TheBytesAreTakenAtTheResponseWhichGoesNoFurther) {
  answers["http://r/robots.txt"] = {200, Json::array({{{"name", "Content-Disposition"}, {"value", "attachment"}}}), ""};
  // A control byte and a UTF-8 letter, as base64; then text as it is.
  chunks = {{{"data", "VXNlci1hZ2VudDogKgpEaXNhbGxvdzogL2NhZsOpCgEK"}, {"base64Encoded", true}, {"eof", false}},
            {{"data", "Allow: /x\n"}, {"eof", true}}};
  const engine::ResourceFetch fetched = Take("http://r/robots.txt");
  EXPECT_FALSE(fetched.failure);
  EXPECT_EQ(fetched.unreachable, "");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, "User-agent: *\nDisallow: /caf\xC3\xA9\n\x01\nAllow: /x\n");
  EXPECT_EQ(Failed(), std::vector<std::string>{"interception-1"});
  EXPECT_EQ(engine.Sent("IO.close").size(), 1u);
  EXPECT_TRUE(engine.Sent("Runtime.callFunctionOn").empty());  // nothing of it was read as a page

  // Documents' responses are paused only meanwhile: after it, pages load as ever, from a blank document.
  const std::vector<Json> fetchSteps = engine.Sent("Fetch.enable");
  ASSERT_EQ(fetchSteps.size(), 1u);
  EXPECT_EQ(fetchSteps[0]["params"]["patterns"][0].value("requestStage", ""), "Response");
  EXPECT_EQ(engine.Sent("Fetch.disable").size(), 1u);
  EXPECT_EQ(Fetch("http://r/page"), "text of http://r/page");
  EXPECT_EQ(NavigatedTo(), (std::vector<std::string>{"http://r/robots.txt", "about:blank", "http://r/page"}));
}

TEST_F(Resources, ABodyIsReadOnlyUpToTheBound) {
  answers["http://r/robots.txt"] = {200, Json::array(), ""};
  chunks = {{{"data", std::string(700, 'a')}, {"eof", false}}, {{"data", std::string(700, 'b')}, {"eof", false}},
            {{"data", std::string(700, 'c')}, {"eof", false}}};
  const engine::ResourceFetch fetched = Take("http://r/robots.txt", 1000);
  EXPECT_EQ(fetched.body, std::string(700, 'a') + std::string(300, 'b'));
  EXPECT_EQ(read, 2u);  // no read past the bound
  EXPECT_EQ(engine.Sent("IO.close").size(), 1u);
}

TEST_F(Resources, RedirectsAreFollowedToTheAnswerThatCounts) {
  answers["http://r/robots.txt"] = {301, Json::array({{{"name", "Location"}, {"value", "http://r/moved.txt"}}}), ""};
  answers["http://r/moved.txt"] = {404, Json::array(), ""};
  const engine::ResourceFetch fetched = Take("http://r/robots.txt");
  EXPECT_EQ(fetched.status, 404);
  EXPECT_EQ(fetched.body, "");
  EXPECT_EQ(engine.Sent("Fetch.continueRequest").size(), 1u);
  EXPECT_EQ(Failed(), std::vector<std::string>{"interception-2"});
}

TEST_F(Resources, AServerThatCannotBeReachedIsSaidApartFromABrowserThatFailed) {
  answers["http://down/robots.txt"] = {0, Json::array(), "ConnectionRefused"};
  const engine::ResourceFetch refused = Take("http://down/robots.txt");
  EXPECT_EQ(refused.unreachable, "ConnectionRefused");
  EXPECT_FALSE(refused.status);
  EXPECT_FALSE(refused.failure);

  // Asked, and silent until the time is up: the server's silence.
  engine.onCommand = [](fake::Engine&, const Json& call) {
    return call.value("method", "") == "Page.navigate" && call["params"]["url"] == "http://slow/robots.txt";
  };
  const engine::ResourceFetch silent = Take("http://slow/robots.txt");
  EXPECT_EQ(silent.unreachable, "no answer within the time limit");
  EXPECT_FALSE(silent.failure);
  EXPECT_EQ(took, 10s);

  // The browser gone before the server said anything: nothing is known of the server.
  engine.onCommand = [](fake::Engine& e, const Json& call) {
    if (call.value("method", "") != "Page.navigate" || call["params"]["url"] != "http://r/robots.txt") return false;
    e.CloseLater();
    return true;
  };
  const engine::ResourceFetch crashed = Take("http://r/robots.txt");
  ASSERT_TRUE(crashed.failure);
  EXPECT_EQ(crashed.failure->kind, engine::NavigationFailure::Kind::NotLoaded);
  EXPECT_EQ(crashed.failure->reason, "the browser exited (the engine closed its pipe)");
  EXPECT_FALSE(crashed.status);
  EXPECT_EQ(crashed.unreachable, "");
}

TEST_F(Resources, ABrowserThatNeverComesUpFailsWithinTheTime) {
  engine.onCommand = [](fake::Engine&, const Json&) { return true; };  // silence
  const engine::ResourceFetch fetched = Take("http://r/robots.txt");
  ASSERT_TRUE(fetched.failure);
  EXPECT_EQ(fetched.failure->kind, engine::NavigationFailure::Kind::EngineFailed);
  EXPECT_EQ(took, 10s);
}

}  // namespace
