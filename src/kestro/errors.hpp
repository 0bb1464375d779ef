#pragma once
// How a refused Kestro answer becomes one error key, and the owner tag.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/http.hpp"

namespace pixmora::kestro {

// The key for a refused answer's status and body. Pure.
std::string error_code(std::uint16_t status, std::string_view body);

// 1 to 80 bytes of a-z, 0-9 and "_", beginning with a letter: a machine code of the service.
bool is_code(std::string_view text);

// The body is JSON whose "error" (else "code") is "approval_required".
bool is_approval_required(std::string_view body);

// A refused answer's body as it may be logged: each of `secrets` masked, the
// first 240 characters of valid UTF-8.
std::string loggable_body(std::string_view body, const std::vector<Token>& secrets);

// `error_code` of a refused answer; a "ksErr.server" result is logged as
// "[kestro] HTTP <status>: <first 240 characters of the body>", the body
// masked first: `secrets`, every token the credential holds, bearer values,
// secret-named keys and JSON web tokens.
std::string err_for(const Response& response, const std::vector<Token>& secrets = {});

// 16 lower-case hex characters: the first 8 bytes of
// SHA-256("pixmora-template-owner:" + user id).
std::string owner_tag_for(std::string_view user_id);

// SHA-256 of `data`, raw bytes.
std::string sha256(std::string_view data);

}  // namespace pixmora::kestro
