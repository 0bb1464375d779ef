#pragma once
// A menu bar described without a toolkit: the core builds it in the UI
// language, the shell draws it and reports which item was chosen.
#include <string>
#include <vector>

namespace pixmora::app {

enum class MenuItemKind {
  Command,    // an application command, forwarded to the page
  Native,     // handled by the core (quit, updates, help pages)
  Standard,   // performed by the shell itself
  Separator,
  Submenu,
};

// What the shell does for a standard item.
enum class StandardAction { None, About, CloseWindow, Cut, Copy, Paste, SelectAll, Fullscreen, Minimize, Zoom };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Separator;
  std::string id;
  std::string label;
  // As shown on the item ("Ctrl+Shift+Z", "F11"); empty when there is none.
  std::string accelerator;
  // False for keys the page's text fields own (undo, copy …): the item shows them but never takes them.
  bool binds_accelerator = false;
  StandardAction action = StandardAction::None;
  std::vector<MenuItem> items;  // a submenu's entries
};

// The About panel's texts in the UI language.
struct AboutPanel {
  std::string title;
  std::string legal_notice;
  std::string close_label;
  std::string description;
};

struct MenuBar {
  std::vector<MenuItem> menus;  // submenus, left to right
  AboutPanel about;
};

}  // namespace pixmora::app
