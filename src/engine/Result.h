#pragma once
// The one shape in which the engine's asynchronous steps answer: a value,
// or the error that took its place.
#include <optional>
#include <string>
#include <utility>

namespace engine {

struct Error {
  enum class Kind {
    Timeout,   // no answer within the step's bound
    Protocol,  // the other side answered with an error
    Closed,    // the channel went away while the step waited
    Failed,    // any other failure, said in the message
  };
  Kind kind = Kind::Failed;
  std::string message;  // one sentence, e.g. "Protocol error (Page.navigate): Cannot navigate to invalid URL"
  bool retry = true;    // whether trying again may help (false: no engine installed, ...)
};

template <typename T>
struct Result {
  T value{};
  std::optional<Error> error;
  bool Ok() const { return !error; }

  static Result Of(T value) { return {std::move(value), std::nullopt}; }
  static Result Failure(Error e) { return {T{}, std::move(e)}; }
};

template <>
struct Result<void> {
  std::optional<Error> error;
  bool Ok() const { return !error; }

  static Result Failure(Error e) { return {std::move(e)}; }
};

// A failure of kind Failed with this message.
inline Error Failure(std::string message, bool retry = true) { return {Error::Kind::Failed, std::move(message), retry}; }

}  // namespace engine
