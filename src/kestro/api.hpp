#pragma once
// One call to the Kestro API with the signed-in user's authority: the client,
// the access token, the workspace header, one rotation and resend after a
// 401, and the error mapping. Every subsystem reaches the API through here.
//
//   kestro::ApiRequest req{kestro::Method::Get, "/projects"};
//   req.workspace = workspace_id;
//   auto answer = kestro::call_api(req);   // a 2xx answer, or an error key
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::kestro {

struct ApiRequest {
  Method method = Method::Get;
  // Below "/api/integrations/pixmora/v1", beginning with "/"; may carry a query.
  std::string path;
  // The workspace the request acts in; blank means none.
  std::optional<std::string> workspace;
  std::optional<std::string> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::seconds timeout{30};

  ApiRequest& json(const nlohmann::json& value) {
    body = value.dump();
    content_type = "application/json";
    return *this;
  }
};

// The answer the service gave after the 401 rule, whatever its status; for
// operations that map refusals their own way. `used` gets the tokens sent,
// for masking them in anything logged about the answer.
Result<Response> send_api(const ApiRequest& request, std::vector<Token>* used = nullptr);

// A 2xx answer, or the key `err_for` gives for a refusal.
Result<Response> call_api(const ApiRequest& request);

}  // namespace pixmora::kestro
