// pixmora-helper: the standard-I/O MCP server that AI clients start ("mcp"),
// and the set-up of those clients that the application runs.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients.hpp"
#include "relay.hpp"

namespace {

// The text goes to standard error because standard output carries the JSON that callers read; main
// returns the 2 as the exit code.
int usage() {
  std::fputs(
      "usage: pixmora-helper mcp\n"
      "       pixmora-helper clients --json\n"
      "       pixmora-helper install|uninstall --claude-desktop|--claude-code|--codex|--cursor --json\n",
      stderr);
  return 2;
}

int print(const nlohmann::json& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw.
  std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "mcp") return pixmora::helper::run_relay();
  if (!args.empty() && args[0] == "clients") return print(pixmora::helper::clients_status());
  if (!args.empty() && (args[0] == "install" || args[0] == "uninstall")) {
    for (std::size_t i = 1; i < args.size(); ++i) {
      // Words without dashes and "--json" are passed over, so the first other option names the
      // client: "install --json --cursor" calls change_client(true, "cursor").
      if (args[i] == "--json" || !args[i].starts_with("--")) continue;
      return print(pixmora::helper::change_client(args[0] == "install", args[i].substr(2)));
    }
  }
  return usage();
}
