// The notification plugin against a notification server of our own on a
// private session bus: first with nobody serving (a failure, no crash), then
// with a server that records what it was asked to show. CTest runs it under
// dbus-run-session (Notifications.OnAPrivateBus); elsewhere it is skipped.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/notifications.hpp"
#include "harness.hpp"

namespace {

// Runs the notifier against a small D-Bus server built here with GLib, and compares what Notify
// received with what was passed to show. The order matters: the first show must fail because the
// bus name has no owner, and only then is FakeServer constructed. Its constructor starts a thread
// that registers the object, asks for the name and runs a main loop, and blocks until the answer
// is known. The test and that thread share the list of shown notifications under a mutex.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server on its own thread and main context.
class FakeServer {
 public:
  FakeServer() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // The wait ends on a refusal too, since state_ is then 2. Testing the state also covers an
    // answer that arrives before the wait begins, whose notification would otherwise be missed.
    cv_.wait(lock, [&] { return state_ != 0; });
  }
  ~FakeServer() {
    if (loop_) g_main_loop_quit(loop_);
    // Destroying a std::thread that is still joinable would terminate the program, and serve uses
    // the members until it returns.
    thread_.join();
  }
  bool owned() const { return state_ == 1; }
  // Returns a copy made under the lock, because the server thread may append while the test reads.
  std::vector<std::pair<std::string, std::string>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    // Must come before the object is registered: GDBus delivers method calls to the context that
    // is the thread default at registration, here the one this thread's loop runs.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          // The lambda becomes a plain C function pointer and cannot capture, so the server
          // arrives as the user data given at registration.
          auto* server = static_cast<FakeServer*>(self);
          std::string m(method);
          if (m == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            // "&s" lends pointers into params without copying, so the strings must be copied
            // before the call is answered. The null pointers skip the values the test does not
            // compare.
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, nullptr,
                          nullptr, nullptr);
            {
              // The inner scope releases the lock before the reply goes out, and the entry is
              // stored by the time the caller gets its answer.
              std::lock_guard lock(server->mutex_);
              server->shown_.emplace_back(summary, body);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
          } else if (m == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
          } else {
            // A null value replies with an empty tuple, which fits CloseNotification because it
            // declares no output.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    // Registered before the name is requested, so a client that finds the name also finds the
    // object behind it.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    // Stays 0 when the call fails or gets no reply within 5000 ms, and state_ then becomes 2
    // instead of leaving the constructor waiting.
    guint answer = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      state_ = answer == 1 ? 1 : 2;  // 1: the primary owner
    }
    cv_.notify_all();
    // Calls that arrive between registration and this line wait in the context and are handled
    // once the loop runs.
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Declared first but started in the constructor's body, when the members below are already built
  // and serve can use them.
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  // 0 while the name request is undecided, 1 when the name is ours, 2 when it was refused or the
  // request failed.
  int state_ = 0;
  std::vector<std::pair<std::string, std::string>> shown_;
};

TEST(Notifications, AreGrantedAndShownThroughTheSessionBusNotificationServer) {
  // On an ordinary session bus the desktop's own service may hold the name, and the expected
  // failure would turn into a real notification.
  if (!std::getenv("PIXMORA_TEST_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
  {
    pixmora::test::FakeHost host;
    pixmora::app::Runtime runtime(1);
    pixmora::app::App app(host, runtime);
    pixmora::platform::LibnotifyNotifier notifier("Pixmora");
    pixmora::app::register_notifications(app, notifier);
    auto& plugin = app.state<pixmora::app::Notifications>();
    EXPECT_EQ(plugin.permission_state(), pixmora::app::NotificationPermission::Granted);
    EXPECT_EQ(plugin.request_permission(), pixmora::app::NotificationPermission::Granted);

    // Nobody serves notifications: an answer, not a crash.
    EXPECT_TRUE(plugin.show("Publicerat", "Inlägget är ute"));

    FakeServer server;
    // Stops here if the name was not obtained, because the calls below would then not reach this
    // server.
    ASSERT_TRUE(server.owned());
    EXPECT_EQ(plugin.show("Publicerat", "Inlägget är ute på Instagram"), std::nullopt);
    EXPECT_EQ(plugin.show("Only a title", ""), std::nullopt);
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(std::string("Publicerat"), std::string("Inlägget är ute på Instagram")));
    EXPECT_EQ(shown[1].first, "Only a title");
  }
}

}  // namespace
