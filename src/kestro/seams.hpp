#pragma once
// What the Kestro module takes from its surroundings: the keyring, the clock
// and the browser opener. Tests replace them through `testing`.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/keyring.hpp"

namespace pixmora::kestro {

platform::Keyring& keyring();

// Whole Unix seconds by the local clock; 0 when the clock reads before 1970.
std::int64_t now();

// Opens the sign-in page in the default browser; false when that failed.
bool open_in_browser(const std::string& url);

namespace testing {
void set_keyring(platform::Keyring* keyring);  // null: the system keyring
void set_clock(std::function<std::int64_t()> clock);  // empty: the real clock
void set_opener(std::function<bool(const std::string&)> opener);  // empty: GIO
// Back to a fresh run: mirror not loaded, legacy flag unknown, no refresh yet,
// no application handle, no waiting sign-in. Seams are left as they are.
void reset_state();
}  // namespace testing

}  // namespace pixmora::kestro
