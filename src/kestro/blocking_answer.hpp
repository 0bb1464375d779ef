#pragma once
// Kestro commands send requests and touch files: their work runs on the
// blocking pool and its result or error key becomes the command's answer.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"

namespace pixmora::kestro {

// A result as JSON: through its own `to_json(result)` where it has one, else
// as nlohmann converts it; lists element by element.
template <class T>
nlohmann::json answer_json(const T& value) {
  if constexpr (requires { { to_json(value) } -> std::convertible_to<nlohmann::json>; }) return to_json(value);
  else return nlohmann::json(value);
}
template <class T>
nlohmann::json answer_json(const std::vector<T>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : list) out.push_back(answer_json(item));
  return out;
}

template <class F>
app::Outcome blocking_answer(const app::Call& call, F&& work) {
  return call.app().runtime().blocking([&]() -> app::Outcome {
    auto result = work();
    if (!result) return app::Outcome::err(result.error());
    return app::Outcome::ok(answer_json(*result));
  });
}

// An optional argument bound as u32 by the command table.
inline std::optional<std::uint32_t> opt_u32(const app::Call& call, std::string_view key) {
  auto v = call.opt_integer(key);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace pixmora::kestro
