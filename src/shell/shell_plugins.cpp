// The shell's plugins as the page uses them: events, dialogs, deep links,
// clipboard and images, the opener, window title, app version and paths.
#include <memory>

#include "pixmora-share/src/lib.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "shell/shell.hpp"

namespace pixmora::shell {

using nlohmann::json;
using app::Outcome;
using app::PluginRequest;
using app::Responder;

// A missing key and a value of another type both come back as an empty string, so callers test for
// empty instead of catching a JSON type error.
static std::string str_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, the number 1 or the string "true" all read as false.
static bool bool_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// --- dialog ------------------------------------------------------------------

static std::string case_insensitive_glob(const std::string& ext) {
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Reads "filters" as an array of objects with a "name" and an array of "extensions". Entries of
// the wrong type are skipped one by one, so a malformed filter does not stop the dialog from
// opening.
static void add_filters(GtkFileChooser* chooser, const json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, str_arg(f, "name").c_str());
    if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
      for (const auto& e : *ex)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, case_insensitive_glob(e.get<std::string>()).c_str());
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// State that outlives file_dialog while the chooser is open. It is allocated there and handed to
// the "response" handler, which deletes it; "multiple" also decides whether the answer is an array
// or a single string.
struct DialogCall {
  Responder respond;
  bool multiple = false;
  bool save = false;
};

// Finishes what file_dialog began: takes back the DialogCall, turns the choice into JSON and
// answers. Anything but an accept answers null, which is how the page sees a cancel. An accepted
// multiple choice is always an array, even for one file.
static void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (call->multiple) {
      answer = json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* l = files; l; l = l->next) {
        // The JSON value makes its own string from the pointer, so the name can be freed right
        // after; the list nodes are freed separately after the loop.
        answer.push_back(static_cast<char*>(l->data));
        g_free(l->data);
      }
      g_slist_free(files);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      answer = file;
      g_free(file);
    }
  }
  call->respond(Outcome::ok(answer));
  // A native chooser is no widget that GTK owns, so the reference from gtk_file_chooser_native_new
  // is dropped here, once the chooser has been read.
  g_object_unref(dialog);
}

// Builds the chooser and returns while it is still open; the answer comes later from
// on_chooser_response. When "save" is set it wins over "directory".
static void file_dialog(Shell& shell, const PluginRequest& req, Responder respond, bool save) {
  // The settings may sit under "options" or directly in the arguments; the nested object is used
  // when there is one.
  const json& options = req.args.contains("options") && req.args["options"].is_object() ? req.args["options"] : req.args;
  bool directory = bool_arg(options, "directory");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = str_arg(options, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), shell.main_window(), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Multiple selection is forced off for saving, because GTK does not allow it in the save action.
  auto* call = new DialogCall{std::move(respond), !save && bool_arg(options, "multiple"), save};
  gtk_file_chooser_set_select_multiple(chooser, call->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  std::string def = str_arg(options, "defaultPath");
  if (!def.empty()) {
    // An existing directory is just opened. Otherwise a save splits the path, as the file need not
    // exist yet: "/home/a/x.png" opens "/home/a" and suggests "x.png". An open dialog selects the
    // file itself.
    if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    } else if (save) {
      char* dir = g_path_get_dirname(def.c_str());
      char* base = g_path_get_basename(def.c_str());
      // For a bare name such as "x.png" the directory part is ".", which would mean the process's
      // working directory, so only the name is used.
      if (g_path_is_absolute(def.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, def.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // From here the handler owns "call"; it must be connected before the dialog is shown, or a
  // response would find nobody to answer the page.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Takes ownership of the Responder that message_dialog allocated and closes the dialog before
// answering. Closing the window by other means than the OK button, such as Escape, answers false.
static void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*respond)(Outcome::ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
}

// Shows the message without blocking and leaves the answer to on_message_response. An unknown or
// missing "kind" falls back to the info type.
static void message_dialog(Shell& shell, const PluginRequest& req, Responder respond) {
  std::string kind = str_arg(req.args, "kind");
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  std::string title = str_arg(req.args, "title"), message = str_arg(req.args, "message");
  std::string ok = str_arg(req.args, "okLabel"), cancel = str_arg(req.args, "cancelLabel");
  // The text arguments are printf formats, so page text goes through "%s" and a percent sign in it
  // is shown as written. Without a title the message moves up to be the primary text; with one it
  // becomes the secondary text below.
  GtkWidget* dialog = gtk_message_dialog_new(shell.main_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", title.empty() ? message.c_str() : title.c_str());
  if (!title.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  // The cancel button exists only when the page names it, so a plain notice has just the OK
  // button.
  if (!cancel.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "OK" : ok.c_str(), GTK_RESPONSE_OK);
  // This looks for a button that already has the OK response, so it has to follow the
  // gtk_dialog_add_button calls.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Responder(std::move(respond)));
  gtk_widget_show(dialog);
}

// --- clipboard and images ---------------------------------------------------------

static GdkPixbuf* pixbuf_from(const ClipImage& image) {
  auto* copy = new std::vector<std::uint8_t>(image.rgba);
  return gdk_pixbuf_new_from_data(copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                  image.width * 4,
                                  [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
}

// Converts any pixbuf to tightly packed RGBA, the layout that pixbuf_from and the image commands
// expect. The source stays the caller's.
static ClipImage image_from(GdkPixbuf* source) {
  // Both branches yield a reference owned here, so the single unref below balances either one.
  // Added alpha is fully opaque, as no colour is substituted as transparent.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source) ? g_object_ref(source) : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  ClipImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  // Rows are copied one at a time because the source may pad them. With width 3 and a stride of
  // 16, row 2 is read at byte 32 but written at byte 24, and the padding is never touched.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4, pixels + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(image.width) * 4);
  g_object_unref(pixbuf);
  return image;
}

// Carries the shell and the pending answer across the asynchronous clipboard request;
// on_clipboard_image deletes it.
struct ClipboardRead {
  Shell* shell;
  Responder respond;
};

// GTK passes a null pixbuf when the clipboard has no image, which becomes an error answer.
// Otherwise the pixels go into the shell's image table and the page gets only the number, to use
// with the image commands. The pixbuf belongs to GTK and is not released here.
static void on_clipboard_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<ClipboardRead> read(static_cast<ClipboardRead*>(data));
  if (!pixbuf) {
    read->respond(Outcome::err("the clipboard holds no image"));
    return;
  }
  int rid = read->shell->store_image(image_from(pixbuf));
  read->respond(Outcome::ok({{"rid", rid}}));
}

// Accepts a whole decimal number from 1 to 32768. "12px" fails because text is left over, an empty
// value parses as 0 and is refused, and an overflowing one is clamped by strtol far above the
// limit.
static std::optional<int> header_int(const app::Headers& headers, const char* name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (!end || *end || v <= 0 || v > 32768) return std::nullopt;
  return static_cast<int>(v);
}

// --- path -------------------------------------------------------------------------------

static std::optional<std::filesystem::path> base_directory(const std::string& name) {
  using platform::UserDir;
  if (name == "download") return platform::user_dir(UserDir::Download);
  if (name == "picture") return platform::user_dir(UserDir::Pictures);
  if (name == "video") return platform::user_dir(UserDir::Videos);
  if (name == "document") return platform::user_dir(UserDir::Documents);
  if (name == "home") return platform::home_dir();
  if (name == "appData" || name == "appLocalData") return platform::app_data_dir();
  if (name == "appCache") return platform::app_cache_dir();
  if (name == "temp") return platform::private_temp_dir();
  return std::nullopt;
}

// Each handler gets a request and a Responder and either answers before returning or moves the
// Responder into a dialog, a clipboard callback or a pool task that answers later. Handlers keep a
// plain Shell pointer, so the shell must outlive the registry.
void register_shell_plugins(Shell& shell, app::PluginRegistry& r) {
  Shell* s = &shell;

  r.add("event", "listen", [s](const PluginRequest& req, Responder respond) {
    std::string event = str_arg(req.args, "event");
    if (event.empty()) return respond(Outcome::err("plugin:event|listen needs an event name"));
    // calling_view() is meaningful only while the call is being handled, so it is read here and
    // not in a later callback.
    s->listen(s->calling_view(), event);
    respond(Outcome::ok());
  });
  r.add("event", "unlisten", [s](const PluginRequest& req, Responder respond) {
    s->unlisten(s->calling_view(), str_arg(req.args, "event"));
    respond(Outcome::ok());
  });

  r.add("dialog", "open", [s](const PluginRequest& req, Responder respond) { file_dialog(*s, req, std::move(respond), false); });
  r.add("dialog", "save", [s](const PluginRequest& req, Responder respond) { file_dialog(*s, req, std::move(respond), true); });
  r.add("dialog", "message", [s](const PluginRequest& req, Responder respond) { message_dialog(*s, req, std::move(respond)); });

  r.add("deep-link", "get_current", [s](const PluginRequest&, Responder respond) {
    auto links = s->current_deep_links();
    // No links gives null instead of an empty array, so the page can tell by a simple null test.
    respond(Outcome::ok(links.empty() ? json(nullptr) : json(links)));
  });

  // The share plugin comes third, after the dialog and deep-link plugins.
  share::register_plugin(r, shell.application());

  r.add("clipboard-manager", "write_text", [](const PluginRequest& req, Responder respond) {
    std::string text = str_arg(req.args, "text");
    // GTK copies the text, so the local string may go when the handler returns. The length is
    // passed in bytes, not characters.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    respond(Outcome::ok());
  });
  r.add("clipboard-manager", "read_image", [s](const PluginRequest&, Responder respond) {
    gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_image,
                                new ClipboardRead{s, std::move(respond)});
  });
  r.add("clipboard-manager", "write_image", [s](const PluginRequest& req, Responder respond) {
    auto it = req.args.find("image");
    const ClipImage* image = it != req.args.end() && it->is_number_integer() ? s->image(it->get<int>()) : nullptr;
    if (!image) return respond(Outcome::err("unknown image"));
    GdkPixbuf* pixbuf = pixbuf_from(*image);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    // The clipboard holds its own reference to the pixbuf, so the one from pixbuf_from is dropped.
    g_object_unref(pixbuf);
    respond(Outcome::ok());
  });

  r.add("image", "new", [s](const PluginRequest& req, Responder respond) {
    auto w = header_int(req.headers, "x-image-width"), h = header_int(req.headers, "x-image-height");
    // The body must be exactly width × height × 4 bytes: a 2 by 3 image needs 24. The cast makes
    // the product a size_t, since the largest allowed size, 32768 by 32768, needs 4294967296 bytes
    // and would overflow an int.
    if (!req.body || !w || !h || req.body->size() != static_cast<std::size_t>(*w) * *h * 4)
      return respond(Outcome::err("plugin:image|new needs RGBA bytes matching x-image-width and x-image-height"));
    int rid = s->store_image(ClipImage{*w, *h, std::move(*req.body)});
    respond(Outcome::ok({{"rid", rid}}));
  });
  r.add("image", "rgba", [s](const PluginRequest& req, Responder respond) {
    auto it = req.args.find("rid");
    const ClipImage* image = it != req.args.end() && it->is_number_integer() ? s->image(it->get<int>()) : nullptr;
    if (!image) return respond(Outcome::err("unknown image"));
    // The pixels go back as raw bytes, not as a JSON array of numbers.
    respond(Outcome::raw(image->rgba));
  });
  r.add("image", "size", [s](const PluginRequest& req, Responder respond) {
    auto it = req.args.find("rid");
    const ClipImage* image = it != req.args.end() && it->is_number_integer() ? s->image(it->get<int>()) : nullptr;
    if (!image) return respond(Outcome::err("unknown image"));
    respond(Outcome::ok({{"width", image->width}, {"height", image->height}}));
  });

  // A launch and a bus call can take seconds: both run on the blocking pool.
  r.add("opener", "open_url", [s](const PluginRequest& req, Responder respond) {
    std::string url = str_arg(req.args, "url");
    // The allow list is checked before the task is queued, so a refused address never reaches the
    // platform opener.
    if (!s->context().allow_list.opener_allows_url(url))
      return respond(Outcome::err("Not allowed to open url " + url));
    // The task may run after this handler has returned, so it owns copies of what it needs and
    // does not touch the request. An empty result from the opener means success.
    req.app.runtime().spawn_blocking([url, respond = std::move(respond)] {
      auto why = platform::open_uri_or_error(url);
      respond(why ? Outcome::err(*why) : Outcome::ok());
    });
  });
  r.add("opener", "reveal_item_in_dir", [](const PluginRequest& req, Responder respond) {
    std::string path = str_arg(req.args, "path");
    if (path.empty() || !g_path_is_absolute(path.c_str())) return respond(Outcome::err("the path must be absolute"));
    req.app.runtime().spawn_blocking([path, respond = std::move(respond)] {
      auto why = platform::reveal_in_folder(path);
      respond(why ? Outcome::err(*why) : Outcome::ok());
    });
  });

  r.add("window", "set_title", [s](const PluginRequest& req, Responder respond) {
    // With no main window the call changes nothing but still succeeds.
    if (s->main_window()) gtk_window_set_title(s->main_window(), str_arg(req.args, "title").c_str());
    respond(Outcome::ok());
  });

  r.add("app", "version", [s](const PluginRequest&, Responder respond) { respond(Outcome::ok(s->context().config.version)); });

  // Joins a relative path to a named base directory and returns the text; it does not check that
  // the result exists. "download" with "a/b.png" gives that directory followed by "/a/b.png".
  r.add("path", "resolve_directory", [](const PluginRequest& req, Responder respond) {
    auto base = base_directory(str_arg(req.args, "directory"));
    if (!base) return respond(Outcome::err("unknown directory"));
    std::filesystem::path rel = str_arg(req.args, "path");
    // The comparison is by path component, so "a/../b" is refused while a file named "a..b"
    // passes.
    for (const auto& part : rel)
      if (part == "..") return respond(Outcome::err("the path may not leave its directory"));
    // Joining an absolute path with the slash operator would discard the base directory
    // altogether, so it is refused first.
    if (rel.is_absolute()) return respond(Outcome::err("the path must be relative"));
    // An empty path returns the base itself, because joining an empty path would add a trailing
    // slash.
    respond(Outcome::ok((rel.empty() ? *base : *base / rel).string()));
  });
}

}  // namespace pixmora::shell
