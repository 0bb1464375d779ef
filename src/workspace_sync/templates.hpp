#pragma once
// Workspace templates: cloud projects of the kind "template" whose id comes
// from the local template's id, so every push of one template lands on one
// project. Private templates carry their owner's tag and are shown to that
// person only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"
#include "kestro/sync/projects.hpp"

namespace pixmora::workspace_sync {

inline constexpr std::string_view kTemplateInvalid = "templateErr.invalid";
inline constexpr std::string_view kTemplateMissing = "templateErr.missing";
inline constexpr std::string_view kTemplatePrivateWorkspace = "templateErr.privateWorkspace";
inline constexpr std::string_view kPrivatePrefix = "tplp-";

// "tpl-" + 22 hex digits of SHA-256("pixmora-template:" + local id), or
// "tplp-" + owner tag + "-" + the same digits.
std::string remote_template_id(std::string_view local_id, const std::optional<std::string>& owner_tag);

// A template for this user: kind "template", and shared or the user's own private one.
bool visible_template(const std::optional<std::string>& project_kind, std::string_view id,
                      const std::optional<std::string>& owner_tag);

struct KsTemplateSummary {
  kestro::KsProjectSummary project;
  bool is_private = false;
};
nlohmann::json to_json(const KsTemplateSummary& summary);

// The visible templates of a list answer (a bare array or {"projects": [...]}).
kestro::Result<std::vector<KsTemplateSummary>> templates_from(std::string_view body,
                                                              const std::optional<std::string>& owner_tag);

// The document as stored: "id" the remote id, "kind" "template", "templateOf"
// the kind it makes, no "social", "template"."private" set; members sorted.
kestro::Result<std::string> workspace_template_document(std::string_view document, const std::string& remote_id,
                                                        bool is_private);

struct TemplatePush {
  std::string remote_id;
  kestro::KsProjectSummary project;
};
nlohmann::json to_json(const TemplatePush& push);

kestro::Result<std::vector<KsTemplateSummary>> list_templates(const std::optional<std::string>& workspace);
kestro::Result<nlohmann::json> get_template(std::string_view id, const std::optional<std::string>& workspace);
kestro::Result<TemplatePush> push_template(const std::string& local_id, std::string_view document,
                                           const std::string& device_id, const std::string& workspace,
                                           bool is_private);

}  // namespace pixmora::workspace_sync
