#pragma once
// One attached target's session: what it sends carries its session id, and
// it hears only its own events. Leaving it (destroying it) stops its events;
// calls it still has pending are forgotten. A call once the connection is
// gone completes, from the loop, with the connection's "closed" error.
#include <set>
#include <string>

#include "cdp/Connection.h"

namespace engine::cdp {

class Session {
 public:
  Session(Connection& connection, std::string id);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& Id() const { return id_; }
  // As Connection::Call, for this session.
  int Call(const std::string& method, Json params, std::chrono::milliseconds deadline,
           Connection::Callback done);
  // The same with the reply ignored.
  void Send(const std::string& method, Json params, std::chrono::milliseconds deadline);

  Connection::EventHandler OnEvent;

 private:
  Connection& connection_;
  vcl::Liveness::Token connectionAlive_;  // the connection may go first
  std::string id_;
  std::set<int> calls_;  // pending calls, abandoned when the session goes
  vcl::Liveness liveness_;
};

}  // namespace engine::cdp
