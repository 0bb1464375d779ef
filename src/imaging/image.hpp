#pragma once
// The one pixel form every native decode ends in, and the value-or-error
// result the imaging modules answer with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pixmora::imaging {

// 8-bit RGBA, straight alpha, rows top to bottom without gaps, upright.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  std::size_t pixels() const { return std::size_t(width) * height; }
  bool has_alpha() const;  // some pixel has alpha below 255
};

// 8-bit RGB without alpha (what JPEG encoders take).
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

struct Err {
  std::string key;
};

// A value or an error key ("err.decode", "err.encode: …").
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Err e) : v_(std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).key; }
  Err err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

// For operations that answer nothing on success.
struct Done {};

}  // namespace pixmora::imaging
