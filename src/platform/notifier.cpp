/*
 * Shows desktop notifications through libnotify, one at a time under a mutex, and hands failures
 * back as text. The shared notifier is built on first use.
 */
#include "platform/notifier.hpp"

#include <libnotify/notify.h>

namespace pixmora::platform {

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

std::optional<std::string> LibnotifyNotifier::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  // Set up on first use: nothing touches the bus at start-up.
  if (!initialised_) initialised_ = notify_init(app_name_.c_str());
  // The flag stays false after a failed setup, so the next call tries again.
  if (!initialised_) return "the notification service could not be set up";
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  std::optional<std::string> why;
  // The message is copied into the string before the error that owns it is freed.
  if (!shown) why = error ? error->message : "the notification was not shown";
  if (error) g_error_free(error);
  g_object_unref(n);
  return why;
}

Notifier& system_notifier() {
  static LibnotifyNotifier notifier("Pixmora");
  return notifier;
}

}  // namespace pixmora::platform
