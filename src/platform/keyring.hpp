#pragma once
// Generic passwords by service and account: the Secret Service through
// libsecret, or, when no Secret Service answers, one 0600 file per item in a
// 0700 folder under secrets_dir(). Every call blocks; run them off the main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::platform {

struct KeyringRead {
  enum class State { Found, Missing, Failed };
  State state = State::Missing;
  std::string secret;  // only when Found

  bool found() const { return state == State::Found; }
};

class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual KeyringRead read(std::string_view service, std::string_view account) = 0;
  // Creates or replaces the item; false on failure.
  virtual bool write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // True when the item is gone afterwards (an absent item counts as gone).
  virtual bool remove(std::string_view service, std::string_view account) = 0;
  // Whether the item exists, without reading its secret.
  virtual bool exists(std::string_view service, std::string_view account) = 0;
};

class SecretServiceKeyring final : public Keyring {
 public:
  // Whether a Secret Service answers on the session bus (may start one by activation).
  static bool available();

  KeyringRead read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
  bool exists(std::string_view service, std::string_view account) override;
};

class FileKeyring final : public Keyring {
 public:
  // `dir` is created 0700 when missing; a folder that is not ours, or open to others, is refused.
  explicit FileKeyring(std::filesystem::path dir) : dir_(std::move(dir)) {}

  KeyringRead read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, std::string_view secret) override;
  bool remove(std::string_view service, std::string_view account) override;
  bool exists(std::string_view service, std::string_view account) override;

  // The file that holds one item.
  std::filesystem::path item_path(std::string_view service, std::string_view account) const;

 private:
  bool ready_dir() const;
  std::filesystem::path dir_;
};

// The Secret Service when one answers, else the file keyring in secrets_dir();
// chosen once per process.
Keyring& system_keyring();

}  // namespace pixmora::platform
