// The simulated account's whole in-memory state. One mutex guards it all:
// the simulator serves connections on several threads, and every handler
// runs with `mu` held (the handlers are short and never block).
#ifndef ZELTSIM_WORLD_H_
#define ZELTSIM_WORLD_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zelt-sim/lifecycle.h"
#include "zelt-sim/gateway.h"
#include "zelt-sim/request.h"

namespace zeltsim {

struct Settings {
  int polls = 1;                     // polls each pending state lasts
  int64_t timestamp_window_seconds = 30;
  bool auto_validate_credentials = false;
  int64_t latency_ms = 0;            // added to every API answer
  GatewaySettings gateway;           // rate limit and transient failures, off by default
};

struct Application {
  std::string key;
  std::string secret;
  int64_t id = 0;
  int64_t clock_offset_seconds = 0;  // the API clock runs this far from the host's
};

struct Credential {
  std::string consumer_key;
  std::string application_key;
  std::string state;  // "validated", "pendingValidation"
  Json rules = Json::array();
  int64_t id = 0;
  int64_t creation = 0;
};

struct Zone {
  Json properties = Json::object();  // lastUpdate, nameServers, hasDnsAnycast, dnssecSupported
  std::map<int64_t, Json> records;
  std::map<int64_t, Json> redirections;
  int refreshes = 0;
};

struct IpBlock {
  std::map<std::string, Json> reverses;  // canonical address -> {ipReverse, reverse}
};

struct Task {
  Json body;
  Lifecycle life;
};

struct LbService {
  Json properties = Json::object();
  std::map<int64_t, Json> farms;
  std::map<int64_t, std::map<int64_t, Json>> servers;  // farm id -> servers
  std::map<int64_t, Json> frontends;
  std::map<int64_t, Json> routes;
  std::map<int64_t, std::map<int64_t, Json>> rules;  // route id -> rules
  std::map<std::string, int64_t> pending_changes;    // zone -> number of changes
  std::map<int64_t, Task> tasks;
};

struct Network {
  Json body;  // id, name, vlanId, type, regions
  Lifecycle life;
  bool deleting = false;
  std::map<std::string, Json> subnets;
};

struct CloudUser {
  Json body;  // without the password, which only the creation answer holds
  Lifecycle life;
  bool deleting = false;
};

struct CloudProject {
  std::vector<Json> regions;  // name, continentCode, datacenterLocation, services
  std::string tenant_id;
  std::string tenant_name;
  std::map<std::string, Network> networks;
  std::map<int64_t, CloudUser> users;
};

struct NexalTask {
  Json body;
  Lifecycle life;
  std::string project;
  bool attach = true;
  bool applied = false;
};

struct NexalService {
  std::set<std::string> attached;
  std::map<int64_t, NexalTask> tasks;
};

struct World {
  mutable std::mutex mu;

  Settings settings;
  std::map<std::string, Application> applications;  // by application key
  std::map<std::string, Credential> credentials;    // by consumer key
  std::map<std::string, Zone> zones;
  std::map<std::string, IpBlock> ip_blocks;  // by block text as configured
  std::map<std::string, LbService> lb_services;
  std::map<std::string, CloudProject> projects;
  std::map<std::string, NexalService> nexal;
  std::map<int64_t, Json> bank_accounts;
  std::map<int64_t, Json> credit_cards;

  // Back to an empty account with default settings.
  void Clear();

  int64_t next_id = 1000;
  int64_t NextId() { return next_id++; }
  // Keeps API-assigned ids clear of ids that fixtures chose.
  void ReserveId(int64_t id) {
    if (id >= next_id) next_id = id + 1;
  }
  // Lifecycle stages of a pending state list, each lasting settings.polls.
  std::vector<Lifecycle::Stage> Stages(std::initializer_list<const char*> pending,
                                       const char* final_state) const;
};

// Unix time of the host clock.
int64_t HostNow();

}  // namespace zeltsim

#endif  // ZELTSIM_WORLD_H_
