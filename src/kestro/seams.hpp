#pragma once
// What the Kestro module takes from its surroundings: the keyring and the
// browser opener (the clock is the configuration's). Tests replace them through `testing`.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/keyring.hpp"

namespace pixmora::kestro {

platform::Keyring& keyring();

// Whole Unix seconds by the configured clock; 0 when it reads before 1970.
std::int64_t now();

// Opens the sign-in page in the default browser; false when that failed.
bool open_in_browser(const std::string& url);

namespace testing {
void set_keyring(platform::Keyring* keyring);  // null: the system keyring
void set_opener(std::function<bool(const std::string&)> opener);  // empty: GIO
// Back to a fresh run: mirror not loaded, legacy flag unknown, no refresh yet,
// no application handle, no waiting sign-in. Seams are left as they are.
void reset_state();
}  // namespace testing

}  // namespace pixmora::kestro
