#pragma once
// The notification plugin: native code's one way to a system notification
// (the page is granted none of its commands; it asks through the
// application's own commands). Registered while the application is assembled.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "platform/notifier.hpp"

namespace pixmora::app {

enum class NotificationPermission { Granted, Denied, Prompt };

class Notifications {
 public:
  explicit Notifications(platform::Notifier& notifier) : notifier_(notifier) {}

  // Desktop notification servers ask nobody, so on Linux the answer is always granted.
  NotificationPermission permission_state() const { return NotificationPermission::Granted; }
  NotificationPermission request_permission() { return NotificationPermission::Granted; }

  // Blocks on the session bus; the reason of a failure, or nothing.
  std::optional<std::string> show(const std::string& title, const std::string& body) {
    return notifier_.show(title, body);
  }
  platform::Notifier& notifier() { return notifier_; }

 private:
  platform::Notifier& notifier_;
};

// Registers the plugin with `notifier` (the system's in the running application).
inline void register_notifications(App& app, platform::Notifier& notifier) { app.manage<Notifications>(notifier); }

}  // namespace pixmora::app
