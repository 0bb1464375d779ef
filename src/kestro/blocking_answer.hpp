#pragma once
// Kestro commands send requests and touch files: their work runs on the
// blocking pool and its result or error key becomes the command's answer.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"

namespace pixmora::kestro {

template <class F>
app::Outcome blocking_answer(const app::Call& call, F&& work) {
  return call.app().runtime().blocking([&]() -> app::Outcome {
    auto result = work();
    if (!result) return app::Outcome::err(result.error());
    return app::Outcome::ok(nlohmann::json(*result));
  });
}

// An optional argument bound as u32 by the command table.
inline std::optional<std::uint32_t> opt_u32(const app::Call& call, std::string_view key) {
  auto v = call.opt_integer(key);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace pixmora::kestro
