// Files dragged onto the window reach the page as "drag-drop" events with
// their paths and the pointer position in device pixels.
#include "shell/shell.hpp"

namespace pixmora::shell {

using nlohmann::json;

namespace {

// Turns GTK's drag signals on the web view into enter, over, leave and drop events for the page.
// The handlers share one DragState per view, which keeps the last position and paths between
// signals. A drop takes two steps: on_drop marks it and notes the position, then on_data sends the
// event once the file list has arrived.
struct DragState {
  Shell* shell = nullptr;
  bool inside = false;
  bool dropping = false;
  double x = 0, y = 0;
  std::vector<std::string> paths;
  guint leave_source = 0;
};

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    // A URI that does not name a local file converts to null and is skipped.
    if (path) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

void send(DragState* st, const char* type, GtkWidget* widget) {
  // GTK reports logical pixels: at scale 2, x = 100 goes out as 200.
  int scale = gtk_widget_get_scale_factor(widget);
  st->shell->emit("drag-drop", {{"type", type},
                                {"paths", st->paths},
                                {"position", {{"x", st->x * scale}, {"y", st->y * scale}}}});
}

gboolean on_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* st = static_cast<DragState*>(data);
  // Motion within 60 ms of a leave cancels it, so the page sees "over" rather than a leave and a
  // new "enter".
  if (st->leave_source) {
    g_source_remove(st->leave_source);
    st->leave_source = 0;
  }
  st->x = x;
  st->y = y;
  send(st, st->inside ? "over" : "enter", widget);
  st->inside = true;
  return FALSE;  // the web view goes on with its own handling
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* st = static_cast<DragState*>(data);
  // GTK sends a leave right before a drop; wait a moment to tell them apart.
  if (st->leave_source) g_source_remove(st->leave_source);
  g_object_set_data(G_OBJECT(widget), "pixmora-drag-widget", widget);
  st->leave_source = g_timeout_add(60, [](gpointer d) -> gboolean {
    auto* s = static_cast<DragState*>(d);
    // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten or a later
    // g_source_remove would be given a dead one.
    s->leave_source = 0;
    if (!s->dropping && s->inside) {
      s->inside = false;
      if (auto* view = s->shell->main_view()) send(s, "leave", GTK_WIDGET(view));
    }
    s->paths.clear();
    return G_SOURCE_REMOVE;
  }, st);
}

gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* st = static_cast<DragState*>(data);
  // Set before the data comes, so a leave timer firing in between sends no "leave".
  st->dropping = true;
  st->x = x;
  st->y = y;
  return FALSE;
}

void on_data(GtkWidget* widget, GdkDragContext*, gint x, gint y, GtkSelectionData* sel, guint, guint, gpointer data) {
  auto* st = static_cast<DragState*>(data);
  auto paths = paths_of(sel);
  // An empty list keeps the paths received while hovering.
  if (!paths.empty()) st->paths = paths;
  if (st->dropping) {
    // Coordinates of 0, 0 leave the position from on_drop in place.
    if (x || y) {
      st->x = x;
      st->y = y;
    }
    st->dropping = false;
    st->inside = false;
    if (st->leave_source) {
      g_source_remove(st->leave_source);
      st->leave_source = 0;
    }
    if (!st->paths.empty()) send(st, "drop", widget);
    st->paths.clear();
  }
}

}  // namespace

void install_drag_and_drop(Shell& shell, WebKitWebView* view) {
  auto* st = new DragState{&shell};
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), st);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), st);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), st);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), st);
  g_object_set_data_full(G_OBJECT(view), "pixmora-drag-state", st, [](gpointer p) {
    auto* s = static_cast<DragState*>(p);
    // A pending timer holds this pointer, so it goes before the state is freed with the view.
    if (s->leave_source) g_source_remove(s->leave_source);
    delete s;
  });
}

}  // namespace pixmora::shell
