// Fixtures: the starting state of the simulated account, from JSON (the
// format is in tools/zelt-sim/README.md), and the dump of the current state
// that the control API serves.
#ifndef ZELTSIM_FIXTURES_H_
#define ZELTSIM_FIXTURES_H_

#include <string>

#include "base/status.h"
#include "zelt-sim/faults.h"
#include "zelt-sim/world.h"

namespace zeltsim {

base::Result<Json> ReadJsonFile(const std::string& path);

// Adds the fixture's objects to `world` and its faults to `faults`.
// The caller holds world.mu.
base::Status LoadFixtures(const Json& fixtures, World& world, FaultTable& faults);

// Changes the settings named in `settings` (the fixtures' "settings"
// member), all or none. The caller holds world.mu.
base::Status UpdateSettings(const Json& settings, World& world);
Json DumpSettings(const Settings& settings);

// The whole state as JSON, for assertions. The caller holds world.mu.
Json DumpState(const World& world);

}  // namespace zeltsim

#endif  // ZELTSIM_FIXTURES_H_
