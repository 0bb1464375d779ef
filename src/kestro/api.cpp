/*
 * Sends API requests with the user's access token and recovers once from a 401. Both public calls
 * share send_with_rotation: send_api hands back the answer whatever its status, while call_api
 * turns a refusal into an error key.
 */
#include "kestro/api.hpp"

#include "kestro/errors.hpp"
#include "kestro/tokens.hpp"

namespace pixmora::kestro {

// Builds the whole request from r and a token, so the resend after a rotation differs only in its
// bearer.
static Request build(const ApiRequest& r, const Token& token) {
  Request request(r.method, api_origin() + std::string(kApiPrefix) + r.path);
  request.bearer(token);
  with_workspace(request, r.workspace);
  for (const auto& [name, value] : r.headers) request.header(name, value);
  if (r.body) request.body(*r.body, r.content_type.empty() ? "application/octet-stream" : r.content_type);
  request.timeout(r.timeout);
  return request;
}

namespace {
struct Sent {
  Response response;
  std::vector<Token> used;
};
}  // namespace

static Result<Sent> send_with_rotation(const ApiRequest& r) {
  auto c = client();
  if (!c) return Error{c.error()};
  auto token = access_token();
  if (!token) return Error{token.error()};
  auto answer = c->send(build(r, *token));
  if (!answer) return Error{answer.error()};
  // Each token sent is kept, the refused one included, since an answer's text could repeat either
  // of them.
  std::vector<Token> used{*token};
  if (answer->status == 401) {
    // One rotation and one resend; a second 401 is an ordinary refusal.
    auto renewed = rotate_after_401(*token);
    if (!renewed) return Error{renewed.error()};
    answer = c->send(build(r, *renewed));
    if (!answer) return Error{answer.error()};
    used.push_back(*renewed);
  }
  return Sent{std::move(*answer), std::move(used)};
}

Result<Response> send_api(const ApiRequest& request, std::vector<Token>* used) {
  auto sent = send_with_rotation(request);
  if (!sent) return Error{sent.error()};
  // Filled only when an answer arrived; on an error the caller's vector is left as it was.
  if (used) *used = std::move(sent->used);
  return std::move(sent->response);
}

Result<Response> call_api(const ApiRequest& request) {
  auto sent = send_with_rotation(request);
  if (!sent) return Error{sent.error()};
  if (sent->response.success()) return std::move(sent->response);
  return Error{err_for(sent->response, sent->used)};
}

}  // namespace pixmora::kestro
