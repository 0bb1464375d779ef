// The core's menu model drawn as a GtkMenuBar above the web view, and the
// standard items (About, editing, window) that the shell performs itself.
#include <optional>
#include <string>
#include <string_view>

#include "native_menu/native_menu.hpp"
#include "platform/opener.hpp"
#include "quit_guard/quit_guard.hpp"
#include "shell/shell.hpp"

namespace pixmora::shell {

namespace {

struct Accelerator {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// "Ctrl+Alt+Shift+S", "Ctrl+,", "F11" → key and modifiers; nothing when a part is unknown.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  while (true) {
    // The key is the last part; it may itself be a "+"-free punctuation mark such as ",".
    auto plus = text.find('+');
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    std::string_view mod = text.substr(0, plus);
    if (mod == "Ctrl") acc.mods = GdkModifierType(acc.mods | GDK_CONTROL_MASK);
    else if (mod == "Shift") acc.mods = GdkModifierType(acc.mods | GDK_SHIFT_MASK);
    else if (mod == "Alt") acc.mods = GdkModifierType(acc.mods | GDK_MOD1_MASK);
    else return std::nullopt;
    text.remove_prefix(plus + 1);
  }
  if (text.size() == 1) acc.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(text[0])));
  else acc.key = gdk_keyval_from_name(std::string(text).c_str());
  if (acc.key == 0 || acc.key == GDK_KEY_VoidSymbol) return std::nullopt;
  return acc;
}

struct MenuContext {
  Shell& shell;
  GtkAccelGroup* accels;
  const app::AboutPanel& about;  // lives with the main window
};

struct ItemAction {
  Shell& shell;
  std::string id;
  app::StandardAction action;
  const app::AboutPanel& about;
};

void show_about(Shell& shell, const app::AboutPanel& texts) {
  static GtkWidget* open = nullptr;  // one panel at a time
  if (open) {
    gtk_window_present(GTK_WINDOW(open));
    return;
  }
  const context::GeneratedContext& ctx = shell.context();
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, ctx.config.product_name.c_str());
  gtk_about_dialog_set_version(about, ctx.config.version.c_str());
  gtk_about_dialog_set_comments(about, texts.description.c_str());
  gtk_about_dialog_set_copyright(about, texts.legal_notice.c_str());
  if (GList* icons = gtk_window_get_default_icon_list()) {
    GdkPixbuf* icon = GDK_PIXBUF(icons->data);
    // The window icon is small; double it so the panel's logo is not a speck.
    GdkPixbuf* logo = gdk_pixbuf_scale_simple(icon, gdk_pixbuf_get_width(icon) * 2, gdk_pixbuf_get_height(icon) * 2,
                                              GDK_INTERP_BILINEAR);
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
    g_list_free(icons);
  }
  // GTK's own words follow the process locale, not the UI language; keep the panel in one language.
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT))
    gtk_button_set_label(GTK_BUTTON(close), texts.close_label.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), shell.main_window());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { open = nullptr; }), nullptr);
  open = dialog;
  gtk_widget_show(dialog);
}

void perform(Shell& shell, app::StandardAction action, const app::AboutPanel& about) {
  GtkWindow* window = shell.main_window();
  WebKitWebView* view = shell.main_view();
  auto edit = [view](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  auto window_state = [window] {
    GdkWindow* w = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    return w ? gdk_window_get_state(w) : GdkWindowState(0);
  };
  switch (action) {
    case app::StandardAction::About: show_about(shell, about); break;
    // Closing the one window is a quit, so it takes the same guarded road as the close button.
    case app::StandardAction::CloseWindow: quit_guard::request_quit(shell.application()); break;
    case app::StandardAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case app::StandardAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case app::StandardAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case app::StandardAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case app::StandardAction::Fullscreen:
      if (!window) break;
      if (window_state() & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(window);
      else gtk_window_fullscreen(window);
      break;
    case app::StandardAction::Minimize:
      if (window) gtk_window_iconify(window);
      break;
    case app::StandardAction::Zoom:
      if (!window) break;
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      break;
    case app::StandardAction::None: break;
  }
}

// Label left, keys right, without GtkAccelLabel: its key names follow GTK's locale and order
// ("Shift+Ctrl+Z"), and it would show only keys that are bound.
GtkWidget* item_content(const app::MenuItem& item) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* label = gtk_label_new(item.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  if (!item.accelerator.empty()) {
    GtkWidget* keys = gtk_label_new(item.accelerator.c_str());
    gtk_label_set_xalign(GTK_LABEL(keys), 1.0f);
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), GTK_STYLE_CLASS_DIM_LABEL);
    gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
  }
  return box;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<ItemAction*>(data);
  if (a->action != app::StandardAction::None) perform(a->shell, a->action, a->about);
  else native_menu::handle(a->shell.application(), a->id);
}

std::optional<std::string> fill_menu(GtkMenuShell* shell_widget, const std::vector<app::MenuItem>& items,
                                     const MenuContext& ctx);

std::optional<std::string> make_item(const app::MenuItem& item, const MenuContext& ctx, GtkWidget** out) {
  if (item.kind == app::MenuItemKind::Separator) {
    *out = gtk_separator_menu_item_new();
    return std::nullopt;
  }
  // Plain labels, no mnemonics: Alt+letter stays with the page.
  GtkWidget* w = item.kind == app::MenuItemKind::Submenu ? gtk_menu_item_new_with_label(item.label.c_str())
                                                         : gtk_menu_item_new();
  *out = w;
  if (item.kind == app::MenuItemKind::Submenu) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), menu);
    return fill_menu(GTK_MENU_SHELL(menu), item.items, ctx);
  }
  gtk_container_add(GTK_CONTAINER(w), item_content(item));
  atk_object_set_name(gtk_widget_get_accessible(w), item.label.c_str());
  if (item.binds_accelerator) {
    auto acc = parse_accelerator(item.accelerator);
    if (!acc) return "the menu item " + item.id + " has an unknown accelerator " + item.accelerator;
    gtk_widget_add_accelerator(w, "activate", ctx.accels, acc->key, acc->mods, GTK_ACCEL_VISIBLE);
  }
  auto* action = new ItemAction{ctx.shell, item.id, item.action, ctx.about};
  g_signal_connect_data(w, "activate", G_CALLBACK(on_item_activate), action,
                        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  return std::nullopt;
}

std::optional<std::string> fill_menu(GtkMenuShell* shell_widget, const std::vector<app::MenuItem>& items,
                                     const MenuContext& ctx) {
  for (const auto& item : items) {
    GtkWidget* w = nullptr;
    auto err = make_item(item, ctx, &w);
    if (w) gtk_menu_shell_append(shell_widget, w);
    if (err) return err;
  }
  return std::nullopt;
}

// WebKitGTK binds no undo key of its own, so the undo and redo keys the menu leaves to the page
// would do nothing in a text field. A key comes here only when the page left it unhandled (a
// design editor that takes Ctrl+Z prevents its default), and acts only in editable content.
gboolean on_unhandled_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  constexpr auto kMods = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  const auto mods = GdkModifierType(event->state & kMods);
  const guint key = gdk_keyval_to_lower(event->keyval);
  const char* command = nullptr;
  if (key == GDK_KEY_z && mods == GDK_CONTROL_MASK) command = WEBKIT_EDITING_COMMAND_UNDO;
  else if ((key == GDK_KEY_z && mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) ||
           (key == GDK_KEY_y && mods == GDK_CONTROL_MASK))
    command = WEBKIT_EDITING_COMMAND_REDO;
  if (!command) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  WebKitEditorState* state = webkit_web_view_get_editor_state(view);
  // Paste is available exactly when the selection is in editable content.
  if (!state || !webkit_editor_state_is_paste_available(state)) return FALSE;
  webkit_web_view_execute_editing_command(view, command);
  return TRUE;
}

}  // namespace

std::optional<std::string> Shell::install_menu(const app::MenuBar& bar) {
  if (!window_ || !content_) return "the main window does not exist";
  // F10 would pull the focus into the menu bar while someone types in the page.
  g_object_set(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-menu-bar-accel", "", nullptr);

  auto* about = new app::AboutPanel(bar.about);
  g_object_set_data_full(G_OBJECT(window_), "pixmora-about", about,
                         [](gpointer p) { delete static_cast<app::AboutPanel*>(p); });

  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* menubar = gtk_menu_bar_new();
  MenuContext ctx{*this, accels, *about};
  auto err = fill_menu(GTK_MENU_SHELL(menubar), bar.menus, ctx);
  if (err) {
    gtk_widget_destroy(menubar);
    g_object_unref(accels);
    return err;
  }
  gtk_window_add_accel_group(window_, accels);
  g_object_unref(accels);
  gtk_box_pack_start(content_, menubar, FALSE, FALSE, 0);
  if (view_) g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_unhandled_key), nullptr);
  gtk_widget_show_all(menubar);
  return std::nullopt;
}

void Shell::open_url(std::string_view url) {
  runtime_->spawn_blocking([u = std::string(url)] { platform::open_uri(u); });
}

}  // namespace pixmora::shell
