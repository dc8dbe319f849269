#include <gtest/gtest.h>

#include "Application.h"
#include "cdp/Connection.h"
#include "engine/ScriptedTransport.h"
#include "cdp/Session.h"
#include "VirtualTime.h"

namespace {

using engine::cdp::CallError;
using engine::cdp::CallResult;
using engine::cdp::Connection;
using engine::cdp::Json;
using namespace std::chrono_literals;
using namespace std::string_literals;

struct ConnectionFixture : testing::Test {
  vcl::VirtualTime time;
  boost::asio::io_context& io = vcl::Application().Io();
  ScriptedTransport* transport = new ScriptedTransport;
  Connection connection{io, time, std::unique_ptr<engine::wire::Transport>(transport)};
  void Settle() { vcl::Application().ProcessMessages(); }
};

TEST_F(ConnectionFixture, RepliesFindTheirCallsAndEventsTheirSession) {
  std::vector<std::string> order;
  connection.Call("A.one", {{"x", 1}}, "", 1s, [&](CallResult r) { order.push_back("one " + r.value.dump()); });
  connection.Call("B.two", Json::object(), "S1", 1s, [&](CallResult r) { order.push_back("two " + r.value.dump()); });
  connection.Route("S1", [&](const std::string& m, const Json& p) { order.push_back(m + "@S1 " + p.dump()); });
  connection.OnBrowserEvent = [&](const std::string& m, const Json& p) { order.push_back(m + "@browser " + p.dump()); };
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[0], (Json{{"id", 1}, {"method", "A.one"}, {"params", {{"x", 1}}}}));
  EXPECT_EQ(transport->sent[1]["sessionId"], "S1");

  transport->Push({{"id", 2}, {"result", {{"v", 2}}}});
  transport->Push({{"method", "Page.x"}, {"params", {{"p", 1}}}, {"sessionId", "S1"}});
  transport->Push({{"method", "Page.y"}, {"params", {{"p", 2}}}, {"sessionId", "S2"}});  // a session we never had
  transport->Push({{"method", "Target.z"}, {"params", {{"p", 3}}}});
  transport->Push({{"id", 1}, {"result", {{"v", 1}}}});
  transport->Push({{"id", 1}, {"result", {{"v", 9}}}});   // a second reply to the same id
  transport->Push({{"id", 77}, {"result", {}}});           // nobody asked
  transport->OnMessage("not json at all");
  EXPECT_EQ(order, (std::vector<std::string>{"two {\"v\":2}", "Page.x@S1 {\"p\":1}", "Target.z@browser {\"p\":3}",
                                             "one {\"v\":1}"}));
  EXPECT_EQ(connection.PendingCalls(), 0u);
}

TEST_F(ConnectionFixture, ProtocolErrorsNameTheMethod) {
  std::optional<CallResult> got;
  connection.Call("Page.navigate", {{"url", "x"}}, "S", 1s, [&](CallResult r) { got = r; });
  transport->Push({{"id", 1}, {"error", {{"code", -32000}, {"message", "Cannot navigate to invalid URL"}}}});
  ASSERT_TRUE(got && got->error);
  EXPECT_EQ(got->error->kind, CallError::Kind::Protocol);
  EXPECT_EQ(got->error->message, "Protocol error (Page.navigate): Cannot navigate to invalid URL");
}

TEST_F(ConnectionFixture, DeadlinePassesThenTheLateReplyIsDropped) {
  std::vector<CallResult> got;
  connection.Call("Runtime.evaluate", Json::object(), "S", 20ms, [&](CallResult r) { got.push_back(r); });
  vcl::Application().RunUntil([&] { return !got.empty(); }, time.Now() + 2s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(time.Elapsed(), 20ms);
  EXPECT_EQ(got[0].error->kind, CallError::Kind::Timeout);
  EXPECT_EQ(got[0].error->message, "Timeout (Runtime.evaluate): no reply within 20 ms");
  transport->Push({{"id", 1}, {"result", {}}});
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(ConnectionFixture, AbandonedCallsNeverAnswer) {
  bool called = false;
  int id = connection.Call("X.y", Json::object(), "", 1s, [&](CallResult) { called = true; });
  connection.Abandon(id);
  transport->Push({{"id", id}, {"result", {}}});
  transport->PeerCloses();
  EXPECT_FALSE(called);
}

TEST_F(ConnectionFixture, ClosingFailsEveryPendingCallOnce) {
  std::vector<std::string> failures;
  std::string closedWhy;
  connection.OnClosed = [&](const std::string& why) { closedWhy = why; };
  for (const char* method : {"A.a", "B.b"})
    connection.Call(method, Json::object(), "S", 1s, [&](CallResult r) {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->kind, CallError::Kind::Closed);
      failures.push_back(r.error->message);
    });
  transport->PeerCloses();
  transport->PeerCloses();
  EXPECT_EQ(failures, (std::vector<std::string>{"Connection closed (A.a): the engine closed its pipe",
                                                "Connection closed (B.b): the engine closed its pipe"}));
  EXPECT_EQ(closedWhy, "the engine closed its pipe");
  EXPECT_TRUE(transport->closed);
  // A call after the close still answers, from the loop, never inline.
  bool answered = false;
  connection.Call("C.c", Json::object(), "", 1s, [&](CallResult r) { answered = r.error.has_value(); });
  EXPECT_FALSE(answered);
  Settle();
  EXPECT_TRUE(answered);
}

TEST_F(ConnectionFixture, ACallbackMayCallAgain) {
  std::vector<int> seen;
  connection.Call("A.a", Json::object(), "", 1s, [&](CallResult) {
    seen.push_back(1);
    connection.Call("B.b", Json::object(), "", 1s, [&](CallResult) { seen.push_back(2); });
  });
  transport->Push({{"id", 1}, {"result", {}}});
  transport->Push({{"id", 2}, {"result", {}}});
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST_F(ConnectionFixture, ALoneSurrogateInAReplyOrAnEventIsReadAsReplacement) {
  std::optional<CallResult> got;
  std::vector<std::string> events;
  connection.Call("Runtime.evaluate", Json::object(), "S", 1s, [&](CallResult r) { got = r; });
  connection.Route("S", [&](const std::string&, const Json& p) { events.push_back(p["message"]); });
  transport->OnMessage(R"({"id":1,"result":{"result":{"type":"string","value":"half \ud83d of it"}}})");
  transport->OnMessage(R"({"method":"Page.javascriptDialogOpening","params":{"message":"\udc00!"},"sessionId":"S"})");
  ASSERT_TRUE(got && got->Ok());
  EXPECT_EQ(got->value["result"]["value"], "half \xEF\xBF\xBD of it");
  EXPECT_EQ(events, std::vector<std::string>{"\xEF\xBF\xBD!"});
}

TEST_F(ConnectionFixture, AnUnreadableReplyFailsItsCallAtOnce) {
  std::optional<CallResult> got;
  connection.Call("Runtime.evaluate", Json::object(), "S", 1s, [&](CallResult r) { got = r; });
  transport->OnMessage(R"({"id":1,"result":{"value":"cut short)");
  ASSERT_TRUE(got && got->error);
  EXPECT_EQ(got->error->kind, CallError::Kind::Protocol);
  EXPECT_EQ(got->error->message, "Protocol error (Runtime.evaluate): unreadable reply");
  EXPECT_EQ(time.Elapsed(), 0ms);
}

TEST_F(ConnectionFixture, ASessionHearsItsOwnEventsAndLeavesItsCallsBehind) {
  std::vector<std::string> heard;
  bool answered = false;
  {
    engine::cdp::Session session(connection, "S1");
    session.OnEvent = [&](const std::string& m, const Json&) { heard.push_back(m); };
    session.Call("Page.enable", Json::object(), 1s, [&](CallResult) { answered = true; });
    EXPECT_EQ(transport->sent.back()["sessionId"], "S1");
    transport->Push({{"method", "Page.mine"}, {"params", Json::object()}, {"sessionId", "S1"}});
    transport->Push({{"method", "Page.theirs"}, {"params", Json::object()}, {"sessionId", "S2"}});
  }
  transport->Push({{"method", "Page.afterwards"}, {"params", Json::object()}, {"sessionId", "S1"}});
  transport->Push({{"id", 1}, {"result", Json::object()}});
  EXPECT_EQ(heard, std::vector<std::string>{"Page.mine"});
  EXPECT_FALSE(answered);
  EXPECT_EQ(connection.PendingCalls(), 0u);
}

// A session whose connection is gone still answers every call, from the
// loop, with the connection's "closed" error: nobody waits for ever.
TEST(SessionLifetime, ACallAfterTheConnectionWentCompletesAsClosed) {
  vcl::VirtualTime time;
  auto connection = std::make_unique<Connection>(vcl::Application().Io(), time,
                                                 std::make_unique<ScriptedTransport>());
  engine::cdp::Session session(*connection, "S1");
  connection.reset();
  std::optional<CallResult> got;
  session.Call("Page.enable", Json::object(), 1s, [&](CallResult r) { got = std::move(r); });
  EXPECT_FALSE(got);  // never from inside the call
  vcl::Application().ProcessMessages();
  ASSERT_TRUE(got && got->error);
  EXPECT_EQ(got->error->kind, CallError::Kind::Closed);
  EXPECT_EQ(got->error->message, "Connection closed (Page.enable)");
}

}  // namespace
