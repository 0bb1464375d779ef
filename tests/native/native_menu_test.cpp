// The menu bar's model in both languages, and what choosing an item does.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "native_menu/native_menu.hpp"
#include "quit_guard/quit_guard.hpp"

namespace pixmora {
namespace {

using app::json;
using app::MenuItemKind;
using language::Lang;

// Checks the menu bar in two ways: as a model, built per language and flattened into rows of text
// that are compared with written-out tables, and as behaviour, where ids go through
// native_menu::handle and the effects are read back from a recording host. MenuHost keeps events,
// exit codes, installed bars and opened addresses, so a test can also assert that nothing
// happened. MenuFixture joins that host to an App and a Runtime. The tests read the host's lists
// without its lock, so work on the runtime has to be over by then.
class MenuHost : public app::Host {
 public:
  // The name and payload are copied, so they can be compared after the sender has returned.
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  // Runs the task inline on the calling thread, so its effects are in place when this returns and
  // no main loop is needed. The mutex must not be held here: a task that calls emit or exit would
  // lock it a second time.
  void run_on_main(std::function<void()> task) override { task(); }
  // Recording the code instead of ending the process lets a test go on after Quit and count how
  // often an exit was asked for.
  void exit(int code) override {
    std::lock_guard lock(mutex);
    exit_codes.push_back(code);
  }
  // The bar is copied before the result is returned, so it is recorded even when install_error
  // makes the installation fail.
  std::optional<std::string> install_menu(const app::MenuBar& bar) override {
    installed.push_back(bar);
    return install_error;
  }
  void open_url(std::string_view url) override { opened.emplace_back(url); }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::vector<int> exit_codes;
  std::vector<app::MenuBar> installed;
  std::vector<std::string> opened;
  // Empty means that installing succeeds; a test sets it before calling install to act out a
  // failure.
  std::optional<std::string> install_error;
};

struct MenuFixture : ::testing::Test {
  // This body runs before the members are destroyed, so the runtime stops while app and host still
  // exist. Without it, app would go first, in reverse order of declaration, with tasks possibly
  // still using it. Some tests have already called shutdown, so it must bear a second call.
  ~MenuFixture() override { runtime.shutdown(); }
  MenuHost host;
  app::Runtime runtime{1};
  // Declared last because it is built from host and runtime, which have to exist first.
  app::App app{host, runtime};
};

// One row per entry: "-" is a separator; otherwise kind, id, label, keys, and "!" when the keys are only shown.
std::string describe(const app::MenuItem& item, bool& editing_keys_ok) {
  // Returns before the other fields are read, so an id or label on a separator would go unnoticed.
  if (item.kind == MenuItemKind::Separator) return "-";
  const char* kind = item.kind == MenuItemKind::Command  ? "C"
                     : item.kind == MenuItemKind::Native ? "N"
                     : item.kind == MenuItemKind::Standard ? "S"
                                                           : "M";
  // Covers each Standard item, not just those with editing keys. The flag is only ever cleared
  // here, so one bad item is still known after the whole bar has been walked.
  if (item.kind == MenuItemKind::Standard && item.action == app::StandardAction::None) editing_keys_ok = false;
  std::string row = std::string(kind) + " " + item.id + " | " + item.label;
  // An item with Ctrl+Z that does not bind it ends in " | Ctrl+Z !", one that binds Ctrl+S ends in
  // " | Ctrl+S", and one without keys ends after its label, whatever its binds_accelerator says.
  if (!item.accelerator.empty()) row += " | " + item.accelerator + (item.binds_accelerator ? "" : " !");
  return row;
}

// Gives one list per menu, the menu's label first and then a row per item. The checks inside do
// not stop the test, so a wrong kind or a missing action is reported along with any difference in
// the rows.
std::vector<std::vector<std::string>> describe(const app::MenuBar& bar) {
  std::vector<std::vector<std::string>> menus;
  bool ok = true;
  for (const auto& menu : bar.menus) {
    EXPECT_EQ(menu.kind, MenuItemKind::Submenu);
    std::vector<std::string> rows{menu.label};
    for (const auto& item : menu.items) rows.push_back(describe(item, ok));
    menus.push_back(rows);
  }
  EXPECT_TRUE(ok) << "a standard item without an action";
  return menus;
}

TEST(NativeMenuModel, BothLanguagesGiveEveryMenuAndItemInOrder) {
  // Vector equality makes the order of menus and rows part of the check. Close Window stands in
  // two menus with the same id, so ids of standard items are not unique in the bar.
  const std::vector<std::vector<std::string>> sv = {
      {"Arkiv", "C pixmora.command.new-design | Ny design | Ctrl+N", "C pixmora.command.open | Öppna… | Ctrl+O", "-",
       "C pixmora.command.save | Spara | Ctrl+S", "C pixmora.command.save-as | Spara som… | Ctrl+Alt+Shift+S",
       "C pixmora.command.export | Exportera… | Ctrl+E", "-", "S standard.close-window | Stäng | Ctrl+W", "-",
       "N pixmora.app.quit | Avsluta Pixmora | Ctrl+Q"},
      {"Redigera", "C pixmora.command.undo | Ångra | Ctrl+Z !", "C pixmora.command.redo | Gör om | Ctrl+Shift+Z !",
       "-", "S standard.cut | Klipp ut | Ctrl+X !", "S standard.copy | Kopiera | Ctrl+C !",
       "S standard.paste | Klistra in | Ctrl+V !", "S standard.select-all | Markera allt | Ctrl+A !", "-",
       "C pixmora.command.settings | Inställningar… | Ctrl+,", "C pixmora.command.account | Kestro-konto…"},
      {"Visa", "C pixmora.command.all-pages | Alla sidor | Ctrl+Shift+A", "-",
       "S standard.fullscreen | Starta helskärmsläge | F11"},
      {"Fönster", "S standard.minimize | Minimera", "S standard.zoom | Maximera", "-",
       "S standard.close-window | Stäng | Ctrl+W"},
      {"Hjälp", "N pixmora.help.support | Pixmora support", "N pixmora.help.privacy | Integritetspolicy", "-",
       "C pixmora.command.shortcut-help | Kortkommandon | Ctrl+/", "N pixmora.help.mail | Mejla support", "-",
       "N pixmora.app.check-for-updates | Sök efter uppdateringar…", "-", "S standard.about | Om Pixmora"},
  };
  // Ids, keys and order match the Swedish table and only the labels differ, so an added or moved
  // item has to change in both.
  const std::vector<std::vector<std::string>> en = {
      {"File", "C pixmora.command.new-design | New Design | Ctrl+N", "C pixmora.command.open | Open… | Ctrl+O", "-",
       "C pixmora.command.save | Save | Ctrl+S", "C pixmora.command.save-as | Save As… | Ctrl+Alt+Shift+S",
       "C pixmora.command.export | Export… | Ctrl+E", "-", "S standard.close-window | Close | Ctrl+W", "-",
       "N pixmora.app.quit | Quit Pixmora | Ctrl+Q"},
      {"Edit", "C pixmora.command.undo | Undo | Ctrl+Z !", "C pixmora.command.redo | Redo | Ctrl+Shift+Z !", "-",
       "S standard.cut | Cut | Ctrl+X !", "S standard.copy | Copy | Ctrl+C !", "S standard.paste | Paste | Ctrl+V !",
       "S standard.select-all | Select All | Ctrl+A !", "-", "C pixmora.command.settings | Settings… | Ctrl+,",
       "C pixmora.command.account | Kestro Account…"},
      {"View", "C pixmora.command.all-pages | All Pages | Ctrl+Shift+A", "-",
       "S standard.fullscreen | Enter Full Screen | F11"},
      {"Window", "S standard.minimize | Minimize", "S standard.zoom | Maximize", "-",
       "S standard.close-window | Close | Ctrl+W"},
      {"Help", "N pixmora.help.support | Pixmora Support", "N pixmora.help.privacy | Privacy Policy", "-",
       "C pixmora.command.shortcut-help | Keyboard Shortcuts | Ctrl+/", "N pixmora.help.mail | Email Support", "-",
       "N pixmora.app.check-for-updates | Check for Updates…", "-", "S standard.about | About Pixmora"},
  };
  EXPECT_EQ(describe(native_menu::build(Lang::Sv)), sv);
  EXPECT_EQ(describe(native_menu::build(Lang::En)), en);
}

TEST(NativeMenuModel, AboutPanelTextsFollowTheLanguage) {
  auto sv = native_menu::build(Lang::Sv).about;
  auto en = native_menu::build(Lang::En).about;
  EXPECT_EQ(sv.title, "Om Pixmora");
  EXPECT_EQ(sv.close_label, "Stäng");
  EXPECT_EQ(en.title, "About Pixmora");
  EXPECT_EQ(en.close_label, "Close");
  // Checked before the comparison below, since two empty notices would also be equal.
  EXPECT_FALSE(sv.legal_notice.empty());
  EXPECT_EQ(sv.legal_notice, en.legal_notice);
  // The fault: the panel showed the package's Swedish description in the English interface.
  EXPECT_EQ(sv.description, "Pixmora — snabb design för socialt innehåll, bilder och presentationer");
  EXPECT_EQ(en.description, "Pixmora — fast design for social content, images and presentations");
}

TEST(NativeMenuModel, CommandTableKeepsItsOrderAndAccelerators) {
  // The table writes keys as "CmdOrCtrl+N" where the bar's rows above have "Ctrl+N", so a changed
  // key has to be updated in both forms. An empty string means the command has no keys, as for
  // account.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"settings", "CmdOrCtrl+,"},        {"account", ""},          {"new-design", "CmdOrCtrl+N"},
      {"open", "CmdOrCtrl+O"},            {"save", "CmdOrCtrl+S"},  {"save-as", "CmdOrCtrl+Alt+Shift+S"},
      {"export", "CmdOrCtrl+E"},          {"undo", "CmdOrCtrl+Z"},  {"redo", "CmdOrCtrl+Shift+Z"},
      {"all-pages", "CmdOrCtrl+Shift+A"}, {"shortcut-help", "CmdOrCtrl+/"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const auto& c : native_menu::commands()) actual.emplace_back(c.suffix, c.accelerator);
  EXPECT_EQ(actual, expected);

  // Every row appears in the bar exactly once, as the same item command_item makes.
  for (const auto& c : native_menu::commands()) {
    for (Lang lang : {Lang::Sv, Lang::En}) {
      auto want = native_menu::command_item(c, lang);
      // Starts again for each command and language: a command left out of the bar ends at 0 and
      // one listed twice at 2, and both fail below.
      int found = 0;
      for (const auto& menu : native_menu::build(lang).menus)
        for (const auto& item : menu.items)
          if (item.id == want.id) {
            ++found;
            EXPECT_EQ(item.label, want.label);
            EXPECT_EQ(item.accelerator, want.accelerator);
            EXPECT_EQ(item.kind, MenuItemKind::Command);
          }
      EXPECT_EQ(found, 1) << want.id;
    }
  }
}

// Ctrl+Z in a text box must undo the typing, so no item may take the page's editing keys.
TEST(NativeMenuModel, NoItemTakesAnEditingKeyFromThePage) {
  // Ctrl+Y is listed although no item in the tables above has it, so an item given that key later
  // is caught too.
  const std::vector<std::string> editing = {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+A",
                                            "Ctrl+C", "Ctrl+X",       "Ctrl+V"};
  for (Lang lang : {Lang::Sv, Lang::En})
    for (const auto& menu : native_menu::build(lang).menus)
      for (const auto& item : menu.items) {
        // Compares whole strings, so the order of the modifiers counts: "Shift+Ctrl+Z" would not
        // be recognised as an editing key.
        bool is_editing = std::find(editing.begin(), editing.end(), item.accelerator) != editing.end();
        // Editing keys may be shown but not bound. For the rest, binding follows from having keys:
        // Ctrl+S must be bound, and an item with an empty accelerator must not claim to bind
        // anything.
        if (is_editing) EXPECT_FALSE(item.binds_accelerator) << item.id;
        else EXPECT_EQ(item.binds_accelerator, !item.accelerator.empty()) << item.id;
      }
}

TEST(NativeMenuModel, HelpAddressesCarryTheLanguageCode) {
  struct Case {
    std::string_view id;
    Lang lang;
    std::optional<std::string> address;
  };
  // The mail address is the same in both languages. The last two rows are ids of real items
  // outside the help group, and they must give no address rather than an empty one.
  const Case cases[] = {
      {native_menu::kSupportId, Lang::Sv, "https://quarn.se/sv/apps/"},
      {native_menu::kSupportId, Lang::En, "https://quarn.se/en/apps/"},
      {native_menu::kPrivacyId, Lang::Sv, "https://quarn.se/sv/apps/privacy/"},
      {native_menu::kPrivacyId, Lang::En, "https://quarn.se/en/apps/privacy/"},
      {native_menu::kMailId, Lang::Sv, "mailto:support@quarn.se"},
      {native_menu::kMailId, Lang::En, "mailto:support@quarn.se"},
      {native_menu::kQuitId, Lang::En, std::nullopt},
      {"pixmora.command.open", Lang::Sv, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(native_menu::help_address(c.id, c.lang), c.address) << c.id;
}

TEST_F(MenuFixture, InstallHandsTheShellTheBarInTheUiLanguage) {
  EXPECT_EQ(native_menu::install(app), std::nullopt);
  ASSERT_EQ(host.installed.size(), 1u);
  // Compared with a bar built for language::current(), so the test holds whichever language the
  // machine running it selects.
  EXPECT_EQ(describe(host.installed[0]), describe(native_menu::build(language::current())));
}

TEST_F(MenuFixture, InstallFailsWithTheShellsError) {
  host.install_error = "no window";
  EXPECT_EQ(native_menu::install(app), "no window");
}

TEST_F(MenuFixture, EachCommandItemSendsItsCommandFromTheMenu) {
  for (const auto& c : native_menu::commands()) {
    // Emptied each round so that size 1 and index 0 below refer to this command alone.
    host.events.clear();
    native_menu::handle(app, std::string(native_menu::kCommandPrefix) + std::string(c.suffix));
    ASSERT_EQ(host.events.size(), 1u) << c.suffix;
    EXPECT_EQ(host.events[0].first, "pixmora://app-command");
    EXPECT_EQ(host.events[0].second, (json{{"command", c.suffix}, {"source", "menu"}}));
  }
  // The loop leaves the last command's event in place, and shortcut-help ends the table. Comparing
  // the dumped text also fixes the order of the keys, which the json comparison above need not do.
  EXPECT_EQ(host.events[0].second.dump(), R"({"command":"shortcut-help","source":"menu"})");
  EXPECT_TRUE(host.exit_codes.empty());
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(MenuFixture, UnknownAndStandardIdsAreIgnored) {
  // Near misses for the id matching: a suffix without its prefix, the prefix alone, a trailing
  // space, a missing dot, and standard items that handle must leave alone.
  for (std::string_view id : {"", "save-as", "pixmora.command.", "pixmora.command.bogus", "pixmora.command.save-as ",
                              "pixmora.commandsave", "pixmora.app.about", "standard.cut", "standard.about",
                              "pixmora.menu.file", "pixmora.help.other"})
    native_menu::handle(app, id);
  runtime.shutdown();
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.exit_codes.empty());
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(MenuFixture, HelpItemsOpenTheirAddressInTheUiLanguage) {
  for (auto id : {native_menu::kSupportId, native_menu::kPrivacyId, native_menu::kMailId})
    native_menu::handle(app, id);
  const Lang lang = language::current();
  // The expected order is the order of the calls above. Dereferencing is valid because these three
  // ids have an address in both languages.
  EXPECT_EQ(host.opened, (std::vector<std::string>{*native_menu::help_address(native_menu::kSupportId, lang),
                                                   *native_menu::help_address(native_menu::kPrivacyId, lang),
                                                   *native_menu::help_address(native_menu::kMailId, lang)}));
  EXPECT_TRUE(host.events.empty());
}

TEST_F(MenuFixture, CheckForUpdatesNeitherQuitsNorSendsACommand) {
  native_menu::handle(app, native_menu::kCheckForUpdatesId);
  runtime.shutdown();  // the check runs on the runtime; let it finish
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.exit_codes.empty());
  EXPECT_TRUE(host.opened.empty());
}

// With no page ready to flush, the quit guard ends the application at once; a second
// Quit while that quit is under way adds nothing.
TEST_F(MenuFixture, QuitGoesThroughTheQuitGuardOnce) {
  // Both flags outlive a single test, so they are set here instead of relying on what earlier
  // tests left behind.
  quit_guard::QUITTING = false;
  quit_guard::READY = false;
  native_menu::handle(app, native_menu::kQuitId);
  native_menu::handle(app, native_menu::kQuitId);
  quit_guard::QUITTING = false;  // the guard's state is process-wide
  // The braces make a list with one element, 0: exactly one exit, with code 0, although Quit was
  // handled twice.
  EXPECT_EQ(host.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace pixmora
