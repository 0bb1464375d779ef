#pragma once
// The daily account recheck: an hourly look that refreshes the account when
// the last refresh of this run is a day old, and tells the page.
#include <cstdint>

#include "app/app.hpp"

namespace pixmora::kestro {

inline constexpr std::int64_t kRecheckEvery = 3600;  // seconds between looks
inline constexpr std::int64_t kRecheckAfter = 86400;  // seconds since the last refresh

// Keeps the application handle and starts the hourly task; the first look is an hour after start-up.
void start_rechecks(app::App& app);

// Whether a look at `now` refreshes: only after a first refresh in this run, and a day after it.
bool recheck_due(std::int64_t now, std::int64_t last_check);

// One look: refreshes and sends "pixmora://account" when due; true when it did.
bool recheck_once();

}  // namespace pixmora::kestro
