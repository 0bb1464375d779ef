#pragma once
// Finding the engines' executables, asking each for its version and sign-in
// state, and the process builder every engine call starts from.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai_engines/engine.hpp"
#include "ai_engines/process.hpp"
#include "app/app.hpp"

namespace pixmora::ai_engines {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Where the executable may be, in the order it is looked for.
std::vector<fs::path> executable_candidates(Engine engine);

using VersionKey = std::array<std::uint64_t, 3>;
// major.minor.patch of the first word beginning with a digit; 0.0.0 when it is not one.
VersionKey version_key(std::string_view text);

struct Found {
  fs::path path;        // canonical
  std::string version;  // "--version" output, trimmed, at most 100 characters
};
// The candidate with the highest version (the earlier one on a tie); each
// canonical path asked once.
std::optional<Found> find_executable(Engine engine);

// The search folders of an engine call; the executable's own folder first.
std::string engine_path_variable(const fs::path& executable);
// `executable` with the PATH above; the rest of the environment is inherited.
ProcessSpec engine_command(const fs::path& executable);

enum class Account { SignedIn, SignedOut, Unknown };

struct EngineStatus {
  Engine engine = Engine::Claude;
  bool installed = false;
  std::optional<std::string> version;
  Account account = Account::Unknown;
  json to_json() const;
};

// The sign-in state an engine's probe output means.
Account read_sign_in(Engine engine, const std::optional<ShortRun>& probe);

EngineStatus engine_status(Engine engine);

struct EnginesStatus {
  bool helper = false;
  std::vector<EngineStatus> engines;
  std::optional<std::string> active_run;
  json to_json() const;
};

// Both engines probed at once on the blocking pool; nothing is cached.
EnginesStatus engines_status(app::App& app);

}  // namespace pixmora::ai_engines
