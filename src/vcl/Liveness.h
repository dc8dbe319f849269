#pragma once
// The one lifetime rule for work that finishes after it was started: the
// work holds a weak token of its owner, never the owner itself, and its
// callback runs only while the owner lives and has not revoked what it
// handed out. So a callback runs at most once per completion, and never
// once its owner has cancelled it (by Revoke() or by going away).
#include <memory>
#include <utility>

namespace vcl {

class Liveness {
 public:
  // A weak view of the owner: alive until the owner goes or revokes.
  class Token {
   public:
    Token() = default;
    bool Alive() const { return !anchor_.expired(); }

   private:
    friend class Liveness;
    explicit Token(std::weak_ptr<const char> anchor) : anchor_(std::move(anchor)) {}
    std::weak_ptr<const char> anchor_;
  };

  Liveness() = default;
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;

  Token token() const { return Token(anchor_); }
  // Cancels everything handed out so far: no earlier token is alive any more.
  void Revoke() { anchor_ = std::make_shared<const char>(); }

  // `f`, to run only while a token taken now is alive.
  template <typename F>
  auto Guard(F f) const {
    return [token = token(), f = std::move(f)](auto&&... args) mutable {
      if (token.Alive()) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const char> anchor_ = std::make_shared<const char>();
};

}  // namespace vcl
