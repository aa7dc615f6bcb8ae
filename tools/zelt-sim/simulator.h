// The simulator proper: one request in, one answer out. It routes API
// calls under "/1.0" through authentication, fault injection and the API
// families, journals them, and serves the control API under "/_sim". The
// network side (server.h) only moves bytes.
#ifndef ZELTSIM_SIMULATOR_H_
#define ZELTSIM_SIMULATOR_H_

#include <condition_variable>
#include <mutex>
#include <string>

#include "base/status.h"
#include "zelt-sim/faults.h"
#include "zelt-sim/gateway.h"
#include "zelt-sim/journal.h"
#include "zelt-sim/request.h"
#include "zelt-sim/router.h"
#include "zelt-sim/world.h"

namespace zeltsim {

class Simulator {
 public:
  Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Loads the starting state; a later reset returns to it.
  base::Status Load(const Json& fixtures);
  base::Status OpenJournal(const std::string& path) { return journal_.OpenFile(path); }

  // Answers one request; never throws. `req.target`, method, headers, body,
  // origin and peer flags must be set.
  SimResponse Handle(SimRequest& req);

  // Cuts injected delays short so that shutdown does not wait for them.
  void Stop();

  // The network side reports each TLS handshake it completed.
  void CountHandshake(bool resumed);

 private:
  // Load figures for the control API: API requests being answered now, the
  // most at once, and totals since start or the last reset of the figures.
  struct Stats {
    int64_t in_flight = 0;
    int64_t max_in_flight = 0;
    int64_t requests = 0;
    int64_t tls_handshakes = 0;
    int64_t resumed_handshakes = 0;
  };
  // Counts one API request as in flight for its lifetime.
  class InFlight;
  Json DumpStats();
  void ResetStats();

  // The gateway's rate limit and transient failures around HandleApi.
  SimResponse HandleGateway(SimRequest& req);
  SimResponse HandleApi(SimRequest& req);
  SimResponse HandleControl(SimRequest& req);

  // The control API (control.cc), one handler per route.
  void RegisterControlRoutes();
  SimResponse GetHealth(SimRequest& req);
  SimResponse GetState(SimRequest& req);
  SimResponse GetJournal(SimRequest& req);
  SimResponse DeleteJournal(SimRequest& req);
  SimResponse GetFaults(SimRequest& req);
  SimResponse PostFaults(SimRequest& req);
  SimResponse DeleteFaults(SimRequest& req);
  SimResponse DeleteFault(SimRequest& req);
  SimResponse PostCredentialValidation(SimRequest& req);
  SimResponse PostFixtures(SimRequest& req);
  SimResponse PostReset(SimRequest& req);
  SimResponse GetSettings(SimRequest& req);
  SimResponse PutSettings(SimRequest& req);
  SimResponse GetStats(SimRequest& req);
  SimResponse DeleteStats(SimRequest& req);
  SimResponse PostShutdown(SimRequest& req);

  void PostProcess(const SimRequest& req, SimResponse& resp);
  void LoseAnswer(const SimRequest& req, SimResponse& resp);
  void SleepUnlessStopped(int64_t ms);

  World world_;
  Router api_;
  Router control_;
  FaultTable faults_;
  Gateway gateway_;
  Journal journal_;
  Json startup_fixtures_ = Json::object();

  std::mutex stats_mu_;
  Stats stats_;  // guarded by stats_mu_

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace zeltsim

#endif  // ZELTSIM_SIMULATOR_H_
