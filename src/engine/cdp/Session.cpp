#include "cdp/Session.h"

#include "Application.h"

namespace engine::cdp {

Session::Session(Connection& connection, std::string id)
    : connection_(connection), connectionAlive_(connection.Alive()), id_(std::move(id)) {
  connection_.Route(id_, [this](const std::string& method, const Json& params) {
    if (auto handler = OnEvent) handler(method, params);
  });
}

Session::~Session() {
  if (!connectionAlive_.Alive()) return;
  connection_.Route(id_, nullptr);
  for (int id : calls_) connection_.Abandon(id);
}

int Session::Call(const std::string& method, Json params, std::chrono::milliseconds deadline,
                  Connection::Callback done) {
  if (!connectionAlive_.Alive()) {
    vcl::Application().Post(liveness_.Guard([method, done = std::move(done)] {
      if (done) done({{}, ClosedError(method)});
    }));
    return 0;
  }
  auto id = std::make_shared<int>(0);
  *id = connection_.Call(method, std::move(params), id_, deadline,
                         liveness_.Guard([this, id, done = std::move(done)](CallResult result) {
                           calls_.erase(*id);
                           if (done) done(std::move(result));
                         }));
  calls_.insert(*id);
  return *id;
}

void Session::Send(const std::string& method, Json params, std::chrono::milliseconds deadline) {
  Call(method, std::move(params), deadline, nullptr);
}

}  // namespace engine::cdp
