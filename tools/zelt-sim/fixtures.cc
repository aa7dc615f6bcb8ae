/*
 * Builds the simulated world from a JSON fixture and turns the world back into JSON. LoadFixtures
 * runs one loader per section in a fixed order, and each loader checks its entries, fills in
 * defaults and stores them in the world's maps under their name, key or id. The first problem ends
 * the load with a Status that says where it is, and JSON type exceptions are turned into a Status
 * too. Settings can also be changed later by UpdateSettings, which shares its code with the
 * fixture load. Nothing here locks the world, so the caller's lock must cover the whole call.
 */
#include "zelt-sim/fixtures.h"

#include <fstream>
#include <sstream>

#include "zelt-sim/netaddr.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

using base::Status;

// Every fixture problem names where it is, so a broken file is quick to fix.
Status Bad(const std::string& where, const std::string& what) {
  return Status::Error("fixtures: " + where + ": " + what);
}

// The object test comes first, so a list entry that is a plain number or text gives a normal
// error. `out` is written only on success.
Status NeedString(const Json& object, const char* key, const std::string& where,
                  std::string* out) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string() ||
      object[key].get<std::string>().empty()) {
    return Bad(where, std::string("\"") + key + "\" must be a non-empty string");
  }
  *out = object[key].get<std::string>();
  return {};
}

// Returns a reference into `object`, or to a static empty array that outlives the call, so a loop
// can run over it without a copy. A member that is present but not an array counts as absent. The
// result must not be used after `object` is changed or gone.
const Json& ListOrEmpty(const Json& object, const char* key) {
  static const Json kEmpty = Json::array();
  return object.contains(key) && object[key].is_array() ? object[key] : kEmpty;
}

// Objects that carry their own numeric id keep it; the others get one.
int64_t TakeId(World& world, Json& object, const char* key) {
  // An id of another kind, such as a text, is treated as missing and overwritten with a new
  // number.
  if (object.contains(key) && object[key].is_number_integer()) {
    int64_t id = object[key].get<int64_t>();
    // Tells the world about an id it didn't hand out itself, before any further NextId call.
    world.ReserveId(id);
    return id;
  }
  int64_t id = world.NextId();
  object[key] = id;
  return id;
}

Status LoadAccounts(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& a = list[i];
    std::string where = "accounts[" + std::to_string(i) + "]";
    Application app;
    if (Status s = NeedString(a, "applicationKey", where, &app.key); !s.ok()) return s;
    if (Status s = NeedString(a, "applicationSecret", where, &app.secret); !s.ok()) return s;
    app.clock_offset_seconds = a.value("clockOffsetSeconds", int64_t{0});
    app.id = world.NextId();
    // Applications are keyed by their key, so a later account with the same applicationKey
    // replaces the earlier one.
    world.applications[app.key] = app;
    // One or several consumer keys of the application.
    Json keys = Json::array();
    // Both spellings may be used together, and their keys are joined. With neither, the
    // application is stored without a credential.
    if (a.contains("consumerKey")) keys.push_back(a["consumerKey"]);
    for (const Json& k : ListOrEmpty(a, "consumerKeys")) keys.push_back(k);
    for (const Json& k : keys) {
      if (!k.is_string() || k.get<std::string>().empty()) {
        return Bad(where, "consumer keys must be non-empty strings");
      }
      Credential cred;
      cred.consumer_key = k.get<std::string>();
      cred.application_key = app.key;
      cred.state = a.value("credentialState", "validated");
      // Without rules of its own, a credential may use the four methods on every path.
      cred.rules = a.contains("rules") ? a["rules"]
                                       : Json::array({Json{{"method", "GET"}, {"path", "/*"}},
                                                      Json{{"method", "POST"}, {"path", "/*"}},
                                                      Json{{"method", "PUT"}, {"path", "/*"}},
                                                      Json{{"method", "DELETE"}, {"path", "/*"}}});
      cred.id = world.NextId();
      cred.creation = HostNow();
      // Consumer keys share one map across all accounts, so when two accounts list the same key,
      // the later one owns it.
      world.credentials[cred.consumer_key] = std::move(cred);
    }
  }
  return {};
}

Status LoadZones(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& z = list[i];
    std::string where = "zones[" + std::to_string(i) + "]";
    std::string name;
    if (Status s = NeedString(z, "name", where, &name); !s.ok()) return s;
    // A zone name listed twice reaches the same Zone: its properties are replaced, while records
    // and redirections add up.
    Zone& zone = world.zones[name];
    zone.properties = {{"lastUpdate", z.value("lastUpdate", Rfc3339(HostNow()))},
                       {"nameServers", z.value("nameServers", Json::array({"dns1.zelt.net",
                                                                           "ns1.zelt.net"}))},
                       {"hasDnsAnycast", z.value("hasDnsAnycast", false)},
                       {"dnssecSupported", z.value("dnssecSupported", true)}};
    // Each record is taken as a copy because an id, the zone name and defaults are written into
    // it, and the fixture itself is const.
    for (Json record : ListOrEmpty(z, "records")) {
      if (!record.is_object()) return Bad(where, "records must be objects");
      int64_t id = TakeId(world, record, "id");
      // Set from the enclosing zone even if the record names another, so a record always agrees
      // with the zone that holds it.
      record["zone"] = name;
      // Gives each stored record these members, whatever the fixture left out, so code reading
      // them finds them present.
      for (const char* key : {"fieldType", "subDomain", "target"}) {
        if (!record.contains(key)) record[key] = "";
      }
      if (!record.contains("ttl")) record["ttl"] = 0;
      zone.records[id] = record;
    }
    for (Json redirection : ListOrEmpty(z, "redirections")) {
      if (!redirection.is_object()) return Bad(where, "redirections must be objects");
      int64_t id = TakeId(world, redirection, "id");
      redirection["zone"] = name;
      zone.redirections[id] = redirection;
    }
  }
  return {};
}

Status LoadIpBlocks(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& b = list[i];
    std::string where = "ipBlocks[" + std::to_string(i) + "]";
    std::string text;
    if (Status s = NeedString(b, "block", where, &text); !s.ok()) return s;
    auto range = ParseBlock(text);
    if (!range) return Bad(where, "\"block\" must be an IP block such as 192.0.2.0/24");
    // The block is stored under the text exactly as the fixture writes it; `range` serves only to
    // check the addresses below.
    IpBlock& block = world.ip_blocks[text];
    for (const Json& r : ListOrEmpty(b, "reverses")) {
      auto ip = ParseIp(r.value("ipReverse", ""));
      if (!ip || !range->Contains(*ip)) return Bad(where, "reverse outside the block");
      block.reverses[ip->Canonical()] = {{"ipReverse", ip->Canonical()},
                                         {"reverse", r.value("reverse", "")}};
    }
  }
  return {};
}

Status LoadLbServices(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    Json props = list[i];
    std::string where = "ipLoadbalancing[" + std::to_string(i) + "]";
    std::string name;
    if (Status s = NeedString(props, "serviceName", where, &name); !s.ok()) return s;
    LbService& service = world.lb_services[name];
    for (const Json& change : ListOrEmpty(props, "pendingChanges")) {
      // Entries for the same zone are summed: numbers 2 and 1 for one zone give 3. An entry
      // without a number counts as 1, and one without a zone goes to "all".
      service.pending_changes[change.value("zone", "all")] += change.value("number", 1);
    }
    for (Json task_body : ListOrEmpty(props, "tasks")) {
      int64_t id = TakeId(world, task_body, "id");
      std::string status = task_body.value("status", "todo");
      Task task;
      // A queued or running task runs its remaining states, each seen by
      // its own "polls" or the settings' number of polls, then ends done.
      const int polls = task_body.value("polls", world.settings.polls);
      std::vector<Lifecycle::Stage> stages;
      if (status == "todo") stages.push_back({"todo", polls});
      if (status == "todo" || status == "doing") stages.push_back({"doing", polls});
      stages.push_back({status == "todo" || status == "doing" ? "done" : status, 1});
      task.life = Lifecycle(stages, /*ends_gone=*/false);
      // The body is built from chosen members rather than copied, so simulator settings such as
      // "polls" don't end up in it.
      task.body = {{"id", id},
                   {"action", task_body.value("action", "refreshIplb")},
                   {"status", status},
                   {"progress", 0},
                   {"creationDate", Rfc3339(HostNow())},
                   {"doneDate", nullptr},
                   {"zones", task_body.value("zones", Json::array())}};
      service.tasks[id] = std::move(task);
    }
    // These two members are kept in fields of their own, and the rest of the entry becomes the
    // service's properties. The erase has to follow the loops, which run over references into
    // `props`.
    props.erase("pendingChanges");
    props.erase("tasks");
    service.properties = std::move(props);
  }
  return {};
}

Status LoadProjects(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& p = list[i];
    std::string where = "cloudProjects[" + std::to_string(i) + "]";
    std::string id;
    if (Status s = NeedString(p, "id", where, &id); !s.ok()) return s;
    CloudProject& project = world.projects[id];
    // OpenStack names its tenants with hexadecimal ids and numeric names.
    std::string digest = Sha1Hex(id);
    project.tenant_id = p.value("tenantId", digest.substr(0, 32));
    std::string digits;
    // Maps each hex character to a decimal digit through its character code: 'a' is 97 and gives
    // '7', '0' is 48 and gives '8'. Different characters may share a digit, which is fine for a
    // made-up name.
    for (char c : digest) digits.push_back(static_cast<char>('0' + (c % 10)));
    project.tenant_name = p.value("tenantName", digits.substr(0, 16));
    for (const Json& region : ListOrEmpty(p, "regions")) {
      if (!region.is_object() || !region.contains("name")) {
        return Bad(where, "regions must be objects with a \"name\"");
      }
      Json r = {{"name", region["name"]},
                {"continentCode", region.value("continentCode", "EU")},
                {"datacenterLocation", region.value("datacenterLocation", "")},
                {"services", region.value("services", Json::array())}};
      // Regions are appended, so a project id listed twice collects the regions of both entries.
      project.regions.push_back(std::move(r));
    }
  }
  return {};
}

Status LoadNexal(const Json& list, World& world) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& n = list[i];
    std::string where = "nexal[" + std::to_string(i) + "]";
    std::string name;
    if (Status s = NeedString(n, "name", where, &name); !s.ok()) return s;
    NexalService& service = world.nexal[name];
    for (const Json& project : ListOrEmpty(n, "cloudProjects")) {
      if (!project.is_string()) return Bad(where, "cloudProjects must be project ids");
      // The id is stored without looking it up in world.projects, so it may name a project the
      // fixture doesn't define.
      service.attached.insert(project.get<std::string>());
    }
  }
  return {};
}

// Each loop works on copies because TakeId may write an id into the object. Either list may be
// missing.
Status LoadPaymentMeans(const Json& means, World& world) {
  for (Json account : ListOrEmpty(means, "bankAccounts")) {
    if (!account.is_object()) return Bad("paymentMeans.bankAccounts", "must be objects");
    world.bank_accounts[TakeId(world, account, "id")] = account;
  }
  for (Json card : ListOrEmpty(means, "creditCards")) {
    if (!card.is_object()) return Bad("paymentMeans.creditCards", "must be objects");
    world.credit_cards[TakeId(world, card, "id")] = card;
  }
  return {};
}

}  // namespace

base::Result<Json> ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a syntax error gives a discarded value, which is turned into a Status
  // below. An empty file ends the same way, as empty text isn't JSON.
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Status::Error(path + " is not valid JSON");
  return parsed;
}

namespace {

base::Status ApplySettings(const Json& s, World& world) {
  if (!s.is_object()) return Bad("settings", "must be an object");
  // All changes go to a copy that replaces the world's settings only after the last check. A bad
  // value or an exception from value() on the way therefore leaves the old settings whole. Members
  // that aren't named keep their current value, since that value is passed as the default.
  Settings next = world.settings;
  next.polls = s.value("polls", next.polls);
  next.timestamp_window_seconds = s.value("timestampWindowSeconds", next.timestamp_window_seconds);
  next.auto_validate_credentials = s.value("autoValidateCredentials", next.auto_validate_credentials);
  next.latency_ms = s.value("latencyMs", next.latency_ms);
  GatewaySettings& gw = next.gateway;
  gw.rate_limit_per_second = s.value("rateLimitPerSecond", gw.rate_limit_per_second);
  gw.rate_limit_burst = s.value("rateLimitBurst", gw.rate_limit_burst);
  gw.transient_failure_rate = s.value("transientFailureRate", gw.transient_failure_rate);
  gw.transient_after_share = s.value("transientAfterExecution", gw.transient_after_share);
  gw.transient_seed = s.value("transientSeed", gw.transient_seed);
  if (gw.rate_limit_per_second < 0) return Bad("settings", "\"rateLimitPerSecond\" must not be negative");
  if (gw.rate_limit_burst < 0) return Bad("settings", "\"rateLimitBurst\" must not be negative");
  if (gw.transient_failure_rate < 0 || gw.transient_failure_rate > 1) {
    return Bad("settings", "\"transientFailureRate\" must be between 0 and 1");
  }
  if (gw.transient_after_share < 0 || gw.transient_after_share > 1) {
    return Bad("settings", "\"transientAfterExecution\" must be between 0 and 1");
  }
  if (next.polls < 0) return Bad("settings", "\"polls\" must not be negative");
  if (next.latency_ms < 0) return Bad("settings", "\"latencyMs\" must not be negative");
  world.settings = next;
  return {};
}

base::Status LoadAll(const Json& f, World& world, FaultTable& faults) {
  if (!f.is_object()) return Bad("top level", "must be an object");
  // Settings first: the lifecycles of fixture objects depend on them.
  if (f.contains("settings")) {
    if (Status s = ApplySettings(f["settings"], world); !s.ok()) return s;
  }
  if (Status s = LoadAccounts(ListOrEmpty(f, "accounts"), world); !s.ok()) return s;
  if (Status s = LoadZones(ListOrEmpty(f, "zones"), world); !s.ok()) return s;
  if (Status s = LoadIpBlocks(ListOrEmpty(f, "ipBlocks"), world); !s.ok()) return s;
  if (Status s = LoadLbServices(ListOrEmpty(f, "ipLoadbalancing"), world); !s.ok()) return s;
  if (Status s = LoadProjects(ListOrEmpty(f, "cloudProjects"), world); !s.ok()) return s;
  if (Status s = LoadNexal(ListOrEmpty(f, "nexal"), world); !s.ok()) return s;
  if (f.contains("paymentMeans")) {
    if (Status s = LoadPaymentMeans(f["paymentMeans"], world); !s.ok()) return s;
  }
  // Rules pass through the same Add as any other, with its checks and defaults. Add takes the
  // table's own mutex while the caller holds world.mu, so code holding the table's mutex must
  // never wait for world.mu.
  for (const Json& rule : ListOrEmpty(f, "faults")) {
    auto added = faults.Add(rule);
    if (!added.ok()) return Bad("faults", added.status().message());
  }
  return {};
}

}  // namespace

// Objects stored before an error stay in `world`, since the loaders write as they go; only the
// settings change as one step.
base::Status LoadFixtures(const Json& fixtures, World& world, FaultTable& faults) {
  try {
    return LoadAll(fixtures, world, faults);
  } catch (const Json::exception& e) {
    // A member of the wrong kind (a text where a number belongs, ...).
    return Bad("wrong kind of value", e.what());
  }
}

// Needs the same catch as LoadFixtures, because value() throws when a member is present with the
// wrong kind.
base::Status UpdateSettings(const Json& settings, World& world) {
  try {
    return ApplySettings(settings, world);
  } catch (const Json::exception& e) {
    return Bad("wrong kind of value", e.what());
  }
}

// Uses the same flat names that ApplySettings reads, gateway members included, so a dump can be
// passed back as settings. A new setting has to be added in both places.
Json DumpSettings(const Settings& settings) {
  return {{"polls", settings.polls},
          {"timestampWindowSeconds", settings.timestamp_window_seconds},
          {"autoValidateCredentials", settings.auto_validate_credentials},
          {"latencyMs", settings.latency_ms},
          {"rateLimitPerSecond", settings.gateway.rate_limit_per_second},
          {"rateLimitBurst", settings.gateway.rate_limit_burst},
          {"transientFailureRate", settings.gateway.transient_failure_rate},
          {"transientAfterExecution", settings.gateway.transient_after_share},
          {"transientSeed", settings.gateway.transient_seed}};
}

Json DumpState(const World& world) {
  // Turns a map into an array of its values in map order and drops the keys.
  auto values = [](const auto& items) {
    Json out = Json::array();
    for (const auto& [id, item] : items) out.push_back(item);
    return out;
  };
  Json out = Json::object();
  out["settings"] = DumpSettings(world.settings);
  Json credentials = Json::array();
  for (const auto& [key, cred] : world.credentials) {
    // The applications, and with them their secrets, are not part of the dump.
    credentials.push_back(Json{{"consumerKey", key},
                               {"applicationKey", cred.application_key},
                               {"state", cred.state},
                               {"rules", cred.rules}});
  }
  out["credentials"] = credentials;
  for (const auto& [name, zone] : world.zones) {
    // The outer member appears with the first zone, so a world without zones has no "zones" at
    // all. The same goes for the other sections filled through a name or id; settings, credentials
    // and paymentMeans are always there.
    out["zones"][name] = {{"properties", zone.properties},
                          {"records", values(zone.records)},
                          {"redirections", values(zone.redirections)},
                          {"refreshes", zone.refreshes}};
  }
  for (const auto& [name, block] : world.ip_blocks) out["ipBlocks"][name] = values(block.reverses);
  for (const auto& [name, s] : world.lb_services) {
    Json servers = Json::object();
    // The ids become text because JSON object keys must be strings.
    for (const auto& [farm, list] : s.servers) servers[std::to_string(farm)] = values(list);
    Json rules = Json::object();
    for (const auto& [route, list] : s.rules) rules[std::to_string(route)] = values(list);
    Json tasks = Json::array();
    // Only the stored body is copied; `life` isn't touched, so taking a dump moves no task
    // forward.
    for (const auto& [id, task] : s.tasks) tasks.push_back(task.body);
    out["ipLoadbalancing"][name] = {{"properties", s.properties}, {"farms", values(s.farms)},
                                    {"servers", servers},         {"frontends", values(s.frontends)},
                                    {"routes", values(s.routes)}, {"rules", rules},
                                    {"pendingChanges", s.pending_changes}, {"tasks", tasks}};
  }
  for (const auto& [id, p] : world.projects) {
    Json networks = Json::array();
    for (const auto& [nid, n] : p.networks) {
      // The subnets live beside the network's body, so they are added to a copy and the world
      // stays unchanged.
      Json item = n.body;
      item["subnets"] = values(n.subnets);
      networks.push_back(std::move(item));
    }
    Json users = Json::array();
    for (const auto& [uid, u] : p.users) users.push_back(u.body);
    out["cloudProjects"][id] = {{"regions", p.regions}, {"networks", networks}, {"users", users}};
  }
  for (const auto& [name, n] : world.nexal) {
    Json tasks = Json::array();
    for (const auto& [tid, t] : n.tasks) tasks.push_back(t.body);
    out["nexal"][name] = {{"cloudProjects", n.attached}, {"tasks", tasks}};
  }
  out["paymentMeans"] = {{"bankAccounts", values(world.bank_accounts)},
                         {"creditCards", values(world.credit_cards)}};
  return out;
}

}  // namespace zeltsim
