#pragma once
// The GTK 3 + WebKitGTK desktop shell: one single-instance application, the
// window "main" with its web view, the app/asset/ipc schemes and the plugins.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/body_parts.hpp"
#include "app/dispatcher.hpp"
#include "app/event_outbox.hpp"
#include "app/held_answers.hpp"
#include "app/plugins.hpp"
#include "context/asset_scope.hpp"
#include "context/generated_context.hpp"

namespace pixmora::shell {

struct ShellOptions {
  bool automation = false;  // WebDriver may drive this run; never the default
};

// After the exit steps, the runtime's threads get this long to end; past it the
// process ends at once, destroying nothing a late thread may still use.
inline constexpr std::chrono::milliseconds kExitJoinLimit{800};

// Queues `task` for the main loop. It never runs on the calling thread, and
// nothing queued after the loop has ended runs at all.
void post_to_main(std::function<void()> task);
// Runs `release` (an unref of a main-thread object) now when on the main
// thread, else queues it there: the last owner may be a worker.
void release_on_main(std::function<void()> release);

struct ClipImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

class Shell final : public app::Host {
 public:
  Shell(std::unique_ptr<context::GeneratedContext> context, ShellOptions options);
  ~Shell() override;

  int run(int argc, char** argv);

  // app::Host
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override;
  void run_on_main(std::function<void()> task) override;
  void exit(int code) override;
  std::optional<std::string> install_menu(const app::MenuBar& bar) override;  // menu_bar.cpp
  void open_url(std::string_view url) override;                                // menu_bar.cpp

  // Used by the scheme handlers and plugins.
  app::App& application() { return *app_; }
  const context::GeneratedContext& context() const { return *context_; }
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }
  const context::AssetScope& asset_scope() const { return *asset_scope_; }
  std::string label_of(WebKitWebView* view) const;
  bool is_local_page(WebKitWebView* view) const;

  void listen(WebKitWebView* view, const std::string& event);
  void unlisten(WebKitWebView* view, const std::string& event);
  // Sends every event emitted so far to the pages; an answer to a command goes
  // only after this, so the page sees what happened before the answer. Main thread.
  void deliver_events_now();

  int store_image(ClipImage image);
  const ClipImage* image(int rid) const;

  std::vector<std::string> current_deep_links() const;

  void handle_ipc(WebKitURISchemeRequest* request);
  void send_held_answer(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view name);
  // The gate; answers the refusal itself and says whether the call may go on.
  bool may_call(WebKitWebView* view, const std::string& name, const std::string& origin,
                const app::Responder& respond);
  // Large JSON arguments arrive in parts; their assembly.
  app::BodyParts& body_parts() { return body_parts_; }
  // Large script-message answers, until the page fetches them.
  app::HeldAnswers& held_answers() { return held_answers_; }
  // Whether `name` names a plugin command or an application command; answers the refusal itself.
  bool known(const std::string& name, const app::Responder& respond) const;
  // Hands a read and parsed call to its plugin (on the main thread) or to the
  // dispatcher (asynchronous commands at once, the others on the command lane).
  // Takes over the reference on `view`. Any thread.
  void route(WebKitWebView* view, std::string name, app::Payload payload, app::Headers headers,
             app::Responder respond);
  WebKitWebView* view_for(WebKitUserContentManager* manager) const {
    return manager == content_manager_ ? view_ : nullptr;
  }
  // The web view whose plugin call is being handled (plugins run on the main thread).
  WebKitWebView* calling_view() const { return current_view_; }

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n, const gchar* hint, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer self);

  void create_context();
  void emit_text(std::string_view event, const std::string& payload);
  app::EventOutbox::Send event_sender();
  static void on_events_run(GObject* view, GAsyncResult* result, gpointer data);
  void create_main_window();
  // Once the start has settled, this process and the page process give back what it left freed.
  void after_start_settles();
  void register_plugins();
  void opened(const std::vector<std::string>& uris);

  // Ends the run after the exit steps: stops and joins every thread of the
  // runtime, or ends the process when one does not end in time.
  void finish_threads(int code);

  // Lifetimes: run() joins every thread of the runtime before it returns, so
  // nothing running outlives the members below. They are destroyed bottom-up:
  // the plugins and the dispatcher, then the App with its managed state, then
  // the (idle) runtime, then the context everything above reads.
  std::unique_ptr<context::GeneratedContext> context_;
  ShellOptions options_;
  std::unique_ptr<app::Runtime> runtime_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  app::PluginRegistry plugins_;
  std::unique_ptr<context::AssetScope> asset_scope_;
  app::BodyParts body_parts_;
  app::HeldAnswers held_answers_;

  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkBox* content_ = nullptr;  // the menu bar above the web view
  bool setup_done_ = false;
  guint settle_timer_ = 0;  // pending until the start has settled; 0 once fired or never armed
  bool settle_armed_ = false;
  std::atomic<int> exit_code_{0};  // set from any thread through exit()

  app::EventOutbox events_;  // the pages' listeners and the events on their way
  std::map<int, ClipImage> images_;
  int next_image_ = 1;
  std::vector<std::string> deep_links_;
  WebKitWebView* current_view_ = nullptr;
};

void register_schemes(Shell& shell, WebKitWebContext* context);
void register_shell_plugins(Shell& shell, app::PluginRegistry& registry);
void install_drag_and_drop(Shell& shell, WebKitWebView* view);
void install_script_messages(Shell& shell, WebKitUserContentManager* manager);

// Wraps a request so that its answer is written out where it is given and
// handed to the engine on the main thread, once, after the events emitted before it.
app::Responder main_thread_responder(Shell& shell, WebKitURISchemeRequest* request);

}  // namespace pixmora::shell
