// Letting a Grid go while a session request is still unanswered: the Grid
// makes that session anyway, so the answer is awaited within its bound and
// the session deleted within the release bound; a Grid that stays silent is
// left to its idle time-out, with a warning that says so.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "browser/GridAllocator.h"
#include "engine/wire/LoopbackPeers.h"
#include "wire/Transport.h"

namespace {

using engine::browser::GridAllocator;
using engine::wire::Transport;
using namespace std::chrono_literals;
namespace http = peers::http;

// A Grid on 127.0.0.1 that holds every session request until told to
// answer it and confirms every deletion at once.
class QueueingGrid {
 public:
  explicit QueueingGrid(boost::asio::io_context& io) : io_(io), acceptor_(io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

  // Answers the oldest held session request with session `id`.
  void AnswerSession(const std::string& id) {
    auto exchange = held_.front();
    held_.pop_front();
    exchange->response.result(http::status::ok);
    exchange->response.body() = R"({"value":{"sessionId":")" + id +
                                R"(","capabilities":{"se:cdp":"ws://127.0.0.1:1/session/)" + id + R"(/se/cdp"}}})";
    Send(exchange);
  }

  size_t held() const { return held_.size(); }
  std::vector<std::string> deleted;  // targets of the DELETE requests seen

 private:
  struct Exchange {
    explicit Exchange(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}
    peers::beast::tcp_stream stream;
    peers::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response{http::status::ok, 11};
  };

  void Accept() {
    acceptor_.async_accept(io_, [this](const peers::error_code& ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      auto exchange = std::make_shared<Exchange>(std::move(socket));
      http::async_read(exchange->stream, exchange->buffer, exchange->request,
                       [this, exchange](const peers::error_code& ec, size_t) {
                         if (ec) return;
                         if (exchange->request.method() == http::verb::post) return held_.push_back(exchange);
                         deleted.push_back(std::string(exchange->request.target()));
                         Send(exchange);
                       });
      Accept();
    });
  }

  static void Send(const std::shared_ptr<Exchange>& exchange) {
    exchange->response.prepare_payload();
    http::async_write(exchange->stream, exchange->response, [exchange](const peers::error_code&, size_t) {});
  }

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::deque<std::shared_ptr<Exchange>> held_;
};

struct GridRelease : testing::Test, peers::Loop {
  QueueingGrid grid{io};
  engine::TimeLimits limits = [] {
    engine::TimeLimits l;
    l.release = 300ms;
    l.pendingSession = 400ms;
    return l;
  }();
  std::vector<std::string> warnings;
  std::unique_ptr<GridAllocator> allocator;
  int allocations = 0;  // answers to Allocate
  bool released = false;

  void SetUp() override {
    auto address = engine::ParseEndpoint(grid.Url());
    ASSERT_TRUE(address.Ok()) << address.error->message;
    allocator = std::make_unique<GridAllocator>(io, address.value, limits,
                                                [this](const std::string& line) { warnings.push_back(line); });
    allocator->Allocate([this](engine::Result<std::unique_ptr<Transport>>) { ++allocations; });
    ASSERT_TRUE(RunUntil([&] { return grid.held() == 1; }));
    allocator->Release([this] { released = true; });
  }
};

TEST_F(GridRelease, ASessionMadeAfterWeLetGoIsDeletedWithinTheBound) {
  grid.AnswerSession("late");
  ASSERT_TRUE(RunUntil([&] { return released; }, 2s));
  EXPECT_EQ(grid.deleted, std::vector<std::string>{"/session/late"});
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(allocations, 0) << "nobody waits for that browser any more";
}

TEST_F(GridRelease, ARequestStillUnansweredAtTheBoundIsLeftWithAWarning) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil([&] { return released; }, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, limits.pendingSession);
  EXPECT_TRUE(grid.deleted.empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("The Selenium Grid at " + grid.Url() + "/ had not answered a session request"),
            std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find("idle time-out"), std::string::npos) << warnings[0];
  EXPECT_EQ(allocations, 0);
}

}  // namespace

namespace {

TEST(GridReason, TheMessagesFirstLineWithCredentialsMasked) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"value":{"error":"session not created","message":"Could not start a new session. Response code 500. Message: session not created: Chrome instance exited. Examine ChromeDriver verbose log to determine the cause.\nHost info: host: 'node', ip: '10.0.0.2'\nBuild info: version: '4.20.0'"}})",
       "Could not start a new session. Response code 500. Message: session not created: Chrome instance exited. Examine "
       "ChromeDriver verbose log to determine the cause."},
      {R"({"value":{"error":"unknown error","message":"cannot reach http://grid:s3cret@hub:4444/wd/hub?token=abc123&x=1"}})",
       "cannot reach http://***@hub:4444/wd/hub?token=***&x=1"},
      {R"({"value":{"error":"invalid argument","message":"password: hunter2 is wrong"}})", "password: *** is wrong"},
      {R"({"value":{"error":"session not created"}})", "session not created"},
      {"<html>Bad Gateway</html>", ""},
      {"", ""},
  };
  for (const auto& [body, reason] : cases) EXPECT_EQ(GridAllocator::Reason(body), reason) << body;
  const std::string longer = GridAllocator::Reason(R"({"value":{"message":")" + std::string(1000, 'x') + R"("}})");
  EXPECT_EQ(longer.size(), 303u);
}

}  // namespace
