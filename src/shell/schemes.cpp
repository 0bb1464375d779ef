// The three schemes of the web view: "app" serves the embedded UI, "asset"
// serves local files inside the scope, "ipc" carries the page's commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gio/gunixinputstream.h>

#include "app/body_parts.hpp"
#include "context/asset_table.hpp"
#include "project/held.hpp"
#include "shell/shell.hpp"

namespace pixmora::shell {

using nlohmann::json;

static GQuark error_quark() { return g_quark_from_static_string("pixmora-shell"); }

static void fail(WebKitURISchemeRequest* request, int code, const char* message) {
  GError* error = g_error_new_literal(error_quark(), code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Takes `bytes` (the stream keeps them as long as the engine reads) and `headers`.
static void respond_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* bytes,
                          SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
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

// Images of open designs, read from the archive they were opened from; on the
// page's own origin, so a canvas that draws them stays readable whatever the
// image's cross-origin setting says.
static void send_held(WebKitURISchemeRequest* request, project::HeldAnswer answer, const std::string& range) {
  if (answer.status == 405) return fail(request, 405, "method not allowed");
  if (answer.status == 204) {
    respond_bytes(request, 204, "text/plain", g_bytes_new(nullptr, 0), cors_headers());
    return;
  }
  if (answer.status != 200) return fail(request, 404, "not found");
  SoupMessageHeaders* headers = cors_headers();
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  const std::string size = std::to_string(answer.bytes.size());
  auto wanted = context::parse_range(range, answer.bytes.size());
  if (wanted.kind == context::RangeKind::Unsatisfiable) {
    soup_message_headers_append(headers, "Content-Range", ("bytes */" + size).c_str());
    respond_bytes(request, 416, answer.type.c_str(), g_bytes_new(nullptr, 0), headers);
    return;
  }
  int status = 200;
  if (wanted.kind == context::RangeKind::Satisfiable) {
    status = 206;
    const auto [start, end] = wanted.range;
    soup_message_headers_append(
        headers, "Content-Range", ("bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + size).c_str());
    answer.bytes = answer.bytes.substr(start, end - start + 1);
  }
  std::string type = std::move(answer.type);
  respond_bytes(request, status, type.c_str(), bytes_from_string(std::move(answer.bytes)), headers);
}

// The query of the request's address, without the fragment.
static std::string query_of(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view rest = uri ? uri : "";
  const auto mark = rest.find('?');
  if (mark == rest.npos) return {};
  rest = rest.substr(mark + 1);
  return std::string(rest.substr(0, rest.find('#')));
}

static void on_held_request(WebKitURISchemeRequest* request, Shell* shell, std::string path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string query = query_of(request);
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  g_object_ref(request);
  shell->application().runtime().spawn_blocking(
      [request, path = std::move(path), method = std::string(method ? method : "GET"),
       range = std::string(range ? range : ""), query = std::move(query)] {
        auto answer = std::make_shared<project::HeldAnswer>(project::answer_held_request(path, method, query));
        post_to_main([request, answer, range] {
          send_held(request, std::move(*answer), range);
          g_object_unref(request);
        });
      });
}

static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path).starts_with(project::kHeldPath)) return on_held_request(request, shell, path);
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

static void send_local_file(WebKitURISchemeRequest* request, context::LocalFileAnswer answer) {
  switch (answer.status) {
    case 403: return fail(request, 403, "refused: outside the allowed scope");
    case 404: return fail(request, 404, "not found");
    case 500: return fail(request, 500, "read failed");
    default: break;
  }
  SoupMessageHeaders* headers = cors_headers();
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  const std::string size = std::to_string(answer.size);
  if (answer.status == 416) {
    soup_message_headers_append(headers, "Content-Range", ("bytes */" + size).c_str());
    respond_bytes(request, 416, answer.content_type.c_str(), g_bytes_new(nullptr, 0), headers);
    return;
  }
  GInputStream* stream;
  if (answer.status == 206) {
    const std::uint64_t end = answer.start + answer.length - 1;
    soup_message_headers_append(
        headers, "Content-Range", ("bytes " + std::to_string(answer.start) + "-" + std::to_string(end) + "/" + size).c_str());
    GBytes* bytes = bytes_from_vector(std::move(answer.bytes));
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  } else {
    // The whole file streams from its descriptor; WebKit reads it off the main thread.
    stream = g_unix_input_stream_new(answer.release_fd(), TRUE);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  // Resolving, opening and reading are file work: the blocking pool does them.
  g_object_ref(request);
  shell->application().runtime().spawn_blocking(
      [shell, request, path = std::string(raw_path ? raw_path : ""), range = std::string(range ? range : "")] {
        auto answer = std::make_shared<context::LocalFileAnswer>(
            context::answer_local_file(shell->asset_scope(), path, range));
        post_to_main([request, answer] {
          send_local_file(request, std::move(*answer));
          g_object_unref(request);
        });
      });
}

// --- ipc: the page's commands ----------------------------------------------------

// An answer ready to go: made where the outcome is (a worker for every command
// but the plugins'), so the main thread only hands it over. A JSON answer of
// tens of megabytes takes its time to write out; raw bytes are not copied.
struct Answer {
  guint status;
  const char* type;
  GBytes* bytes;  // owned
};

static Answer make_answer(app::Outcome outcome) {
  if (outcome.is_ok() && outcome.is_raw()) {
    auto* owned = new app::Outcome(std::move(outcome));
    const auto& b = owned->bytes();
    return {200, "application/octet-stream",
            g_bytes_new_with_free_func(b.data(), b.size(), [](gpointer p) { delete static_cast<app::Outcome*>(p); },
                                       owned)};
  }
  if (outcome.is_ok())
    return {200, "application/json",
            bytes_from_string(outcome.value().dump(-1, ' ', false, json::error_handler_t::replace))};
  return {400, "application/json",
          bytes_from_string(json(outcome.error()).dump(-1, ' ', false, json::error_handler_t::replace))};
}

static void send_answer(WebKitURISchemeRequest* request, Answer answer) {
  respond_bytes(request, static_cast<int>(answer.status), answer.type, answer.bytes, cors_headers());
}

app::Responder main_thread_responder(Shell& shell, WebKitURISchemeRequest* request) {
  g_object_ref(request);
  auto holder = std::shared_ptr<WebKitURISchemeRequest>(
      request, [](WebKitURISchemeRequest* r) { release_on_main([r] { g_object_unref(r); }); });
  return [holder, shell = &shell](app::Outcome outcome) {
    Answer answer = make_answer(std::move(outcome));
    auto send = [shell, holder, answer] {
      shell->deliver_events_now();
      send_answer(holder.get(), answer);
    };
    if (g_main_context_is_owner(g_main_context_default())) return send();
    post_to_main(std::move(send));
  };
}

// Bodies up to this size are read and parsed on the main thread; larger ones
// are read and parsed on the blocking pool, so the window never waits for
// tens of megabytes. (Large JSON arguments also come in parts: body_parts.hpp.)
constexpr std::size_t kInlineBody = 64 * 1024;
constexpr std::size_t kReadStep = 4u << 20;

// Header values that carry a secret are not printed by the trace.
static bool secret_header(std::string_view name) {
  return name == "authorization" || name == "proxy-authorization" || name == "cookie" ||
         name.find("token") != std::string_view::npos || name.find("secret") != std::string_view::npos;
}

// Reads a whole body stream. Blocking: the web engine's body streams are in
// memory and always readable, so an "asynchronous" read would copy on the
// calling thread all the same. Without a known length the body is read in
// chunks and joined once, rather than grown (and copied) again and again.
static bool read_stream(GInputStream* stream, std::size_t expected, std::vector<std::uint8_t>& out) {
  if (expected) {
    out.resize(expected + 1);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, out.data(), out.size(), &got, nullptr, nullptr)) return false;
    if (got <= expected) {
      out.resize(got);
      return true;
    }
    out.resize(got);  // longer than announced: read the rest the other way
  }
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
  std::vector<std::size_t> sizes;
  std::size_t total = out.size();
  for (;;) {
    auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kReadStep);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk.get(), kReadStep, &got, nullptr, nullptr)) return false;
    if (got > 0) {
      chunks.push_back(std::move(chunk));
      sizes.push_back(got);
      total += got;
    }
    if (got < kReadStep) break;
  }
  out.reserve(total);
  for (std::size_t i = 0; i < chunks.size(); ++i) out.insert(out.end(), chunks[i].get(), chunks[i].get() + sizes[i]);
  return true;
}

// One scheme request on its way from its body to its command.
struct IncomingCall {
  Shell* shell;
  WebKitWebView* view;  // a reference is held until the call is routed
  std::string name;
  app::Headers headers;
  app::Responder respond;
  bool raw = false;
  std::optional<std::pair<std::size_t, std::size_t>> part;  // k of n
  std::string call_id;

  void drop_view() {
    if (view) release_on_main([v = view] { g_object_unref(v); });
    view = nullptr;
  }
};

// Any thread; the big ones arrive on the blocking pool.
static void deliver(const std::shared_ptr<IncomingCall>& call, std::vector<std::uint8_t> body) {
  if (call->part) {
    auto added = call->shell->body_parts().add(call->call_id, call->name, call->part->first, call->part->second,
                                               std::move(body));
    if (added.error) {
      call->drop_view();
      return call->respond(app::Outcome::err(*added.error));
    }
    if (!added.body) {  // more parts to come
      call->drop_view();
      return call->respond(app::Outcome::ok());
    }
    body = std::move(*added.body);
  }
  if (call->raw)
    return call->shell->route(call->view, std::move(call->name), std::move(body), std::move(call->headers),
                              std::move(call->respond));
  json args = body.empty() ? json::object() : json::parse(body.begin(), body.end(), nullptr, false);
  std::vector<std::uint8_t>().swap(body);
  if (args.is_discarded()) {
    call->drop_view();
    return call->respond(app::Outcome::err("invalid args for command `" + call->name + "`: the body is not valid JSON"));
  }
  call->shell->route(call->view, std::move(call->name), std::move(args), std::move(call->headers),
                     std::move(call->respond));
}

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Shell*>(data)->handle_ipc(request);
}

void Shell::handle_ipc(WebKitURISchemeRequest* request) {
  const bool trace = g_getenv("PIXMORA_IPC_TRACE") != nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    if (trace) std::fprintf(stderr, "[ipc] preflight %s\n", webkit_uri_scheme_request_get_path(request));
    respond_bytes(request, 204, "text/plain", g_bytes_new(nullptr, 0), cors_headers());
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string name = context::percent_decode(raw_path && *raw_path == '/' ? raw_path + 1 : (raw_path ? raw_path : ""));
  if (name.starts_with(app::kHeldAnswerPrefix)) return send_held_answer(request, view, name);

  app::Headers headers;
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
  if (trace)
    for (auto& [k, v] : headers)
      std::fprintf(stderr, "[ipc] %s: %s = %s\n", name.c_str(), k.c_str(), secret_header(k) ? "***" : v.c_str());

  app::Responder respond = main_thread_responder(*this, request);
  std::string origin;
  if (auto it = headers.find("origin"); it != headers.end()) origin = it->second;
  if (!may_call(view, name, origin, respond)) return;
  // An unknown name is answered as such whatever its body holds, before any of it is read.
  if (!known(name, respond)) return;

  auto call = std::make_shared<IncomingCall>();
  call->shell = this;
  call->view = view ? WEBKIT_WEB_VIEW(g_object_ref(view)) : nullptr;
  call->name = std::move(name);
  call->respond = std::move(respond);
  if (auto it = headers.find("content-type"); it != headers.end())
    call->raw = it->second.starts_with("application/octet-stream");
  if (auto it = headers.find(std::string(app::kPartHeader)); it != headers.end()) {
    call->part = app::parse_part(it->second);
    if (auto id = headers.find(std::string(app::kCallHeader)); id != headers.end()) call->call_id = id->second;
    if (!call->part) {
      call->drop_view();
      return call->respond(app::Outcome::err("invalid part header for command `" + call->name + "`"));
    }
  }
  // How much room to make: Content-Length when the engine sends one, else the
  // length the page's client announces (a page may not set Content-Length).
  // Only a hint: the body is read to its end either way.
  std::size_t expected = 0;
  for (const char* name : {"content-length", "x-pixmora-length"}) {
    auto it = headers.find(name);
    if (it == headers.end()) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(it->second.c_str(), &end, 10);
    if (end && !*end && n < (1ull << 32)) expected = static_cast<std::size_t>(n);
    break;
  }
  call->headers = std::move(headers);

  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return deliver(call, {});
  if (expected && expected <= kInlineBody && !call->part) {
    // Small bodies: one read here costs less than a trip to a worker. (A last
    // part is small but completes a large body: it goes to the pool.)
    std::vector<std::uint8_t> body;
    bool ok = read_stream(stream, expected, body);
    g_object_unref(stream);
    if (!ok) {
      call->drop_view();
      return call->respond(app::Outcome::err("failed to read the request body of " + call->name));
    }
    return deliver(call, std::move(body));
  }
  runtime_->spawn_blocking([call, stream, expected] {
    std::vector<std::uint8_t> body;
    bool ok = read_stream(stream, expected, body);
    release_on_main([stream] { g_object_unref(stream); });
    if (!ok) {
      call->drop_view();
      return call->respond(app::Outcome::err("failed to read the request body of " + call->name));
    }
    deliver(call, std::move(body));
  });
}

// A held script-message answer, to the application's own page only; the
// body is the reply's envelope as the channel would have given it.
void Shell::send_held_answer(WebKitURISchemeRequest* request, WebKitWebView* view, std::string_view name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
  std::optional<std::string> text;
  if (is_local_page(view) && (!origin || origin == context::kAppOrigin))
    text = held_answers_.take(name.substr(app::kHeldAnswerPrefix.size()));
  if (!text) {
    respond_bytes(request, 400, "application/json", bytes_from_string(json("no such answer is held").dump()),
                  cors_headers());
    return;
  }
  respond_bytes(request, 200, "application/json", bytes_from_string(std::move(*text)), cors_headers());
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

bool Shell::known(const std::string& name, const app::Responder& respond) const {
  if (context::is_plugin_command(name)) {
    if (plugins_.find(name)) return true;
    respond(app::Outcome::err(name + " not supported on this platform"));
    return false;
  }
  if (dispatcher_->find(name)) return true;
  respond(app::Outcome::err(app::not_found_text(name)));
  return false;
}

void Shell::route(WebKitWebView* view, std::string name, app::Payload payload, app::Headers headers,
                  app::Responder respond) {
  if (context::is_plugin_command(name)) {
    // Plugins work with GTK: on the main thread, where view-bound ones read the calling view.
    run_on_main([this, view, name = std::move(name), payload = std::move(payload), headers = std::move(headers),
                 respond = std::move(respond)]() mutable {
      static const json kEmpty = json::object();
      const json* args = std::get_if<json>(&payload);
      app::Bytes* raw = std::get_if<app::Bytes>(&payload);
      app::PluginRequest req{*app_, args && args->is_object() ? *args : kEmpty, raw, headers};
      current_view_ = view;
      (*plugins_.find(name))(req, std::move(respond));
      current_view_ = nullptr;
      if (view) g_object_unref(view);
    });
    return;
  }
  if (view) release_on_main([view] { g_object_unref(view); });
  const app::Command* command = dispatcher_->find(name);
  app::Invocation inv{std::move(name), std::move(payload), std::move(headers), std::move(respond)};
  // Synchronous commands run one after another on the command lane, never on
  // the main thread: several of them read and write files.
  if (command->kind == app::Kind::Async) {
    dispatcher_->dispatch(*app_, std::move(inv));
  } else {
    runtime_->spawn_serial([this, inv = std::move(inv)]() mutable { dispatcher_->dispatch(*app_, std::move(inv)); });
  }
}

// --- the script-message road: JSON commands without an HTTP round trip ---------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  // Arguments sent as JSON text are answered with JSON text (set and read on the main thread).
  bool as_text = false;
};

// The reply's envelope as text, written where the outcome is; only reading it
// into the page's context is left for the main thread.
static std::string reply_text(const app::Outcome& outcome) {
  constexpr auto kReplace = json::error_handler_t::replace;
  if (!outcome.is_ok()) return json{{"error", outcome.error()}}.dump(-1, ' ', false, kReplace);
  if (outcome.is_raw())
    return json{{"error", "this command answers raw bytes; call it through the ipc scheme"}}.dump(-1, ' ', false,
                                                                                                   kReplace);
  return "{\"ok\":" + outcome.value().dump(-1, ' ', false, kReplace) + "}";
}

static void send_reply(PendingReply* pending, const std::string& text) {
  JSCValue* value = pending->as_text ? jsc_value_new_string(pending->js, text.c_str())
                                     : jsc_value_new_from_json(pending->js, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  auto holder = std::shared_ptr<PendingReply>(pending, [](PendingReply* p) {
    release_on_main([p] {
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->js);
      delete p;
    });
  });
  app::Responder respond = [holder, shell](app::Outcome outcome) {
    std::string text = reply_text(outcome);
    // Made into script values, a large reply would hold the main thread up:
    // the page fetches it through the ipc scheme instead.
    if (text.size() > kInlineBody) text = json{{"held", shell->held_answers().hold(std::move(text))}}.dump();
    if (g_main_context_is_owner(g_main_context_default())) {
      shell->deliver_events_now();
      return send_reply(holder.get(), text);
    }
    shell->run_on_main([shell, holder, text = std::move(text)] {
      shell->deliver_events_now();
      send_reply(holder.get(), text);
    });
  };

  // The gate and the name first, read straight from the message object.
  std::string name;
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (cmd && jsc_value_is_string(cmd)) {
      char* text = jsc_value_to_string(cmd);
      name = text ? text : "";
      g_free(text);
    }
    if (cmd) g_object_unref(cmd);
  }
  if (name.empty()) {
    respond(app::Outcome::err("a command message needs a command name"));
    return TRUE;
  }
  WebKitWebView* view = shell->view_for(manager);
  if (!shell->may_call(view, name, "", respond) || !shell->known(name, respond)) return TRUE;

  // Large arguments take the ipc scheme; whatever comes this way is parsed off the main thread when big.
  // The page's client sends them as JSON text: the web engine hands a text
  // over at once, while it rebuilds an object tree value by value on each
  // side (about 10 ms for a 20 KB tool result against 1 ms as text).
  std::string body;
  if (JSCValue* args = jsc_value_object_get_property(message, "args")) {
    if (jsc_value_is_string(args)) {
      char* text = jsc_value_to_string(args);
      body = text ? text : "";
      g_free(text);
      pending->as_text = true;
    } else if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
      char* text = jsc_value_to_json(args, 0);
      body = text ? text : "";
      g_free(text);
    }
    g_object_unref(args);
  }
  if (view) g_object_ref(view);
  auto parse_and_route = [shell, view, name = std::move(name), body = std::move(body),
                          respond = std::move(respond)]() mutable {
    json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
    std::string().swap(body);
    if (args.is_discarded() || args.is_null()) args = json::object();
    shell->route(view, std::move(name), std::move(args), {}, std::move(respond));
  };
  if (body.size() <= kInlineBody) parse_and_route();
  else shell->application().runtime().spawn_blocking(std::move(parse_and_route));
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
  // Not registered as a local scheme: WebKit then refuses to read any Blob of the
  // page (FileReader, fetch and <img> of object URLs all fail).
  webkit_web_context_register_uri_scheme(context, std::string(context::kAppScheme).c_str(), on_app_request, &shell,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(context::kAssetScheme).c_str(), on_asset_request,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(context::kIpcScheme).c_str(), on_ipc_request, &shell,
                                         nullptr);
}

}  // namespace pixmora::shell
