/*
 * Asks a Selenium Grid for a browser session over HTTP, connects a WebSocket to the DevTools
 * address in the answer, and hands that transport to the caller. Allocate sends the request,
 * OnSession reads the answer and connects, and session_ holds the id until DeleteSession takes it.
 * requestState_ decides whom an answer belongs to: one that comes after Release goes to
 * OnLateAnswer, which only deletes the session it names.
 */
#include "browser/GridAllocator.h"

#include <algorithm>
#include <regex>
#include <nlohmann/json.hpp>
#include <utility>

#include "browser/BrowserFlags.h"
#include "wire/HttpClient.h"
#include "wire/WebSocketTransport.h"

namespace engine::browser {
namespace {

using Json = nlohmann::json;

}  // namespace

GridAllocator::GridAllocator(boost::asio::io_context& io, EndpointAddress grid, const TimeLimits& limits, Warn warn,
                             std::string proxyServer)
    : io_(io), grid_(std::move(grid)), limits_(limits), warn_(std::move(warn)), proxyServer_(std::move(proxyServer)),
      time_(io) {}

GridAllocator::~GridAllocator() = default;

std::string GridAllocator::SessionRequest(const std::string& proxyServer) {
  Json args = Json::array({"--headless=new"});
  for (const std::string& flag : CommonBrowserFlags(proxyServer)) args.push_back(flag);
  // The JSON library turns a braced list into an object only when each element is itself a pair
  // that starts with a string. The two switch names are plain strings, so they become an array, as
  // excludeSwitches needs.
  Json request = {{"capabilities",
                   {{"alwaysMatch",
                     {{"browserName", "chrome"},
                      {"goog:chromeOptions", {{"args", args}, {"excludeSwitches", {"enable-automation", "disable-popup-blocking"}}}}}}}}};
  return request.dump();
}

std::string GridAllocator::Reason(const std::string& body) {
  constexpr size_t kMost = 300;
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
  // object, so the reason ends up empty.
  Json answer = Json::parse(body, nullptr, false);
  const Json* value = answer.is_object() && answer.contains("value") && answer["value"].is_object() ? &answer["value"]
                                                                                                     : nullptr;
  std::string message = value ? value->value("message", "") : "";
  if (message.empty() && value) message = value->value("error", "");
  // Selenium follows the message with build and system information.
  message = message.substr(0, message.find_first_of("\r\n"));
  // Credentials in an address, and values of names that carry secrets.
  static const std::regex userinfo(R"(://[^/@\s]*@)");
  static const std::regex secrets(R"(((token|password|passwd|secret|key|auth|authorization|credential)s?["']?\s*[=:]\s*["']?)([^&\s"',;]+))",
                                  std::regex::icase);
  message = std::regex_replace(message, userinfo, "://***@");
  message = std::regex_replace(message, secrets, "$1***");
  if (message.size() > kMost) message = message.substr(0, kMost) + "...";
  return message;
}

std::string GridAllocator::StartFailure(const std::string& why) const {
  return Describe() + " gave no browser: " + why;
}

// A session request waits in the Grid's queue until a node has room, up to
// the session bound.
void GridAllocator::Allocate(Done done) {
  requestState_ = Request::Waiting;
  // A target of "/" gives "/session", and "/wd/hub" gives "/wd/hub/session".
  request_ = wire::HttpRequest(
      io_, grid_, wire::HttpMethod::Post, grid_.target == "/" ? "/session" : grid_.target + "/session",
      SessionRequest(proxyServer_), {{"Content-Type", "application/json; charset=utf-8"}}, limits_.session,
      liveness_.Guard([this, done](Result<wire::HttpResponse> response) {
        // The state is read, then set to None before any callback runs, because `done` may call
        // Release, which would otherwise wait for an answer that has already come.
        const bool letGo = requestState_ == Request::LetGo;
        requestState_ = Request::None;
        request_.Cancel();
        if (letGo) return OnLateAnswer(response);
        if (!response.Ok()) return done(Result<std::unique_ptr<wire::Transport>>::Failure(*response.error));
        if (response.value.status != 200) {
          const std::string reason = Reason(response.value.body);
          return done(Result<std::unique_ptr<wire::Transport>>::Failure(
              Failure("the session request was answered with HTTP " + std::to_string(response.value.status) +
                      (reason.empty() ? "" : ": " + reason))));
        }
        OnSession(response.value.body, done);
      }));
}

void GridAllocator::OnSession(const std::string& body, Done done) {
  Json answer = Json::parse(body, nullptr, false);
  const Json* value = answer.is_object() && answer.contains("value") ? &answer["value"] : nullptr;
  std::string id = value ? value->value("sessionId", "") : "";
  std::string cdp;
  if (value && value->contains("capabilities") && (*value)["capabilities"].is_object())
    cdp = (*value)["capabilities"].value("se:cdp", "");
  if (id.empty() || cdp.empty()) {
    return done(Result<std::unique_ptr<wire::Transport>>::Failure(
        Failure("the Grid's answer names no session with a DevTools address")));
  }
  // Stored before the address is parsed, so that the failure paths below have a session to delete.
  // They pass no callback: the caller hears of the failure without waiting for the delete.
  session_ = id;
  Result<EndpointAddress> address = ParseEndpoint(cdp);
  if (!address.Ok()) {
    DeleteSession(limits_.release, nullptr);
    return done(Result<std::unique_ptr<wire::Transport>>::Failure(
        Failure("the session's DevTools address is unusable: " + address.error->message)));
  }
  // Credentials for the Grid are credentials for its DevTools proxy too.
  if (address.value.user.empty()) {
    address.value.user = grid_.user;
    address.value.password = grid_.password;
  }
  connecting_ = std::make_unique<wire::WebSocketTransport>(io_, address.value,
                                                      wire::WebSocketTransport::Timeouts{limits_.connect, limits_.idle});
  connecting_->Connect(liveness_.Guard([this, done](Result<void> connected) {
    if (!connected.Ok()) {
      connecting_.reset();
      DeleteSession(limits_.release, nullptr);
      return done(Result<std::unique_ptr<wire::Transport>>::Failure(*connected.error));
    }
    // The move leaves connecting_ null, so a later Release does not close the transport the caller
    // now owns. session_ stays set, and that Release deletes the session.
    done(Result<std::unique_ptr<wire::Transport>>::Of(std::move(connecting_)));
  }));
}

void GridAllocator::Release() { Release(nullptr); }

void GridAllocator::Release(std::function<void()> done) {
  connecting_.reset();
  // A waiting request is not cancelled here, since only its answer tells the id of the session to
  // delete.
  if (requestState_ == Request::Waiting) return AwaitRequest(std::move(done));
  request_.Cancel();
  DeleteSession(limits_.release, std::move(done));
}

// The Grid makes the session whether or not we still wait for it: the
// answer is awaited within its own bound (a node under load takes seconds
// to start a browser) and its session deleted within the release bound.
void GridAllocator::AwaitRequest(std::function<void()> done) {
  requestState_ = Request::LetGo;
  released_ = std::move(done);
  releaseBound_ = time_.After(limits_.pendingSession, liveness_.Guard([this] {
    if (requestState_ != Request::LetGo) return;
    request_.Cancel();
    requestState_ = Request::None;
    if (warn_)
      warn_("pageSifter: " + Describe() + " had not answered a session request within " +
            std::to_string(limits_.pendingSession.count()) + " ms; it ends the session it makes by its own idle time-out\r\n");
    // Both this alarm and OnLateAnswer take released_ out with exchange before calling it, so the
    // waiting Release is completed once and its callback may start anew.
    if (auto released = std::exchange(released_, nullptr)) released();
  }));
}

void GridAllocator::OnLateAnswer(const Result<wire::HttpResponse>& response) {
  releaseBound_.reset();
  if (response.Ok() && response.value.status == 200) {
    Json answer = Json::parse(response.value.body, nullptr, false);
    if (answer.is_object() && answer.contains("value") && answer["value"].is_object())
      session_ = answer["value"].value("sessionId", "");
  }
  // When the late answer was a failure or named no session, session_ is empty and DeleteSession
  // calls the callback at once, so Release still completes.
  DeleteSession(limits_.release, std::exchange(released_, nullptr));
}

// Bounded: a Grid that does not answer keeps the session until its own
// idle time-out, and says so.
void GridAllocator::DeleteSession(std::chrono::milliseconds deadline, std::function<void()> done) {
  if (session_.empty()) {
    if (done) done();
    return;
  }
  // Taking the id out first means that a second Release finds no session and sends no second
  // delete.
  std::string id = std::exchange(session_, std::string());
  std::string base = grid_.target == "/" ? "" : grid_.target;
  // Each delete has a handle of its own in deleting_, so that a new Allocate, or the Cancel of
  // request_ in Release, does not touch it.
  deleting_.push_back(wire::HttpRequest(
      io_, grid_, wire::HttpMethod::Delete, base + "/session/" + id, "", {}, deadline,
      [this, alive = liveness_.token(), id, done = std::move(done)](Result<wire::HttpResponse> response) {
        // Members are used only while the allocator is alive; `done` needs none of them and is
        // called either way.
        if (alive.Alive() && (!response.Ok() || response.value.status >= 300) && warn_)
          warn_("pageSifter: " + Describe() + " did not confirm the end of session " + id +
                (response.Ok() ? " (HTTP " + std::to_string(response.value.status) + ")"
                               : " (" + response.error->message + ")") +
                "; the Grid ends it by its own idle time-out\r\n");
        if (done) done();
      }));
}

}  // namespace engine::browser
