// Errors as values: a start-up step either yields its value or one readable message.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tully {

struct Error {
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

struct Ok {};

// For steps that produce nothing but may fail.
using Status = Result<Ok>;

}  // namespace tully
