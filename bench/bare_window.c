// A bare GTK window holding one WebKitWebView, driven by WebKitWebDriver like the application: the engine's own
// cost of a start, with none of the application's work. Without an argument it shows a blank page; with
// PIXMORA_BARE_DOCUMENTS naming a folder it serves that folder under the application's own origin and shows its
// index.html (a document with no script, to measure what its markup, sheet and faces cost this engine alone).
// The web context is set up as the application's is where that bears on painting: the cache model, the "app"
// scheme's registration, CPU painting when the machine has no render node.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;
static const char* documents;

static WebKitWebView* create_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pixmora-bare");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), NULL);
}

static const char* content_type(const char* path) {
  static const struct {
    const char* ending;
    const char* type;
  } types[] = {{".html", "text/html"},  {".css", "text/css"},   {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
               {".png", "image/png"},   {".svg", "image/svg+xml"}, {".jpg", "image/jpeg"}, {".webp", "image/webp"}};
  for (size_t i = 0; i < G_N_ELEMENTS(types); i++)
    if (g_str_has_suffix(path, types[i].ending)) return types[i].type;
  return "application/octet-stream";
}

static void fail(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || strstr(path, "..")) return fail(request);
  char* file = g_build_filename(documents, path[0] == '/' ? path + 1 : path, NULL);
  gchar* bytes = NULL;
  gsize length = 0;
  gboolean read = g_file_get_contents(file, &bytes, &length, NULL);
  g_free(file);
  if (!read) return fail(request);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  // As the application answers: the stylesheet and faces are fetched in CORS mode.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  documents = g_getenv("PIXMORA_BARE_DOCUMENTS");
  gtk_init(&argc, &argv);
  if (!g_file_test("/dev/dri", G_FILE_TEST_IS_DIR)) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (documents) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, NULL, NULL);
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The application's window less its menu bar: the same area to lay out and paint.
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 795);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (documents)
    webkit_web_view_load_uri(view, "app://localhost/index.html");
  else
    webkit_web_view_load_html(view, "<!doctype html><html data-ready=\"1\"><body><p>Bare</p></body></html>",
                              "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  // The driver ends a session by closing the view, as the application quits then; left open, the window
  // would outlive its driver and hold the benchmark's pipes open.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
