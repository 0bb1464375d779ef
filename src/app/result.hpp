#pragma once
// A value or one error key: how native operations answer before their command
// turns the key into the page's error string.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pixmora::app {

struct Error {
  std::string key;
  Error(std::string_view k) : key(k) {}
  Error(std::string k) : key(std::move(k)) {}
  Error(const char* k) : key(k) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).key; }

 private:
  std::variant<T, Error> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace pixmora::app
