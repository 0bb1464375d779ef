#pragma once
// Kestro commands send requests and touch files: their work runs on the
// blocking pool and its result or error key becomes the command's answer.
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

}  // namespace pixmora::kestro
