// The fake's AI carousel endpoint: every body is recorded with the request;
// the answer is the one a test set (refusals come through `fail`).
#include "fake_kestro.hpp"

namespace pixmora::fake {

using json = nlohmann::json;

void FakeKestro::register_ai_routes() {
  route("POST", api("/ai/carousel"), [this](const HttpRequest& r) { return ai_carousel(r); });
  // From another process: the body is the next answer.
  route("POST", "/__fake/ai-carousel", [this](const HttpRequest& r) {
    auto answer = json::parse(r.body, nullptr, false);
    if (answer.is_discarded()) return HttpResponse::json(400, {{"error", "invalid_request"}});
    set_ai_carousel_answer(std::move(answer));
    return HttpResponse::json(200, {{"ok", true}});
  });
}

void FakeKestro::set_ai_carousel_answer(json answer) {
  std::lock_guard lock(mutex_);
  ai_carousel_answer_ = std::move(answer);
}

json FakeKestro::ai_carousel_answer() const {
  std::lock_guard lock(mutex_);
  return ai_carousel_answer_;
}

HttpResponse FakeKestro::ai_carousel(const HttpRequest& request) {
  Caller caller;
  if (auto refused = refuse_caller(request, caller)) return *refused;
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("idea")) return HttpResponse::json(400, {{"error", "invalid_request"}});
  std::lock_guard lock(mutex_);
  return HttpResponse::json(200, ai_carousel_answer_);
}

}  // namespace pixmora::fake
