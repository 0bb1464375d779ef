// The three schemes of the web view: "app" serves the embedded UI, "asset"
// serves local files inside the scope, "ipc" carries the page's commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gio/gunixinputstream.h>

#include "context/asset_table.hpp"
#include "shell/shell.hpp"

namespace pixmora::shell {

using nlohmann::json;

static GQuark error_quark() { return g_quark_from_static_string("pixmora-shell"); }

static void fail(WebKitURISchemeRequest* request, int code, const char* message) {
  GError* error = g_error_new_literal(error_quark(), code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

static void respond_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* bytes,
                          SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // Custom headers replace the response's header set: carry the type in it too,
  // or fetch() sees no Content-Type at all.
  if (headers) {
    soup_message_headers_replace(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static GBytes* bytes_from_vector(std::vector<std::uint8_t>&& v) {
  auto* owned = new std::vector<std::uint8_t>(std::move(v));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

static GBytes* bytes_from_string(std::string&& s) {
  auto* owned = new std::string(std::move(s));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

static SoupMessageHeaders* cors_headers() {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", std::string(context::kAppOrigin).c_str());
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  soup_message_headers_append(h, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(h, "Access-Control-Expose-Headers", "*");
  // Preflights are remembered, so each command name pays for one at most once.
  soup_message_headers_append(h, "Access-Control-Max-Age", "86400");
  return h;
}

// --- app: the embedded web UI -------------------------------------------------

static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = context::serve_asset(shell->context().assets, path ? path : "");
  if (!asset) {
    fail(request, 404, "not found");
    return;
  }
  std::string type = asset->content_type;
  // Module scripts are fetched in CORS mode even from the page's own custom scheme.
  respond_bytes(request, 200, type.c_str(), bytes_from_vector(std::move(asset->bytes)), cors_headers());
}

// --- asset: local files inside the scope ---------------------------------------

static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  auto requested = context::asset_url_path(raw_path ? raw_path : "");
  auto path = requested ? shell->asset_scope().resolve(*requested) : std::nullopt;
  if (!path) {
    fail(request, 403, "refused: outside the allowed scope");
    return;
  }
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    fail(request, 404, "not found");
    return;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  auto range = context::parse_range(range_header ? range_header : "", size);
  std::string type = context::content_type_for(path->string(), {});
  SoupMessageHeaders* headers = cors_headers();
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");

  if (range.kind == context::RangeKind::Unsatisfiable) {
    close(fd);
    soup_message_headers_append(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    respond_bytes(request, 416, type.c_str(), g_bytes_new(nullptr, 0), headers);
    return;
  }
  std::uint64_t start = 0, length = size;
  int status = 200;
  if (range.kind == context::RangeKind::Satisfiable) {
    // Bounded answers keep a seek in a long film cheap.
    constexpr std::uint64_t kMaxChunk = 8ull << 20;
    start = range.range.start;
    std::uint64_t end = std::min(range.range.end, start + kMaxChunk - 1);
    length = end - start + 1;
    status = 206;
    soup_message_headers_append(
        headers, "Content-Range",
        ("bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size)).c_str());
  }
  if (lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    close(fd);
    soup_message_headers_unref(headers);
    fail(request, 500, "read failed");
    return;
  }
  GInputStream* file_stream = g_unix_input_stream_new(fd, TRUE);
  GInputStream* stream = file_stream;
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// --- ipc: the page's commands ----------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, const app::Outcome& outcome) {
  if (outcome.is_ok() && outcome.is_raw()) {
    auto copy = outcome.bytes();
    respond_bytes(request, 200, "application/octet-stream", bytes_from_vector(std::move(copy)), cors_headers());
  } else if (outcome.is_ok()) {
    respond_bytes(request, 200, "application/json",
                  bytes_from_string(outcome.value().dump(-1, ' ', false, json::error_handler_t::replace)),
                  cors_headers());
  } else {
    respond_bytes(request, 400, "application/json",
                  bytes_from_string(json(outcome.error()).dump(-1, ' ', false, json::error_handler_t::replace)),
                  cors_headers());
  }
}

app::Responder main_thread_responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto holder = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  return [holder](app::Outcome outcome) {
    if (g_main_context_is_owner(g_main_context_default())) {
      finish_request(holder.get(), outcome);
      return;
    }
    struct Pending {
      std::shared_ptr<WebKitURISchemeRequest> request;
      app::Outcome outcome;
    };
    auto* pending = new Pending{holder, std::move(outcome)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* pd = static_cast<Pending*>(p);
          finish_request(pd->request.get(), pd->outcome);
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer p) { delete static_cast<Pending*>(p); });
  };
}

static bool read_body(WebKitURISchemeRequest* request, std::size_t expected, std::vector<std::uint8_t>& out) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return true;
  // Read straight into the vector in one pass when the length is known; bodies can be tens of megabytes.
  constexpr std::size_t kStep = 4u << 20;
  std::size_t used = 0;
  bool ok = true;
  if (expected) {
    out.resize(expected);
    gsize got = 0;
    ok = g_input_stream_read_all(body, out.data(), expected, &got, nullptr, nullptr);
    used = got;
  }
  std::uint8_t probe[16 * 1024];
  while (ok) {
    gsize got = 0;
    if (!g_input_stream_read_all(body, probe, sizeof probe, &got, nullptr, nullptr)) ok = false;
    if (got == 0) break;
    if (out.size() < used + got) out.resize(std::max(out.size() + kStep, used + got));
    std::memcpy(out.data() + used, probe, got);
    used += got;
  }
  out.resize(used);
  g_object_unref(body);
  return ok;
}

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Shell*>(data)->handle_ipc(request);
}

void Shell::handle_ipc(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    if (g_getenv("PIXMORA_IPC_TRACE")) std::fprintf(stderr, "[ipc] preflight %s\n", webkit_uri_scheme_request_get_path(request));
    respond_bytes(request, 204, "text/plain", g_bytes_new(nullptr, 0), cors_headers());
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string name = context::percent_decode(raw_path && *raw_path == '/' ? raw_path + 1 : (raw_path ? raw_path : ""));

  app::Headers headers;
  std::string content_type;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* key, const char* value, gpointer out) {
          std::string k(key);
          for (auto& c : k) c = static_cast<char>(g_ascii_tolower(c));
          (*static_cast<app::Headers*>(out))[k] = value;
        },
        &headers);
  }
  if (auto it = headers.find("content-type"); it != headers.end()) content_type = it->second;
  if (g_getenv("PIXMORA_IPC_TRACE"))
    for (auto& [k, v] : headers) std::fprintf(stderr, "[ipc] %s: %s = %s\n", name.c_str(), k.c_str(), v.c_str());

  app::Responder respond = main_thread_responder(request);
  std::string origin;
  if (auto it = headers.find("origin"); it != headers.end()) origin = it->second;
  if (!may_call(view, name, origin, respond)) return;

  std::vector<std::uint8_t> body;
  std::size_t expected = 0;
  if (auto it = headers.find("content-length"); it != headers.end()) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(it->second.c_str(), &end, 10);
    if (end && !*end && n < (1ull << 32)) expected = static_cast<std::size_t>(n);
  }
  if (!read_body(request, expected, body)) {
    respond(app::Outcome::err("failed to read the request body of " + name));
    return;
  }
  app::Payload payload;
  if (content_type.starts_with("application/octet-stream")) {
    payload = std::move(body);
  } else {
    json args = body.empty() ? json::object() : json::parse(body.begin(), body.end(), nullptr, false);
    if (args.is_discarded()) {
      respond(app::Outcome::err("invalid args for command `" + name + "`: the body is not valid JSON"));
      return;
    }
    payload = std::move(args);
  }

  run_invocation(view, std::move(name), std::move(payload), std::move(headers), std::move(respond));
}

bool Shell::may_call(WebKitWebView* view, const std::string& name, const std::string& origin,
                     const app::Responder& respond) {
  context::PluginCall gate{name, label_of(view), label_of(view), {is_local_page(view), ""}};
  if (!gate.origin.local) gate.origin.url = view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  if (!origin.empty() && origin != context::kAppOrigin) gate.origin = {false, origin};
  if (context_->allow_list.allows(gate)) return true;
  respond(app::Outcome::err(name + " not allowed. Command not found or not allowed by the permission table"));
  return false;
}

void Shell::run_invocation(WebKitWebView* view, std::string name, app::Payload payload, app::Headers headers,
                           app::Responder respond) {
  if (context::is_plugin_command(name)) {
    const app::PluginHandler* handler = plugins_.find(name);
    if (!handler) {
      respond(app::Outcome::err(name + " not supported on this platform"));
      return;
    }
    static const json kEmpty = json::object();
    const json* args = std::get_if<json>(&payload);
    const app::Bytes* raw = std::get_if<app::Bytes>(&payload);
    app::PluginRequest req{*app_, args && args->is_object() ? *args : kEmpty, raw, headers};
    // Plugins answer on the main thread; view-bound plugins read the calling view from here.
    current_view_ = view;
    (*handler)(req, std::move(respond));
    current_view_ = nullptr;
    return;
  }
  app::Invocation inv{name, std::move(payload), std::move(headers), respond};
  if (!dispatcher_->dispatch(*app_, std::move(inv))) respond(app::Outcome::err(app::not_found_text(name)));
}

// --- the script-message road: JSON commands without an HTTP round trip ---------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

static void send_reply(PendingReply* pending, const app::Outcome& outcome) {
  json envelope;
  if (!outcome.is_ok()) envelope = {{"error", outcome.error()}};
  else if (outcome.is_raw()) envelope = {{"error", "this command answers raw bytes; call it through the ipc scheme"}};
  else envelope = {{"ok", outcome.value()}};
  std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(pending->js, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  auto holder = std::shared_ptr<PendingReply>(pending, [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
  });
  app::Responder respond = [holder, shell](app::Outcome outcome) {
    if (g_main_context_is_owner(g_main_context_default())) return send_reply(holder.get(), outcome);
    shell->run_on_main([holder, outcome = std::move(outcome)] { send_reply(holder.get(), outcome); });
  };

  char* text = jsc_value_to_json(message, 0);
  json msg = text ? json::parse(text, nullptr, false) : json();
  g_free(text);
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    respond(app::Outcome::err("a command message needs a command name"));
    return TRUE;
  }
  std::string name = msg["cmd"].get<std::string>();
  WebKitWebView* view = shell->view_for(manager);
  if (!shell->may_call(view, name, "", respond)) return TRUE;
  json args = msg.contains("args") ? msg["args"] : json::object();
  if (args.is_null()) args = json::object();
  shell->run_invocation(view, std::move(name), std::move(args), {}, std::move(respond));
  return TRUE;
}

void install_script_messages(Shell& shell, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "pixmora", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::pixmora", G_CALLBACK(on_script_message), &shell);
}

void register_schemes(Shell& shell, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (auto scheme : {context::kAppScheme, context::kAssetScheme, context::kIpcScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(context::kAppScheme).c_str());
  webkit_web_context_register_uri_scheme(context, std::string(context::kAppScheme).c_str(), on_app_request, &shell,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(context::kAssetScheme).c_str(), on_asset_request,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(context::kIpcScheme).c_str(), on_ipc_request, &shell,
                                         nullptr);
}

}  // namespace pixmora::shell
