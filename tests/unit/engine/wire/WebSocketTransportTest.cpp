#include <gtest/gtest.h>

#include "engine/wire/LoopbackPeers.h"
#include "wire/WebSocketTransport.h"

namespace {

using engine::EndpointAddress;
using engine::wire::WebSocketTransport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

// ADD_FAILURE records the failure without leaving the function, so a bad url marks the test as
// failed and the caller still gets a value to go on with.
EndpointAddress Address(const std::string& url) {
  auto address = engine::ParseEndpoint(url);
  if (!address.Ok()) ADD_FAILURE() << url << ": " << address.error->message;
  return address.value;
}

// A transport connecting to `url`, and everything it reported.
struct Client {
  // Three states: unset while no answer has come, "" for success, otherwise the error message. A
  // wait for `connected == ""` therefore runs to its full limit when the connect fails, while a
  // wait for has_value() ends on either answer.
  std::optional<std::string> connected;  // what Connect answered
  std::vector<std::string> messages;
  std::vector<std::string> closes;
  // Declared last, so it is destroyed first: the callbacks below capture `this` and write to the
  // fields above, which must outlive the transport.
  std::unique_ptr<WebSocketTransport> transport;

  Client(boost::asio::io_context& io, const std::string& url, WebSocketTransport::Timeouts timeouts = {})
      : transport(std::make_unique<WebSocketTransport>(io, Address(url), timeouts)) {
    // Both callbacks are in place before Connect starts, so no early report can be missed. They
    // hold this object's address, so a Client must stay where it was built.
    transport->OnMessage = [this](std::string_view message) { messages.emplace_back(message); };
    transport->OnClose = [this](const std::string& why) { closes.push_back(why); };
    transport->Connect(
        [this](engine::Result<void> done) { connected = done.Ok() ? std::string() : done.error->message; });
  }
};

// Loop is a base, so `io` exists before `peer` is built on it and outlives it.
struct WebSocketLink : testing::Test, peers::Loop {
  peers::WsPeer peer{io};
  std::string Url() const { return "ws://127.0.0.1:" + peer.Port() + "/devtools/browser/x"; }
  // Runs whatever is ready, so that a stray callback would show.
  void Drain() {
    // poll runs only handlers that are ready and never waits, so a timer not yet due stays unseen.
    // The loop's work guard keeps it from stopping when it runs dry, so it can be turned again
    // afterwards.
    while (io.poll() > 0) {}
  }
};

TEST_F(WebSocketLink, MessagesTravelBothWaysWholeAndInOrder) {
  Client client(io, Url());
  std::vector<std::string> sent;
  for (int i = 0; i < 1000; ++i) sent.push_back(R"({"id":)" + std::to_string(i) + "}");
  // 17u << 20 is 17,825,792 bytes, above 16,777,216 but below the 64u << 20 that the peer accepts,
  // so the client's own limit is tested on the echo.
  sent.push_back(std::string(17u << 20, 'x'));  // past Beast's default cap of 16 MB
  sent.push_back("after the large one");
  for (const std::string& message : sent) client.transport->Send(message);  // sent before the link is up: they wait

  // The peer echoes each message, so 1002 must come back: 1000 small ones, the large one and the
  // one after it.
  ASSERT_TRUE(RunUntil([&] { return client.messages.size() == sent.size(); }));
  EXPECT_EQ(client.connected, "");
  EXPECT_TRUE(peer.received == sent);
  EXPECT_TRUE(client.messages == sent);
  EXPECT_TRUE(client.closes.empty());
}

TEST_F(WebSocketLink, HandshakeCarriesTheHostAsGivenNoOriginAndCredentialsWhenGiven) {
  struct Case {
    std::string host, pathAndQuery, userinfo, authorization;
  };
  // The third case has escaped separators: the user is "us@er" and the password "pa:ss", so the
  // header must hold the Base64 of "us@er:pa:ss". Encoding the userinfo without unescaping it
  // would give another value.
  for (const Case& c : {Case{"127.0.0.1", "/devtools/browser/x", "", ""},
                        Case{"localhost", "/devtools/browser/x?token=t0k&launch=1", "", ""},
                        Case{"localhost", "/chromium", "us%40er:pa%3Ass@", "Basic dXNAZXI6cGE6c3M="}}) {
    // A peer serves one connection, so each case needs its own; this one hides the fixture's.
    peers::WsPeer peer(io);
    Client client(io, "ws://" + c.userinfo + c.host + ":" + peer.Port() + c.pathAndQuery);
    ASSERT_TRUE(RunUntil([&] { return client.connected.has_value(); }));
    EXPECT_EQ(*client.connected, "");
    EXPECT_EQ(peer.upgrade.target(), c.pathAndQuery);
    EXPECT_EQ(peer.upgrade[http::field::host], c.host + ":" + peer.Port());
    EXPECT_EQ(peer.upgrade.count(http::field::origin), 0u);
    // A missing field reads as an empty string, so this also checks that the first two cases send
    // no credentials.
    EXPECT_EQ(peer.upgrade[http::field::authorization], c.authorization);
  }
}

TEST_F(WebSocketLink, RefusedPortFailsAtOnceWithTheMaskedAddress) {
  // The probing acceptor is closed when ClosedPort returns, which leaves a port number where a
  // connect is refused.
  std::string port = peers::ClosedPort(io);
  Client client(io, "ws://alice:s3cret@127.0.0.1:" + port + "/devtools/browser/x?token=t0ken");
  ASSERT_TRUE(RunUntil([&] { return client.connected.has_value(); }));
  EXPECT_EQ(*client.connected,
            "cannot connect to ws://***@127.0.0.1:" + port + "/devtools/browser/x?token=***: Connection refused");
  // A connect that fails is reported through Connect's answer alone, not through OnClose as well.
  EXPECT_TRUE(client.closes.empty());
}

TEST_F(WebSocketLink, PeerSilentAfterAcceptingFailsTheConnectWithinItsBound) {
  peer.silent = true;
  auto start = Clock::now();
  // The first value bounds the connect and the second is the idle time, kept long here so that it
  // cannot be what ends the wait.
  Client client(io, Url(), {200ms, 15s});
  ASSERT_TRUE(RunUntil([&] { return client.connected.has_value(); }));
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_EQ(*client.connected, "cannot connect to " + Url() + ": no answer within 200 ms (WebSocket handshake)");
  EXPECT_TRUE(RunUntil([&] { return peer.ended; })) << "the connection is let go";
}

TEST_F(WebSocketLink, PeerEndingTheConnectionIsReportedOnce) {
  struct Case {
    std::function<void(peers::WsPeer&)> end;
    std::string lead, tail;  // the report, around the address
  };
  for (const Case& c : {Case{[](peers::WsPeer& p) { p.CloseWith("shutting down"); }, "the browser at ",
                             " closed the connection (shutting down)"},
                        Case{[](peers::WsPeer& p) { p.DropConnection(); }, "the connection to ", " failed: "}}) {
    peers::WsPeer peer(io);
    std::string url = "ws://127.0.0.1:" + peer.Port() + "/devtools/browser/x";
    Client client(io, url);
    ASSERT_TRUE(RunUntil([&] { return client.connected == ""; }));
    c.end(peer);
    ASSERT_TRUE(RunUntil([&] { return !client.closes.empty(); }));
    // The link is already reported as closed; a late Send must not bring a second report.
    client.transport->Send("too late");
    Drain();
    ASSERT_EQ(client.closes.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix check. It leaves the
    // system's own error text after " failed: " open.
    EXPECT_EQ(client.closes[0].rfind(c.lead + url + c.tail, 0), 0u) << client.closes[0];
  }
}

TEST_F(WebSocketLink, PeerThatStopsAnsweringPingsIsClosedAfterAboutIdle) {
  // Beast answers a ping only while a read is under way, so a peer that does not read leaves the
  // pings without a reply.
  peer.deaf = true;
  auto start = Clock::now();
  Client client(io, Url(), {1s, 300ms});
  ASSERT_TRUE(RunUntil([&] { return !client.closes.empty(); }));
  auto took = Clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(client.closes, std::vector<std::string>{"the browser at " + Url() +
                                                    " stopped answering (nothing for 300 ms, not even a ping reply)"});
}

TEST_F(WebSocketLink, QuietPeerThatAnswersPingsStaysConnected) {
  Client client(io, Url(), {1s, 100ms});
  ASSERT_TRUE(RunUntil([&] { return peer.pings >= 4; }));  // two idle periods
  client.transport->Send("still there?");
  ASSERT_TRUE(RunUntil([&] { return !client.messages.empty(); }));
  EXPECT_EQ(client.messages, std::vector<std::string>{"still there?"});
  EXPECT_TRUE(client.closes.empty());
}

TEST_F(WebSocketLink, CloseOrDestructionDuringTheHandshakeCallsNothingBack) {
  // The peer has no TLS context, and none is needed: being silent, it drops the client's first TLS
  // bytes just as it drops an upgrade request.
  for (std::string scheme : {"ws", "wss"}) {  // stuck in the WebSocket or in the TLS handshake
    for (bool destroy : {false, true}) {
      SCOPED_TRACE(scheme + (destroy ? ", destroyed" : ", closed"));
      peers::WsPeer peer(io);
      peer.silent = true;
      // The 2 s bound is shorter than RunUntil's 10 s. If Close did nothing, the connect would
      // time out within the wait and set `connected`, and the check below would fail.
      Client client(io, scheme + "://127.0.0.1:" + peer.Port() + "/devtools/browser/x", {2s, 15s});
      ASSERT_TRUE(RunUntil([&] { return peer.accepted; }));
      if (destroy)
        client.transport.reset();
      else
        client.transport->Close();
      ASSERT_TRUE(RunUntil([&] { return peer.ended; }));
      Drain();
      EXPECT_FALSE(client.connected);
      EXPECT_TRUE(client.closes.empty());
    }
  }
}

TEST_F(WebSocketLink, CloseSaysGoodbyeWithACloseFrame) {
  Client client(io, Url());
  ASSERT_TRUE(RunUntil([&] { return client.connected == ""; }));
  client.transport->Close();
  client.transport->Send("after close");
  ASSERT_TRUE(RunUntil([&] { return peer.ended; }));
  Drain();
  // Set only when the peer's read ended with Beast's `closed` error, so a bare TCP close would not
  // pass.
  EXPECT_TRUE(peer.closeFrame);
  EXPECT_TRUE(peer.received.empty());
  EXPECT_TRUE(client.closes.empty());
}

TEST_F(WebSocketLink, DestructionWithTrafficUnderWayIsHarmless) {
  Client client(io, Url());
  ASSERT_TRUE(RunUntil([&] { return client.connected == ""; }));
  client.transport->Send(std::string(8u << 20, 'y'));
  for (int i = 0; i < 100; ++i) client.transport->Send("queued");
  peer.Send("on its way");
  // The loop has not turned since the Sends, so the peer's message cannot have been delivered yet
  // and `messages` must stay empty.
  client.transport.reset();
  ASSERT_TRUE(RunUntil([&] { return peer.ended; }));
  Drain();
  EXPECT_TRUE(client.messages.empty());
  EXPECT_TRUE(client.closes.empty());
}

TEST_F(WebSocketLink, DestroyedFromItsOwnMessageCallback) {
  Client client(io, Url());
  ASSERT_TRUE(RunUntil([&] { return client.connected == ""; }));
  client.transport->OnMessage = [&](std::string_view message) {
    client.messages.emplace_back(message);
    // This destroys the transport whose callback is still running, so it has to be the last
    // statement; the message is copied first because the view may point into the transport.
    client.transport.reset();
  };
  for (const char* message : {"one", "two", "three"}) peer.Send(message);
  ASSERT_TRUE(RunUntil([&] { return peer.ended; }));
  Drain();
  EXPECT_EQ(client.messages, std::vector<std::string>{"one"});
  EXPECT_TRUE(client.closes.empty());
}

struct TlsCase {
  const char* name;
  const char* trust;        // the file SSL_CERT_FILE names; "" unsets it
  const char* certificate;  // what the server presents
  const char* host;         // what the client asks for
  const char* error;        // "" when the connection is accepted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in TlsCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class SecureWebSocket : public testing::TestWithParam<TlsCase>, public peers::Loop {
 public:
  // Runs once for the whole suite, so the cases share one set of keys and certificates instead of
  // calling openssl each time.
  static void SetUpTestSuite() { authority.Create(); }
  static void TearDownTestSuite() { authority.Remove(); }
  static peers::TestAuthority authority;
};
peers::TestAuthority SecureWebSocket::authority;

TEST_P(SecureWebSocket, OnlyATrustedCertificateForTheHostIsAccepted) {
  const TlsCase& c = GetParam();
  peers::TrustFile trust(*c.trust ? authority.File(c.trust) : "");
  // The peer keeps a pointer to this context, so it is declared before the peer and outlives it.
  auto context = authority.ServerContext(c.certificate);
  peers::WsPeer peer(io, &context);
  std::string url = std::string("wss://") + c.host + ":" + peer.Port() + "/devtools/browser/x";
  Client client(io, url);
  ASSERT_TRUE(RunUntil([&] { return client.connected.has_value(); }));
  if (*c.error) {
    EXPECT_EQ(*client.connected, "cannot connect to " + url + ": " + c.error);
    // Holds whether the server sees the refusal in its handshake or only when it reads the
    // upgrade, as both paths set `ended`.
    EXPECT_TRUE(RunUntil([&] { return peer.ended; }));
    EXPECT_FALSE(peer.open);
    return;
  }
  EXPECT_EQ(*client.connected, "");
  EXPECT_EQ(peer.upgrade[http::field::host], std::string(c.host) + ":" + peer.Port());
  client.transport->Send("over TLS");
  ASSERT_TRUE(RunUntil([&] { return !client.messages.empty(); }));
  EXPECT_EQ(client.messages, std::vector<std::string>{"over TLS"});
}

constexpr const char* kUnknownIssuer =
    "the TLS handshake failed: certificate verify failed (unable to get local issuer certificate)";
constexpr const char* kOtherHost = "the TLS handshake failed: certificate verify failed (hostname mismatch)";

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureWebSocket,
    testing::Values(TlsCase{"TrustedForTheName", "ca.pem", "localhost", "localhost", ""},
                    TlsCase{"TrustedForTheAddress", "ca.pem", "localhost", "127.0.0.1", ""},
                    TlsCase{"AnotherAuthority", "other-ca.pem", "localhost", "localhost", kUnknownIssuer},
                    TlsCase{"OnlyTheSystemsAuthorities", "", "localhost", "localhost", kUnknownIssuer},
                    TlsCase{"IssuedForAnotherName", "ca.pem", "elsewhere", "localhost", kOtherHost},
                    TlsCase{"IssuedForAnotherNameNotTheAddress", "ca.pem", "elsewhere", "127.0.0.1", kOtherHost}),
    [](const testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

}  // namespace
