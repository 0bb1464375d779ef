/*
 * Turns the page's brand kits into requests to the workspace service and its answers into a few
 * outcomes. Create and update clean the kit first, so an unusable one is refused before the
 * network is used. `send` then adds workspace and timeout and yields status and text, which
 * separate functions judge without touching the connection. A 404 has two readings: for the list
 * and for create it means brand kits are unsupported, for update and delete it means this kit is
 * gone.
 */
#include "workspace_sync/brand_kits.hpp"

#include "diagnostics/text.hpp"
#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "workspace_sync/common.hpp"

namespace pixmora::workspace_sync {

using json = nlohmann::json;
using kestro::Error;
using kestro::Result;

// Both caps count entries kept, not entries read, so skipped ones use up no room.
static constexpr std::size_t kMaxPalette = 24;
static constexpr std::size_t kMaxLogos = 12;

// A string member trimmed and cut, or the empty text.
static std::string text_of(const json& object, const char* key, std::size_t max) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return clean_text(it->get_ref<const std::string&>(), max);
}

// Accepts "#" and six hex digits after trimming and lowers the letters: " #FFAA00 " gives
// "#ffaa00", while "#FFF" fails on its length of 4.
static std::optional<std::string> hex_colour(const json& entry) {
  auto it = entry.find("hex");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  std::string hex(diagnostics::trim(it->get_ref<const std::string&>()));
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  for (std::size_t i = 1; i < 7; ++i) {
    char& c = hex[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return hex;
}

// The result is built afresh and not edited in place, so members of `kit` that are not named here
// never reach the service.
std::optional<json> clean_kit_body(const json& kit) {
  if (!kit.is_object()) return std::nullopt;
  std::string name = text_of(kit, "name", 120);
  if (name.empty()) return std::nullopt;

  json palette = json::array();
  if (auto it = kit.find("palette"); it != kit.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (palette.size() == kMaxPalette) break;
      if (!entry.is_object()) continue;
      auto hex = hex_colour(entry);
      // One bad colour drops that entry alone; the rest of the palette still goes out.
      if (!hex) continue;
      palette.push_back({{"hex", *hex}, {"name", text_of(entry, "name", 60)}});
    }
  }

  // Both members are present from the start, so a font that is absent or blank is sent as null and
  // not left out.
  json fonts = {{"body", nullptr}, {"heading", nullptr}};
  if (auto it = kit.find("fonts"); it != kit.end() && it->is_object()) {
    for (const char* key : {"body", "heading"}) {
      std::string family = text_of(*it, key, 120);
      if (!family.empty()) fonts[key] = family;
    }
  }

  json logos = json::array();
  if (auto it = kit.find("logos"); it != kit.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (logos.size() == kMaxLogos) break;
      if (!entry.is_object()) continue;
      auto media = entry.find("media_id");
      if (media == entry.end()) continue;
      // id_field also takes numbers, so a media id of 7 is sent as the text "7".
      auto id = id_field(*media);
      if (!id) continue;
      logos.push_back({{"media_id", *id}, {"name", text_of(entry, "name", 120)}});
    }
  }
  // Objects keep their members in name order when written.
  return json{{"fonts", fonts}, {"logos", logos}, {"name", name}, {"palette", palette}};
}

std::optional<json> kit_in(const json& value) {
  // Falls back to the value itself, so {"kit": {"id": 1}} and a bare {"id": 1} both give the
  // object with the id.
  const json* candidate = &value;
  if (value.is_object()) {
    auto it = value.find("kit");
    if (it != value.end() && it->is_object()) candidate = &*it;
  }
  if (!candidate->is_object()) return std::nullopt;
  auto id = candidate->find("id");
  if (id == candidate->end() || !id_field(*id)) return std::nullopt;
  return *candidate;
}

json to_json(const KitWrite& write) { return {{"status", write.status}, {"kit", write.kit}}; }

// With exceptions off, a parse failure comes back as a discarded value, not as null; callers must
// test is_discarded() before using it.
static json parse_or_null(std::string_view body) { return json::parse(body, nullptr, false); }

// Judges the status before the body: a 404 needs no body, a 2xx must carry a kit with a usable id,
// and a 409 should carry the kit now stored. Other statuses go to the shared error codes.
Result<KitWrite> kit_write_outcome(std::uint16_t status, std::string_view body) {
  if (status == 404) return KitWrite{"missing", nullptr};
  json value = parse_or_null(body);
  // A body that is no JSON becomes null, which kit_in turns down, so the branches below need no
  // case of their own for it.
  if (value.is_discarded()) value = nullptr;
  if (status >= 200 && status < 300) {
    auto kit = kit_in(value);
    if (!kit) return Error{kestro::err::kServer};
    return KitWrite{"synced", std::move(*kit)};
  }
  if (status == 409) {
    // The stored kit may sit under "current" or be the answer itself, and kit_in looks for "kit"
    // inside either one.
    const json* from = &value;
    if (value.is_object()) {
      auto current = value.find("current");
      if (current != value.end() && current->is_object()) from = &*current;
    }
    auto kit = kit_in(*from);
    // Without a readable kit there is nothing to hand the page to compare, so the conflict becomes
    // an error and not an outcome.
    if (!kit) return Error{kBrandConflict};
    return KitWrite{"conflict", std::move(*kit)};
  }
  return Error{kestro::error_code(status, body)};
}

Result<json> kits_list_outcome(std::uint16_t status, std::string_view body) {
  if (status == 404) return Error{kUnsupported};
  if (status < 200 || status >= 300) return Error{kestro::error_code(status, body)};
  json value = parse_or_null(body);
  if (value.is_discarded()) return Error{kestro::err::kServer};
  // The list's entries are passed on as they came; their ids are not checked here.
  if (value.is_array()) return json{{"kits", std::move(value)}};
  if (value.is_object()) {
    auto kits = value.find("kits");
    if (kits != value.end() && kits->is_array()) return json{{"kits", *kits}};
  }
  return Error{kestro::err::kServer};
}

static constexpr std::chrono::seconds kKitTimeout{30};

// Puts the same workspace and timeout on all four requests. An error here means that no answer
// came; a refusal by status is still a success at this level.
static Result<std::pair<std::uint16_t, std::string>> send(kestro::ApiRequest request,
                                                          const std::optional<std::string>& workspace) {
  request.workspace = workspace;
  request.timeout = kKitTimeout;
  auto answer = kestro::send_api(request);
  if (!answer) return Error{answer.error()};
  return read_answer(*answer);
}

Result<json> brand_kits(const std::optional<std::string>& workspace) {
  auto answer = send({kestro::Method::Get, "/brand-kits"}, workspace);
  if (!answer) return Error{answer.error()};
  return kits_list_outcome(answer->first, answer->second);
}

Result<KitWrite> brand_kit_create(const std::optional<std::string>& workspace, const json& kit) {
  auto body = clean_kit_body(kit);
  if (!body) return Error{kBrandInvalid};
  kestro::ApiRequest request{kestro::Method::Post, "/brand-kits"};
  request.json(*body);
  auto answer = send(std::move(request), workspace);
  if (!answer) return Error{answer.error()};
  // Must come before kit_write_outcome, which would report "missing" for a kit that never existed
  // there.
  if (answer->first == 404) return Error{kUnsupported};
  return kit_write_outcome(answer->first, answer->second);
}

Result<KitWrite> brand_kit_update(const std::optional<std::string>& workspace, std::string_view id,
                                  const json& kit, std::int64_t expected_revision) {
  // The id goes into the path unescaped, so it has to pass safe_remote_id first.
  auto safe = safe_remote_id(id);
  if (!safe) return Error{kBrandInvalid};
  auto body = clean_kit_body(kit);
  // The revision is added after cleaning, because clean_kit_body would drop it from the kit.
  if (!body) return Error{kBrandInvalid};
  (*body)["expected_revision"] = expected_revision;
  kestro::ApiRequest request{kestro::Method::Put, "/brand-kits/" + *safe};
  request.json(*body);
  auto answer = send(std::move(request), workspace);
  if (!answer) return Error{answer.error()};
  return kit_write_outcome(answer->first, answer->second);
}

Result<KitWrite> brand_kit_delete(const std::optional<std::string>& workspace, std::string_view id,
                                  std::optional<std::int64_t> expected_revision) {
  auto safe = safe_remote_id(id);
  if (!safe) return Error{kBrandInvalid};
  std::string path = "/brand-kits/" + *safe;
  // A delete sends no body, so the revision travels in the query; without one the parameter is
  // left out.
  if (expected_revision) path += "?expected_revision=" + std::to_string(*expected_revision);
  auto answer = send({kestro::Method::Delete, path}, workspace);
  if (!answer) return Error{answer.error()};
  auto [status, body] = *answer;
  // Settled here because kit_write_outcome would treat a 2xx without a kit in its body, such as an
  // empty 204, as a server error.
  if (status >= 200 && status < 300) return KitWrite{"deleted", nullptr};
  if (status == 404) return KitWrite{"missing", nullptr};
  return kit_write_outcome(status, body);
}

}  // namespace pixmora::workspace_sync
