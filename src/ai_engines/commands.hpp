#pragma once
// The page's commands of the local AI engines.
#include "app/dispatcher.hpp"

namespace pixmora::ai_engines {

app::Outcome cmd_ai_engines_status(const app::Call& call);
app::Outcome cmd_ai_engine_run(const app::Call& call);
app::Outcome cmd_ai_engine_cancel(const app::Call& call);

}  // namespace pixmora::ai_engines
