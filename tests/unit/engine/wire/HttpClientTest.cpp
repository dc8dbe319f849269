#include <gtest/gtest.h>

#include "wire/HttpClient.h"
#include "engine/wire/LoopbackPeers.h"

namespace {

using engine::EndpointAddress;
using engine::wire::HttpRequestHandle;
using engine::wire::HttpResponse;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

EndpointAddress Address(const std::string& url) {
  auto address = engine::ParseEndpoint(url);
  if (!address.Ok()) ADD_FAILURE() << url << ": " << address.error->message;
  return address.value;
}

// What a request's callback was given, and how often it ran.
struct Outcome {
  int calls = 0;
  std::optional<HttpResponse> response;
  std::string error;
};

struct HttpLoop : peers::Loop {
  [[nodiscard]] HttpRequestHandle Request(const std::string& url, engine::wire::HttpMethod method, const std::string& target,
                                          Outcome& outcome, std::chrono::milliseconds deadline = 5s,
                                          const std::string& body = "", const engine::wire::HttpHeaders& headers = {}) {
    return engine::wire::HttpRequest(io, Address(url), method, target, body, headers, deadline,
                                    [&outcome](engine::Result<HttpResponse> response) {
                                      ++outcome.calls;
                                      if (response.Ok()) outcome.response = std::move(response.value);
                                      outcome.error = response.Ok() ? "" : response.error->message;
                                    });
  }
  void Drain() {
    while (io.poll() > 0) {}
  }
};

struct HttpClient : testing::Test, HttpLoop {
  peers::HttpPeer peer{io};
  std::string Base() const { return "http://127.0.0.1:" + peer.Port(); }
};

TEST_F(HttpClient, AnswerComesBackWithStatusAndBodyAndTheRequestAsAddressed) {
  struct Case {
    engine::wire::HttpMethod method;
    http::verb sent;  // what the server sees
    std::string userinfo, target;
    http::status status;
    std::string body, authorization;
  };
  for (const Case& c : {Case{engine::wire::HttpMethod::Get, http::verb::get, "", "/status", http::status::ok, R"({"value":{"ready":true}})", ""},
                        Case{engine::wire::HttpMethod::Delete, http::verb::delete_, "grid:s3cret@", "/session/ab12", http::status::not_found,
                             "no such session", "Basic Z3JpZDpzM2NyZXQ="}}) {
    peers::HttpPeer peer(io);
    peer.status = c.status;
    peer.body = c.body;
    Outcome outcome;
    auto request = Request("http://" + c.userinfo + "127.0.0.1:" + peer.Port() + "/wd/hub?token=t", c.method,
                           c.target, outcome);
    ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
    ASSERT_TRUE(outcome.response) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.response->status, static_cast<int>(c.status));
    EXPECT_EQ(outcome.response->body, c.body);
    EXPECT_EQ(peer.request->method(), c.sent);
    EXPECT_EQ(peer.request->target(), c.target);
    EXPECT_EQ((*peer.request)[http::field::host], "127.0.0.1:" + peer.Port());
    EXPECT_EQ((*peer.request)[http::field::authorization], c.authorization);
    Drain();
    EXPECT_EQ(outcome.calls, 1);
  }
}

TEST_F(HttpClient, PostCarriesTheJsonBodyAndHeadersAsSent) {
  const std::string body = R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","x":"é"}}})";
  Outcome outcome;
  auto request = Request(Base(), engine::wire::HttpMethod::Post, "/session", outcome, 5s, body,
                         {{"Content-Type", "application/json; charset=utf-8"}, {"X-Trace", "1"}});
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
  ASSERT_TRUE(peer.request);
  EXPECT_EQ(peer.request->method(), http::verb::post);
  EXPECT_EQ(peer.request->body(), body);
  EXPECT_EQ((*peer.request)[http::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ((*peer.request)[http::field::content_length], std::to_string(body.size()));
  EXPECT_EQ((*peer.request)["X-Trace"], "1");
  EXPECT_EQ(outcome.response->status, 200);
}

TEST_F(HttpClient, SilentServerRunsIntoTheDeadline) {
  peer.answer = false;
  Outcome outcome;
  auto start = Clock::now();
  auto request = Request(Base(), engine::wire::HttpMethod::Get, "/status", outcome, 200ms);
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.error, "GET " + Base() + "/status failed: no answer within 200 ms (waiting for the response)");
  EXPECT_TRUE(RunUntil([&] { return peer.ended; })) << "the connection is let go";
}

TEST_F(HttpClient, CancelledOrDroppedRequestNeverAnswers) {
  for (bool drop : {false, true}) {
    peers::HttpPeer peer(io);
    peer.answer = false;
    Outcome outcome;
    auto request = Request("http://127.0.0.1:" + peer.Port(), engine::wire::HttpMethod::Delete, "/session/1", outcome);
    ASSERT_TRUE(RunUntil([&] { return peer.request.has_value(); }));
    if (drop)
      request = HttpRequestHandle();
    else
      request.Cancel();
    ASSERT_TRUE(RunUntil([&] { return peer.ended; }));
    Drain();
    EXPECT_EQ(outcome.calls, 0);
    request.Cancel();  // harmless twice
  }
}

TEST_F(HttpClient, FailuresNameTheMethodTheMaskedUrlAndTheStep) {
  std::string closed = peers::ClosedPort(io);
  Outcome refused;
  auto first = Request("http://grid:s3cret@127.0.0.1:" + closed, engine::wire::HttpMethod::Post, "/session?token=t0k", refused);
  peer.body = std::string(engine::wire::kMaxHttpBody + 1, 'z');
  Outcome tooLarge;
  auto second = Request(Base(), engine::wire::HttpMethod::Get, "/big", tooLarge);
  ASSERT_TRUE(RunUntil([&] { return refused.calls > 0 && tooLarge.calls > 0; }));
  EXPECT_EQ(refused.error, "POST http://***@127.0.0.1:" + closed + "/session?token=*** failed: Connection refused");
  EXPECT_EQ(tooLarge.error, "GET " + Base() + "/big failed: cannot read the response: body limit exceeded");
  EXPECT_FALSE(refused.response);
  EXPECT_FALSE(tooLarge.response);
}

class SecureHttpClient : public testing::Test, public HttpLoop {
 public:
  static void SetUpTestSuite() { authority.Create(); }
  static void TearDownTestSuite() { authority.Remove(); }
  static peers::TestAuthority authority;
};
peers::TestAuthority SecureHttpClient::authority;

TEST_F(SecureHttpClient, HttpsAnswersOnlyFromATrustedCertificate) {
  auto context = authority.ServerContext("localhost");
  for (const char* trusted : {"ca.pem", "other-ca.pem"}) {
    peers::TrustFile trust(authority.File(trusted));
    peers::HttpPeer peer(io, &context);
    peer.body = "secure";
    Outcome outcome;
    std::string url = "https://localhost:" + peer.Port();
    auto request = Request(url, engine::wire::HttpMethod::Get, "/status", outcome);
    ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
    if (std::string(trusted) == "ca.pem") {
      ASSERT_TRUE(outcome.response) << outcome.error;
      EXPECT_EQ(outcome.response->body, "secure");
    } else {
      EXPECT_EQ(outcome.error, "GET " + url +
                                   "/status failed: the TLS handshake failed: certificate verify failed "
                                   "(unable to get local issuer certificate)");
    }
  }
}

}  // namespace
