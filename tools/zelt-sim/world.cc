#include "zelt-sim/world.h"

#include <chrono>

namespace zeltsim {

std::vector<Lifecycle::Stage> World::Stages(std::initializer_list<const char*> pending,
                                            const char* final_state) const {
  std::vector<Lifecycle::Stage> stages;
  for (const char* state : pending) stages.push_back({state, settings.polls});
  // The final state is seen at least once before a "gone" ending, so a
  // poller always gets the chance to observe the success.
  stages.push_back({final_state, settings.polls > 0 ? settings.polls : 1});
  return stages;
}

void World::Clear() {
  settings = Settings();
  applications.clear();
  credentials.clear();
  zones.clear();
  ip_blocks.clear();
  lb_services.clear();
  projects.clear();
  nexal.clear();
  bank_accounts.clear();
  credit_cards.clear();
  next_id = 1000;
}

int64_t HostNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zeltsim
