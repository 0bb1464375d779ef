#include "shell/shell.hpp"

#include <clocale>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/folder_picker.hpp"
#include "app/lifecycle.hpp"
#include "app/notifications.hpp"
#include "app/page_boot.hpp"
#include "language/language.hpp"
#include "platform/media_registry.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/rendering.hpp"
#include "quit_guard/quit_guard.hpp"
#include "shell/page_process/settled.hpp"

namespace pixmora::shell {

using nlohmann::json;

Shell::Shell(std::unique_ptr<context::GeneratedContext> context, ShellOptions options)
    : context_(std::move(context)), options_(options) {
  runtime_ = std::make_unique<app::Runtime>();
  app_ = std::make_unique<app::App>(*this, *runtime_, context_.get());
  dispatcher_ = std::make_unique<app::Dispatcher>(app::command_table());
  asset_scope_ = std::make_unique<context::AssetScope>(context::default_asset_scope());
}

namespace {
std::atomic<bool> g_loop_ended{false};
}

void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // What the task holds (WebKit objects among them) may only be let go on the
  // main thread; once the loop has ended it is simply kept until the process ends.
  if (g_loop_ended.load()) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        if (!g_loop_ended.load()) (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void release_on_main(std::function<void()> release) {
  if (!g_loop_ended.load() && g_main_context_is_owner(g_main_context_default())) return release();
  post_to_main(std::move(release));
}

Shell::~Shell() {
  if (settle_timer_) g_source_remove(settle_timer_);
  runtime_->shutdown();  // nothing of the runtime may run while the members go
  if (gtk_app_) g_object_unref(gtk_app_);
}

std::string Shell::label_of(WebKitWebView* view) const { return view && view == view_ ? "main" : ""; }

bool Shell::is_local_page(WebKitWebView* view) const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return false;
  std::string_view u(uri);
  const std::string prefix = std::string(context::kAppOrigin) + "/";
  return u.starts_with(prefix);
}

void Shell::listen(WebKitWebView* view, const std::string& event) { events_.listen(view, event); }
void Shell::unlisten(WebKitWebView* view, const std::string& event) { events_.unlisten(view, event); }

int Shell::store_image(ClipImage image) {
  // Clipboard images are short-lived; keep only the newest few.
  constexpr std::size_t kMaxImages = 8;
  while (images_.size() >= kMaxImages) images_.erase(images_.begin());
  int rid = next_image_++;
  images_[rid] = std::move(image);
  return rid;
}

const ClipImage* Shell::image(int rid) const {
  auto it = images_.find(rid);
  return it == images_.end() ? nullptr : &it->second;
}

std::vector<std::string> Shell::current_deep_links() const { return deep_links_; }

// --- app::Host -------------------------------------------------------------

void Shell::emit(std::string_view event, const json& payload) {
  emit_text(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Shell::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  emit_text(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Shell::emit_text(std::string_view event, const std::string& payload) {
  if (events_.push(event, payload)) run_on_main([this] { events_.deliver(event_sender()); });
}

void Shell::deliver_events_now() { events_.flush(event_sender()); }

namespace {
struct BatchRun {
  Shell* shell;
  std::uint64_t batch;
};
}  // namespace

app::EventOutbox::Send Shell::event_sender() {
  return [this](app::EventOutbox::View view, const std::string& script, std::uint64_t batch) {
    auto* web_view = static_cast<WebKitWebView*>(const_cast<void*>(view));
    webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_events_run, new BatchRun{this, batch});
  };
}

void Shell::on_events_run(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BatchRun> run(static_cast<BatchRun*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  if (g_loop_ended.load()) return;
  run->shell->events_.finished(view, run->batch, run->shell->event_sender());
}

void Shell::run_on_main(std::function<void()> task) {
  // On the main thread inside the loop it runs at once; anywhere else it waits
  // for the loop (a worker must never take the idle main context for itself).
  if (!g_loop_ended.load() && g_main_context_is_owner(g_main_context_default())) return task();
  post_to_main(std::move(task));
}

void Shell::exit(int code) {
  exit_code_.store(code);
  run_on_main([this] {
    if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
  });
}

// --- start-up ----------------------------------------------------------------

// GTK's own words (the file chooser's buttons and places) come from gettext,
// which reads LANGUAGE: make it the UI language before GTK starts. Programs
// launched for the person keep their own.
static void toolkit_speaks(language::Lang lang) {
  const char* before = g_getenv("LANGUAGE");
  platform::keep_person_variable("LANGUAGE", before ? std::optional<std::string>(before) : std::nullopt);
  g_setenv("LANGUAGE", std::string(language::code(lang)).c_str(), TRUE);
}

int Shell::run(int argc, char** argv) {
  toolkit_speaks(language::current());
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  // An automated run never hands itself over to a person's running instance.
  if (options_.automation) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(context_->config.identifier.c_str(), flags);
  if (!gtk_app_) {
    std::fprintf(stderr, "error while building Pixmora: could not create the application\n");
    return 101;
  }
  g_application_add_main_option(G_APPLICATION(gtk_app_), "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Allow WebDriver automation of this run", nullptr);

  app::register_initial_state(*app_);
  register_shell_plugins(*this, plugins_);
  app::register_notifications(*app_, platform::system_notifier());
  // Folder dialogs (the AI client set-up, the reel folder) wait on a pool thread; the
  // dialog itself is shown without a nested loop, so the window goes on as usual.
  app::set_folder_picker([this](const std::string& title, const std::filesystem::path& start) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto chosen = answer->get_future();
    run_on_main([this, title, start, answer] {
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_,
                                                                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
      if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      auto* held = new std::shared_ptr<std::promise<std::optional<std::string>>>(answer);
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<std::shared_ptr<std::promise<std::optional<std::string>>>> promise(
                             static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data));
                         std::optional<std::string> out;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                             out = folder;
                             g_free(folder);
                           }
                         }
                         (*promise)->set_value(out);
                         g_object_unref(d);
                       }),
                       held);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return chosen.get();
  });

  g_signal_connect(gtk_app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(gtk_app_, "open", G_CALLBACK(on_open), this);

  int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  g_loop_ended.store(true);
  if (setup_done_) app::on_exit(*app_);
  const int code = status != 0 ? status : exit_code_.load();
  finish_threads(code);
  return code;
}

void Shell::finish_threads(int code) {
  if (runtime_->shutdown(kExitJoinLimit)) return;
  // A thread is stuck in work that cannot be woken (a transfer, a system call):
  // end here, before anything it may touch is destroyed.
  std::fprintf(stderr, "pixmora: background work did not end in time; exiting now\n");
  std::fflush(nullptr);
  ::_exit(code);
}

void Shell::on_startup(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // gettext ignores LANGUAGE in the plain C locale (no LANG at all): C.UTF-8 lets it through.
  const char* messages = setlocale(LC_MESSAGES, nullptr);
  if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0))
    setlocale(LC_MESSAGES, "C.UTF-8");
  shell->create_context();
  // Hold the application while the window exists; closing goes through the quit guard.
  g_application_hold(G_APPLICATION(shell->gtk_app_));
}

void Shell::create_context() {
  // openh264 follows the requested bit rate; x264 (WebKit's default pick) does not.
  g_setenv("GST_PLUGIN_FEATURE_RANK", "openh264enc:MAX", FALSE);
  // Without a GPU, WebKit's GPU painting runs on Mesa's software GL from several
  // threads at once, and that crashes the web process now and then; its CPU
  // painting draws the same page without GL. A person's own choice stays.
  if (platform::web_view_renders_in_software()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // After the variables above are set: GStreamer reads the environment as it starts.
  // /proc/self/exe is this very program even when its file was replaced meanwhile.
  platform::prepare_media_registry_apart("/proc/self/exe");

  auto data = platform::app_data_dir();
  auto cache = platform::app_cache_dir();
  std::string data_dir = data ? (*data / "webkit").string() : std::string();
  std::string cache_dir = cache ? (*cache / "webkit").string() : std::string();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(),
                                      "base-cache-directory", cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The page's languages (navigator.languages, Accept-Language) are the UI language, not the process locale.
  const std::string lang(language::code(language::current()));
  const gchar* languages[] = {lang.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(web_context_, languages);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Our web extension, in a folder of its own beside this program (built and shipped with it).
  std::error_code ec;
  const auto extensions = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / kPageProcessFolder;
  if (!ec && std::filesystem::is_directory(extensions, ec))
    webkit_web_context_set_web_extensions_directory(web_context_, extensions.c_str());
  register_schemes(*this, web_context_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

static void disable_background_throttling(WebKitSettings* settings) {
  // The page keeps its timers, drawing and media running while hidden.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(f);
    if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageDOMTimerThrottlingAutoIncreases" ||
        id == "HiddenPageCSSAnimationSuspension" || id == "DOMTimersThrottling")
      webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

void Shell::create_main_window() {
  const context::WindowConfig& cfg = context_->config.windows.front();

  const auto& icon = context_->icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);

  window_ = GTK_WINDOW(gtk_application_window_new(gtk_app_));
  gtk_window_set_title(window_, cfg.title.c_str());
  gtk_window_set_default_size(window_, cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_decorated(window_, cfg.decorations);
  if (cfg.maximized) gtk_window_maximize(window_);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings,
#ifdef PIXMORA_DEVTOOLS
                                              TRUE
#else
                                              FALSE
#endif
  );
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (g_getenv("PIXMORA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (!cfg.background_throttling) disable_background_throttling(settings);

  content_manager_ = webkit_user_content_manager_new();
  install_script_messages(*this, content_manager_);
  WebKitUserScript* boot =
      webkit_user_script_new(app::page_boot_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, boot);
  webkit_user_script_unref(boot);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings,
                                       "user-content-manager", content_manager_, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  if (cfg.drag_drop_enabled) install_drag_and_drop(*this, view_);
  // The page loads while the window is built and shown: the web process takes
  // its time to start, and nothing below needs the page.
  std::string url = std::string(context::kAppOrigin) + "/" + cfg.url;
  webkit_web_view_load_uri(view_, url.c_str());

  // The menu bar goes above the view once setup installs it.
  content_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(content_, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(content_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void Shell::on_activate(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->window_) {
    shell->create_main_window();
    if (auto err = app::setup(*shell->app_)) {
      std::fprintf(stderr, "error while running Pixmora: %s\n", err->c_str());
      shell->exit_code_ = 101;
      g_application_quit(G_APPLICATION(shell->gtk_app_));
      return;
    }
    shell->setup_done_ = true;
  } else {
    gtk_window_present(shell->window_);
  }
}

void Shell::on_open(GApplication* gapp, GFile** files, gint n, const gchar*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->window_) on_activate(gapp, self);
  std::vector<std::string> uris;
  for (gint i = 0; i < n; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) uris.emplace_back(uri);
    g_free(uri);
  }
  shell->opened(uris);
  if (shell->window_) gtk_window_present(shell->window_);
}

void Shell::opened(const std::vector<std::string>& uris) {
  std::vector<std::string> links;
  for (const auto& u : uris)
    if (g_str_has_prefix(u.c_str(), "pixmora:")) links.push_back(u);
  if (!links.empty()) {
    deep_links_ = links;
    emit("deep-link://new-url", links);
  }
  app::handle_opened_urls(*app_, uris);
}

gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  quit_guard::request_quit(static_cast<Shell*>(self)->application());
  return TRUE;  // the quit guard decides whether the window goes
}

void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (event == WEBKIT_LOAD_STARTED) shell->events_.forget(view);  // a new page listens anew
  if (event == WEBKIT_LOAD_FINISHED && view == shell->view_) shell->after_start_settles();
  app::on_page_load(*shell->app_, shell->label_of(view), event == WEBKIT_LOAD_STARTED);
}

void Shell::after_start_settles() {
  if (settle_armed_) return;
  settle_armed_ = true;
  // The start screen draws its previews for a few seconds after the page has loaded.
  constexpr guint kSettleSeconds = 3;
  settle_timer_ = g_timeout_add_seconds(
      kSettleSeconds,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->settle_timer_ = 0;
        // The start's freed blocks stay in the heaps, pinned by live ones, until trimmed.
        shell->runtime_->spawn_blocking([] { malloc_trim(0); });
        webkit_web_context_send_message_to_all_extensions(shell->web_context_,
                                                          webkit_user_message_new(kStartSettledMessage, nullptr));
        return G_SOURCE_REMOVE;
      },
      this);
}

static bool opens_outside(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(request);
  const std::string own = std::string(context::kAppOrigin) + "/";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (uri.starts_with(own) || uri == "about:blank"))
    return FALSE;
  // The window only ever shows the application's own page; links go to the system's handler.
  webkit_policy_decision_ignore(decision);
  if (opens_outside(uri) && webkit_navigation_action_is_user_gesture(action) &&
      shell->context_->allow_list.opener_allows_url(uri)) {
    shell->runtime_->spawn_blocking([u = std::string(uri)] { platform::open_uri(u); });
  }
  return TRUE;
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_->config.product_name.c_str());
  const auto& v = shell->context_->package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  return shell->view_;
}

// The page's full screen (the presentation player) is the window's.
gboolean Shell::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_) gtk_window_fullscreen(shell->window_);
  return FALSE;
}

gboolean Shell::on_leave_fullscreen(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_) gtk_window_unfullscreen(shell->window_);
  return FALSE;
}

void Shell::on_view_close(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // Only a WebDriver session closes the view; it ends this automated run.
  if (shell->options_.automation) {
    if (shell->window_) gtk_widget_destroy(GTK_WIDGET(shell->window_));
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    g_application_quit(G_APPLICATION(shell->gtk_app_));
  }
}

}  // namespace pixmora::shell
