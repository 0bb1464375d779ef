#pragma once
// The menu bar in the UI language, and what each of its items does when chosen.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/menu_model.hpp"
#include "language/language.hpp"

namespace pixmora::native_menu {

inline constexpr std::string_view kAppCommandEvent = "pixmora://app-command";
inline constexpr std::string_view kCommandPrefix = "pixmora.command.";
inline constexpr std::string_view kQuitId = "pixmora.app.quit";
inline constexpr std::string_view kCheckForUpdatesId = "pixmora.app.check-for-updates";
inline constexpr std::string_view kSupportId = "pixmora.help.support";
inline constexpr std::string_view kPrivacyId = "pixmora.help.privacy";
inline constexpr std::string_view kMailId = "pixmora.help.mail";

// One of the application's own commands: the menu forwards it to the page.
struct MenuCommand {
  std::string_view suffix;  // what the page receives as `command`
  std::string_view sv;
  std::string_view en;
  std::string_view accelerator;  // "CmdOrCtrl+…"; empty for none
};

// The eleven command items, in the order of the command table.
std::span<const MenuCommand> commands();

// The enabled item "pixmora.command.<suffix>" labelled in `lang`.
app::MenuItem command_item(const MenuCommand& command, language::Lang lang);

// The whole menu bar in `lang`.
app::MenuBar build(language::Lang lang);

// The address a Help item opens; nothing for any other id.
std::optional<std::string> help_address(std::string_view id, language::Lang lang);

// Builds the menu bar in the UI language and hands it to the shell; an error stops start-up.
std::optional<std::string> install(app::App& app);

// Does what the chosen item does; ids it does not know are ignored. Main thread.
void handle(app::App& app, std::string_view id);

}  // namespace pixmora::native_menu
