#pragma once
// The two local command-line engines and the limits their calls run under.
#include <chrono>
#include <optional>
#include <string_view>

namespace pixmora::ai_engines {

enum class Engine { Claude, Codex };

// The engine id, which is also the executable's name.
constexpr std::string_view engine_name(Engine e) { return e == Engine::Claude ? "claude" : "codex"; }
std::optional<Engine> parse_engine(std::string_view id);

struct Limits {
  std::chrono::milliseconds version{3000};   // "--version"
  std::chrono::milliseconds sign_in{6000};   // the sign-in probes
  std::chrono::milliseconds run{600000};     // one engine run
  std::chrono::milliseconds poll{100};       // the run supervisor's longest sleep
  // After a run's process group was killed, how long its output readers may
  // still drain what a descendant outside the group keeps open.
  std::chrono::milliseconds reader_grace{2000};
};

Limits limits();

namespace testing {
void set_limits(const Limits& limits);
void reset_limits();
}  // namespace testing

}  // namespace pixmora::ai_engines
