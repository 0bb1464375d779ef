/*
 * Builds the menu bar as plain data in Swedish or English and acts on the item a person picks. A
 * command table supplies suffixes, labels and shortcuts; build turns its rows, together with
 * inline items, into nested MenuItem values, and install passes the result to the app. A choice
 * comes back to handle as an id, which leads to quitting, an update check, an opened address or an
 * event for the page. The ids tie the two halves together, so a command must stand in the table
 * both to be shown and to be forwarded.
 */
#include "native_menu/native_menu.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "app_update/app_update.hpp"
#include "quit_guard/quit_guard.hpp"

namespace pixmora::native_menu {

using app::MenuItem;
using app::MenuItemKind;
using app::StandardAction;
using language::Lang;

namespace {

// Product configuration: the maker's site, its support address and the About panel's notice.
constexpr std::string_view kMakerOrigin = "https://quarn.se";
// A bare address: help_address puts the mailto scheme in front of it.
constexpr std::string_view kSupportMail = "support@quarn.se";
constexpr std::string_view kLegalNotice = "© 2026 Quarn AB";

// The count in the type must follow the rows. More than 11 rows do not compile, while fewer would
// leave blank rows at the end, and lookups would then find their empty suffix.
constexpr std::array<MenuCommand, 11> kCommands{{
    {"settings", "Inställningar…", "Settings…", "CmdOrCtrl+,"},
    {"account", "Kestro-konto…", "Kestro Account…", ""},
    {"new-design", "Ny design", "New Design", "CmdOrCtrl+N"},
    {"open", "Öppna…", "Open…", "CmdOrCtrl+O"},
    {"save", "Spara", "Save", "CmdOrCtrl+S"},
    {"save-as", "Spara som…", "Save As…", "CmdOrCtrl+Alt+Shift+S"},
    {"export", "Exportera…", "Export…", "CmdOrCtrl+E"},
    {"undo", "Ångra", "Undo", "CmdOrCtrl+Z"},
    {"redo", "Gör om", "Redo", "CmdOrCtrl+Shift+Z"},
    {"all-pages", "Alla sidor", "All Pages", "CmdOrCtrl+Shift+A"},
    {"shortcut-help", "Kortkommandon", "Keyboard Shortcuts", "CmdOrCtrl+/"},
}};

// Keys that text fields in the page use for editing. A bound accelerator would reach the
// menu before the page, so Ctrl+Z in a text box would undo the design instead of the typing.
constexpr std::array<std::string_view, 7> kPageEditingKeys{"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+A",
                                                           "Ctrl+C", "Ctrl+X",       "Ctrl+V"};

// Only a leading "CmdOrCtrl+" is rewritten: "CmdOrCtrl+Shift+Z" becomes "Ctrl+Shift+Z", while
// "F11" and the empty string come back unchanged.
std::string shown_keys(std::string_view accelerator) {
  constexpr std::string_view kCmdOrCtrl = "CmdOrCtrl+";
  if (accelerator.starts_with(kCmdOrCtrl)) return "Ctrl+" + std::string(accelerator.substr(kCmdOrCtrl.size()));
  return std::string(accelerator);
}

// Every language other than Sv gets the English text. The result points into the caller's text,
// which must outlive it.
std::string_view pick(Lang lang, std::string_view sv, std::string_view en) { return lang == Lang::Sv ? sv : en; }

// Copies its views into strings the item owns, so a caller may pass a temporary, as command_item
// does with its joined id.
MenuItem item(MenuItemKind kind, std::string_view id, std::string_view label, std::string_view accelerator = {},
              StandardAction action = StandardAction::None) {
  MenuItem it;
  it.kind = kind;
  it.id = std::string(id);
  it.label = std::string(label);
  it.accelerator = shown_keys(accelerator);
  // The comparison uses the converted spelling, so kPageEditingKeys must be written with "Ctrl+".
  // "CmdOrCtrl+Z" becomes "Ctrl+Z", is found in that list and stays unbound although the item
  // keeps the text; "CmdOrCtrl+S" becomes "Ctrl+S", is not found and is bound. An item without
  // keys is never bound.
  it.binds_accelerator = !it.accelerator.empty() && std::ranges::find(kPageEditingKeys, it.accelerator) ==
                                                        kPageEditingKeys.end();
  it.action = action;
  return it;
}

MenuItem standard(StandardAction action, std::string_view id, std::string_view label,
                  std::string_view accelerator = {}) {
  return item(MenuItemKind::Standard, id, label, accelerator, action);
}

// A default-constructed MenuItem stands for the separator, so changing that type's defaults
// changes this too.
MenuItem separator() { return MenuItem{}; }

// The elements of an initializer_list are const, so the items are copied into the submenu, not
// moved.
MenuItem submenu(std::string_view id, std::string_view title, std::initializer_list<MenuItem> items) {
  MenuItem it = item(MenuItemKind::Submenu, id, title);
  it.items.assign(items.begin(), items.end());
  return it;
}

// The suffix must be in kCommands, because the search result is dereferenced without a test.
// handle, whose ids come from its caller, asks is_command_suffix instead.
const MenuCommand& command(std::string_view suffix) {
  // The suffixes are this file's own constants; a miss is a typo caught by the tests.
  return *std::ranges::find(kCommands, suffix, &MenuCommand::suffix);
}

bool is_command_suffix(std::string_view suffix) {
  return std::ranges::find(kCommands, suffix, &MenuCommand::suffix) != kCommands.end();
}

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const MenuCommand> commands() { return kCommands; }

// The id is the prefix plus the suffix, such as "pixmora.command.undo"; handle cuts off the same
// prefix to get "undo" back.
MenuItem command_item(const MenuCommand& c, Lang lang) {
  return item(MenuItemKind::Command, std::string(kCommandPrefix) + std::string(c.suffix), pick(lang, c.sv, c.en),
              c.accelerator);
}

app::MenuBar build(Lang lang) {
  auto cmd = [lang](std::string_view suffix) { return command_item(command(suffix), lang); };
  auto t = [lang](std::string_view sv, std::string_view en) { return pick(lang, sv, en); };
  // Labels the Close items in both File and Window and also goes into the About data. The two
  // items share the id "standard.close-window", so ids are not unique across the bar.
  const std::string_view close = t("Stäng", "Close");
  const std::string_view about = t("Om Pixmora", "About Pixmora");

  // Linux has no application menu: Quit ends File, Settings and the account end Edit, and
  // Check for Updates and About end Help. Services, Hide, Hide Others, Show All and Bring
  // All to Front have no counterpart here and are left out.
  app::MenuBar bar;
  // The kind of an item goes with its id: Command ids carry kCommandPrefix, Native ids are the
  // constants that handle compares, and the "standard." ids match no branch there, since those
  // items carry a StandardAction instead.
  bar.menus = {
      submenu("pixmora.menu.file", t("Arkiv", "File"),
              {cmd("new-design"), cmd("open"), separator(), cmd("save"), cmd("save-as"), cmd("export"),
               separator(), standard(StandardAction::CloseWindow, "standard.close-window", close, "CmdOrCtrl+W"),
               separator(), item(MenuItemKind::Native, kQuitId, t("Avsluta Pixmora", "Quit Pixmora"), "CmdOrCtrl+Q")}),
      submenu("pixmora.menu.edit", t("Redigera", "Edit"),
              {cmd("undo"), cmd("redo"), separator(),
               standard(StandardAction::Cut, "standard.cut", t("Klipp ut", "Cut"), "CmdOrCtrl+X"),
               standard(StandardAction::Copy, "standard.copy", t("Kopiera", "Copy"), "CmdOrCtrl+C"),
               standard(StandardAction::Paste, "standard.paste", t("Klistra in", "Paste"), "CmdOrCtrl+V"),
               standard(StandardAction::SelectAll, "standard.select-all", t("Markera allt", "Select All"),
                        "CmdOrCtrl+A"),
               separator(), cmd("settings"), cmd("account")}),
      submenu("pixmora.menu.view", t("Visa", "View"),
              {cmd("all-pages"), separator(),
               standard(StandardAction::Fullscreen, "standard.fullscreen",
                        t("Starta helskärmsläge", "Enter Full Screen"), "F11")}),
      submenu("pixmora.menu.window", t("Fönster", "Window"),
              {standard(StandardAction::Minimize, "standard.minimize", t("Minimera", "Minimize")),
               // Linux window managers call it maximising.
               standard(StandardAction::Zoom, "standard.zoom", t("Maximera", "Maximize")), separator(),
               standard(StandardAction::CloseWindow, "standard.close-window", close, "CmdOrCtrl+W")}),
      submenu("pixmora.menu.help", t("Hjälp", "Help"),
              {item(MenuItemKind::Native, kSupportId, t("Pixmora support", "Pixmora Support")),
               item(MenuItemKind::Native, kPrivacyId, t("Integritetspolicy", "Privacy Policy")), separator(),
               cmd("shortcut-help"), item(MenuItemKind::Native, kMailId, t("Mejla support", "Email Support")),
               separator(),
               item(MenuItemKind::Native, kCheckForUpdatesId, t("Sök efter uppdateringar…", "Check for Updates…")),
               separator(), standard(StandardAction::About, "standard.about", about)}),
  };
  // The package's own description is Swedish; the panel says it in the UI language.
  bar.about = {std::string(about), std::string(kLegalNotice), std::string(close),
               std::string(t("Pixmora — snabb design för socialt innehåll, bilder och presentationer",
                             "Pixmora — fast design for social content, images and presentations"))};
  return bar;
}

// The two web addresses contain the language code; the mail address is the same in every language.
// An empty result tells handle that the id is not a Help address, and it goes on to the command
// test.
std::optional<std::string> help_address(std::string_view id, Lang lang) {
  const std::string site = std::string(kMakerOrigin) + "/" + std::string(language::code(lang));
  if (id == kSupportId) return site + "/apps/";
  if (id == kPrivacyId) return site + "/apps/privacy/";
  if (id == kMailId) return "mailto:" + std::string(kSupportMail);
  return std::nullopt;
}

// The labels are copied while building, so a later change of language needs another build to reach
// them.
std::optional<std::string> install(app::App& app) { return app.install_menu(build(language::current())); }

void handle(app::App& app, std::string_view id) {
  if (id == kQuitId) {
    quit_guard::request_quit(app);
    return;
  }
  if (id == kCheckForUpdatesId) {
    // The task holds a reference to app, which must therefore outlive it. The id is not captured,
    // since its view need not last beyond this call.
    app.runtime().spawn([&app] { app_update::check_now(app); });
    return;
  }
  if (auto address = help_address(id, language::current())) {
    app.open_url(*address);
    return;
  }
  if (id.starts_with(kCommandPrefix)) {
    // "pixmora.command.save" gives "save", which is in the table and is sent on. A suffix that is
    // not in the table ends here without an event.
    std::string_view suffix = id.substr(kCommandPrefix.size());
    if (is_command_suffix(suffix))
      app.emit(kAppCommandEvent, {{"command", std::string(suffix)}, {"source", "menu"}});
  }
}

}  // namespace pixmora::native_menu
