/*
 * Normalises a carousel request, sends it to the Kestro API and maps a refusal to an error key. A
 * blank workspace or idea is rejected before anything is sent. The call goes through send_api
 * rather than call_api, because carousel_error needs the raw status and body to choose keys of its
 * own.
 */
#include "kestro/ai/carousel.hpp"

#include <cstdio>

#include "diagnostics/text.hpp"
#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro/social/frame.hpp"
#include "mcp_shared/mcp_shared.hpp"

namespace pixmora::kestro::ai {

using json = nlohmann::json;

static std::optional<std::string> trimmed_string(const json& request, const char* key, std::size_t chars) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  // Trimming comes before the cut, so surrounding blanks don't use up the limit. The limit counts
  // code points, not bytes.
  auto text = diagnostics::prefix_code_points(diagnostics::trim(it->get_ref<const std::string&>()), chars);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<json> carousel_request(const json& request) {
  auto idea = trimmed_string(request, "idea", kIdeaChars);
  if (!idea) return std::nullopt;
  auto member = [&](const char* key) -> const json* {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
  };
  json pages = nullptr;
  // The sign is checked before the value is read as unsigned, where -1 would become a huge number
  // and end up as 10. So 1 gives 2 and 25 gives 10, while -1, 4.5 or "4" leave pages null and out
  // of the body.
  if (const json* p = member("pages"); p && p->is_number_integer() && (p->is_number_unsigned() || p->get<std::int64_t>() >= 0)) {
    std::uint64_t n = p->get<std::uint64_t>();
    pages = n < 2 ? 2 : n > 10 ? 10 : n;
  }
  auto tone = trimmed_string(request, "tone", kToneChars);
  const json* language = member("language");
  const json* voice = member("use_voice");
  json body = json::object();
  body["idea"] = *idea;
  body["language"] = language && language->is_string() && language->get_ref<const std::string&>() == "en" ? "en" : "sv";
  body["pages"] = pages;
  body["tone"] = tone ? json(*tone) : json(nullptr);
  // Voice is on unless the page sends an actual boolean false; a string or number counts as not
  // given.
  body["use_voice"] = voice && voice->is_boolean() ? voice->get<bool>() : true;
  return without_null_options(std::move(body));
}

// 1 to 80 of a-z, 0-9 and "_".
static bool service_code(std::string_view code) {
  if (code.empty() || code.size() > 80) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string carousel_error(std::uint16_t status, std::string_view body) {
  std::string code;
  auto value = json::parse(body, nullptr, false);
  if (value.is_object())
    if (auto it = value.find("error"); it != value.end() && it->is_string()) code = it->get<std::string>();
  // Credit codes are tested before the status, so a 403 carrying "credits_exhausted" gives
  // "aiErr.credits" and not the permission key.
  if (code == "credits_exhausted" || code == "ai_credits_exhausted" || code == "insufficient_credits")
    return "aiErr.credits";
  if (status == 401) return std::string(err::kAuth);
  if (status == 402) return "aiErr.credits";
  if (status == 403) return std::string(err::kPermission);
  // A 404 with some other code falls through to the general 4xx rule, which may return that code
  // itself.
  if (status == 404 && (code == "not_found" || code.empty())) return "aiErr.unavailable";
  if (status == 405 || status == 501) return "aiErr.unavailable";
  if (status == 429) return std::string(err::kBusy);
  // The service's own code becomes the key only in the plain form service_code accepts; free text
  // gives kRefused.
  if (status >= 400 && status <= 499) return service_code(code) ? code : std::string(err::kRefused);
  return std::string(err::kServer);
}

Result<json> ai_carousel(const std::string& workspace, const json& request) {
  if (diagnostics::trim(workspace).empty()) return Error{err::kPermission};
  auto body = carousel_request(request);
  if (!body) return Error{"aiErr.emptyIdea"};

  ApiRequest api{Method::Post, std::string(kCarouselPath)};
  api.workspace = workspace;
  api.json(*body);
  api.timeout = std::chrono::seconds(120);
  // Collects the tokens sent, so loggable_body can mask them if the answer is logged.
  std::vector<Token> used;
  auto answer = send_api(api, &used);
  if (!answer) return Error{answer.error()};
  if (answer->success()) {
    auto value = json::parse(answer->body, nullptr, false);
    // Any JSON that parses is passed on whatever its shape; only an unparsable body is an error.
    if (value.is_discarded()) return Error{err::kServer};
    return value;
  }
  // A body that isn't valid UTF-8 is treated as empty, so the key then depends on the status alone
  // and no raw bytes reach the log.
  std::string text = mcp_shared::valid_utf8(answer->body) ? answer->body : std::string();
  std::string key = carousel_error(answer->status, text);
  if (key == err::kServer)
    std::fprintf(stderr, "[kestro] ai/carousel HTTP %u: %s\n", static_cast<unsigned>(answer->status),
                 loggable_body(text, used).c_str());
  return Error{std::move(key)};
}

app::Outcome cmd_ks_ai_carousel(const app::Call& call) {
  auto answer = ai_carousel(call.str("workspace"), call.value("request"));
  if (!answer) return app::Outcome::err(answer.error());
  return app::Outcome::ok(std::move(*answer));
}

}  // namespace pixmora::kestro::ai
