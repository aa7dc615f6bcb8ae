// The control API under "/_sim": the local test harness reads and changes
// the simulator's state, faults, journal, settings and figures here.
#include "zelt-sim/fixtures.h"
#include "zelt-sim/simulator.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {

// Fills control_ from one table, so a new control route needs a row here and a handler method.
// Handlers that touch world_ take world_.mu themselves, because the registered lambda takes no
// lock for them. They answer through JsonReply, ErrorReply or NotFound.
void Simulator::RegisterControlRoutes() {
  struct ControlRoute {
    const char* method;
    const char* path;
    // A pointer to a member method, so each handler must have this exact signature. That is why
    // handlers that ignore the request still take an unnamed SimRequest&.
    SimResponse (Simulator::*handler)(SimRequest& req);
  };
  // The text in braces is the key a handler passes to req.Param(), such as "id" or "consumerKey";
  // rename both together.
  static constexpr ControlRoute kRoutes[] = {
      {"GET", "/_sim/health", &Simulator::GetHealth},
      {"GET", "/_sim/state", &Simulator::GetState},
      {"GET", "/_sim/journal", &Simulator::GetJournal},
      {"DELETE", "/_sim/journal", &Simulator::DeleteJournal},
      {"GET", "/_sim/faults", &Simulator::GetFaults},
      {"POST", "/_sim/faults", &Simulator::PostFaults},
      {"DELETE", "/_sim/faults", &Simulator::DeleteFaults},
      {"DELETE", "/_sim/faults/{id}", &Simulator::DeleteFault},
      {"POST", "/_sim/credentials/{consumerKey}/validate", &Simulator::PostCredentialValidation},
      {"POST", "/_sim/fixtures", &Simulator::PostFixtures},
      {"POST", "/_sim/reset", &Simulator::PostReset},
      {"GET", "/_sim/settings", &Simulator::GetSettings},
      {"PUT", "/_sim/settings", &Simulator::PutSettings},
      {"GET", "/_sim/stats", &Simulator::GetStats},
      {"DELETE", "/_sim/stats", &Simulator::DeleteStats},
      {"POST", "/_sim/shutdown", &Simulator::PostShutdown},
  };
  for (const ControlRoute& route : kRoutes) {
    // The lambda copies the method pointer but keeps this, so the simulator must not move or die
    // while control_ can still call its routes.
    control_.Add(route.method, route.path,
                 [this, handler = route.handler](SimRequest& req) { return (this->*handler)(req); });
  }
}

SimResponse Simulator::GetHealth(SimRequest&) { return JsonReply(Json{{"ok", true}}); }

SimResponse Simulator::GetState(SimRequest&) {
  std::lock_guard<std::mutex> lock(world_.mu);
  return JsonReply(DumpState(world_));
}

SimResponse Simulator::GetJournal(SimRequest& req) {
  int64_t since = 0;
  // Without the parameter, since stays 0.
  if (auto text = req.QueryParam("since")) ParseId(*text, &since);
  return JsonReply(journal_.Entries(since));
}

SimResponse Simulator::DeleteJournal(SimRequest&) {
  journal_.Clear();
  return JsonReply(nullptr);
}

SimResponse Simulator::GetFaults(SimRequest&) { return JsonReply(faults_.List()); }

// One rule or a list of them.
SimResponse Simulator::PostFaults(SimRequest& req) {
  // With exceptions off, malformed text gives a discarded value instead of a throw, which the next
  // line turns into a 400.
  Json definition = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (definition.is_discarded()) return ErrorReply(400, "Invalid JSON received");
  // A single rule is wrapped into a one-element array, so the loop below handles both forms: {...}
  // becomes [{...}], while [{...},{...}] is used as it is.
  Json rules = definition.is_array() ? definition : Json::array({definition});
  Json ids = Json::array();
  for (const Json& rule : rules) {
    auto id = faults_.Add(rule);
    if (!id.ok()) return ErrorReply(400, id.status().message());
    ids.push_back(*id);
  }
  return JsonReply(Json{{"ids", ids}});
}

SimResponse Simulator::DeleteFaults(SimRequest&) {
  faults_.Clear();
  return JsonReply(nullptr);
}

SimResponse Simulator::DeleteFault(SimRequest& req) {
  int64_t id = 0;
  // An id that does not parse and an id that no fault has both end in the same 404; Remove is not
  // called when parsing fails.
  if (!ParseId(req.Param("id"), &id) || !faults_.Remove(static_cast<int>(id))) {
    return NotFound("fault " + req.Param("id"));
  }
  return JsonReply(nullptr);
}

SimResponse Simulator::PostCredentialValidation(SimRequest& req) {
  std::lock_guard<std::mutex> lock(world_.mu);
  auto it = world_.credentials.find(req.Param("consumerKey"));
  if (it == world_.credentials.end()) return NotFound("credential");
  // Set whatever the earlier state was, so a repeated call gives the same answer.
  it->second.state = "validated";
  return JsonReply(Json{{"consumerKey", it->first}, {"state", it->second.state}});
}

// Adds objects (and faults) to the current state.
SimResponse Simulator::PostFixtures(SimRequest& req) {
  // Parsing comes before the lock, so a malformed body is answered without holding up other users
  // of the world.
  Json fixtures = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (fixtures.is_discarded()) return ErrorReply(400, "Invalid JSON received");
  std::lock_guard<std::mutex> lock(world_.mu);
  base::Status status = LoadFixtures(fixtures, world_, faults_);
  return status.ok() ? JsonReply(nullptr) : ErrorReply(400, status.message());
}

// Back to the starting state, or to the fixtures given in the body;
// faults and the journal are cleared too.
SimResponse Simulator::PostReset(SimRequest& req) {
  Json fixtures = startup_fixtures_;
  // A body of nothing but blanks counts as absent and keeps the startup fixtures; a body of {} is
  // parsed and replaces them.
  if (req.body.find_first_not_of(" \t\r\n") != std::string::npos) {
    fixtures = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (fixtures.is_discarded()) return ErrorReply(400, "Invalid JSON received");
  }
  // Nothing is cleared until the body has parsed, so malformed JSON leaves the running state as it
  // was. The faults must go before LoadFixtures, which can add new ones to faults_.
  faults_.Clear();
  journal_.Clear();
  gateway_.Reset();
  ResetStats();
  // One lock spans the clearing and the loading, so a handler that takes the lock cannot see the
  // emptied world in between.
  std::lock_guard<std::mutex> lock(world_.mu);
  world_.Clear();
  base::Status status = LoadFixtures(fixtures, world_, faults_);
  return status.ok() ? JsonReply(nullptr) : ErrorReply(400, status.message());
}

SimResponse Simulator::GetSettings(SimRequest&) {
  std::lock_guard<std::mutex> lock(world_.mu);
  return JsonReply(DumpSettings(world_.settings));
}

SimResponse Simulator::PutSettings(SimRequest& req) {
  Json settings = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (settings.is_discarded()) return ErrorReply(400, "Invalid JSON received");
  std::lock_guard<std::mutex> lock(world_.mu);
  base::Status status = UpdateSettings(settings, world_);
  // Success returns the settings as they stand after the update, read under the same lock.
  return status.ok() ? JsonReply(DumpSettings(world_.settings)) : ErrorReply(400, status.message());
}

SimResponse Simulator::GetStats(SimRequest&) { return JsonReply(DumpStats()); }

SimResponse Simulator::DeleteStats(SimRequest&) {
  ResetStats();
  return JsonReply(nullptr);
}

SimResponse Simulator::PostShutdown(SimRequest&) {
  SimResponse resp = JsonReply(Json{{"stopping", true}});
  // The handler stops nothing itself; it only marks the response, so the answer can still be sent.
  resp.shutdown_after = true;
  return resp;
}

}  // namespace zeltsim
