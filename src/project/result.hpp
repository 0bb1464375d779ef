#pragma once
// A value or one error key: the only way failures leave the project module.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pixmora::project {

inline constexpr std::string_view kErrWrite = "projErr.write";
inline constexpr std::string_view kErrRead = "projErr.read";
inline constexpr std::string_view kErrInvalid = "projErr.invalid";
inline constexpr std::string_view kErrChangedOnDisk = "projErr.changedOnDisk";
inline constexpr std::string_view kErrFileMissing = "err.fileMissing";
inline constexpr std::string_view kErrCache = "err.cache";

struct Error {
  std::string key;
  Error(std::string_view k) : key(k) {}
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

}  // namespace pixmora::project
