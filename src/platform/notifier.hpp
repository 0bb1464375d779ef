#pragma once
// System notifications: a title and a body shown by the desktop's notification
// server (org.freedesktop.Notifications) through libnotify. No GTK involved.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pixmora::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; the reason of a failure, or nothing. Blocks on
  // the session bus: call it off the main thread.
  virtual std::optional<std::string> show(const std::string& title, const std::string& body) = 0;
};

// libnotify on the session bus. Without a notification server (or a bus)
// `show` answers the failure; nothing else happens.
class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name);
  std::optional<std::string> show(const std::string& title, const std::string& body) override;

 private:
  std::string app_name_;
  std::mutex mutex_;  // libnotify keeps process-wide state
  bool initialised_ = false;
};

// The notifier of the running application, named after the product.
Notifier& system_notifier();

}  // namespace pixmora::platform
