// Load-balancer TCP configuration: TCP farms, the servers of a farm and TCP
// frontends. Every change is a pending change of the object's zone.
#include <algorithm>
#include <cstring>
#include <optional>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/iploadbalancing.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/netaddr.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetTcpFarms, PostTcpFarm, GetTcpFarm, PutTcpFarm, DeleteTcpFarm, GetTcpFarmServers,
    PostTcpFarmServer, GetTcpFarmServer, PutTcpFarmServer, DeleteTcpFarmServer, GetTcpFrontends,
    PostTcpFrontend, GetTcpFrontend, PutTcpFrontend, DeleteTcpFrontend;

constexpr ApiRoute kRoutes[] = {
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/farm", GetTcpFarms},
    {"POST", "/ipLoadbalancing/{serviceName}/tcp/farm", PostTcpFarm},
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}", GetTcpFarm},
    {"PUT", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}", PutTcpFarm},
    {"DELETE", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}", DeleteTcpFarm},
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}/server", GetTcpFarmServers},
    {"POST", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}/server", PostTcpFarmServer},
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}/server/{serverId}",
     GetTcpFarmServer},
    {"PUT", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}/server/{serverId}",
     PutTcpFarmServer},
    {"DELETE", "/ipLoadbalancing/{serviceName}/tcp/farm/{farmId}/server/{serverId}",
     DeleteTcpFarmServer},
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/frontend", GetTcpFrontends},
    {"POST", "/ipLoadbalancing/{serviceName}/tcp/frontend", PostTcpFrontend},
    {"GET", "/ipLoadbalancing/{serviceName}/tcp/frontend/{frontendId}", GetTcpFrontend},
    {"PUT", "/ipLoadbalancing/{serviceName}/tcp/frontend/{frontendId}", PutTcpFrontend},
    {"DELETE", "/ipLoadbalancing/{serviceName}/tcp/frontend/{frontendId}", DeleteTcpFrontend},
};

using K = FieldKind;

// The probe is declared here as a plain object; CheckProbe looks at its inside with kProbeFields.
// The farmId is missing because PostTcpFarm assigns it.
const std::vector<FieldSpec> kFarmFields = {
    {"zone", K::kString, true},
    {"port", K::kInt},
    {"stickiness", K::kString, false, {"sourceIp"}},
    {"balance", K::kString, false, {"first", "leastconn", "roundrobin", "source"}},
    {"probe", K::kObject},
    {"displayName", K::kString},
    {"nexalNetworkId", K::kInt},
};

// Used for checking alone: CheckProbe drops the values it reads, so a farm's probe is not filled
// up with nulls for the fields left out.
const std::vector<FieldSpec> kProbeFields = {
    {"match", K::kString, false, {"contains", "default", "internal", "matches", "status"}},
    {"port", K::kInt},
    {"interval", K::kInt},
    {"negate", K::kBool},
    {"pattern", K::kString},
    {"forceSsl", K::kBool},
    {"url", K::kString},
    {"method", K::kString, false, {"GET", "HEAD", "OPTIONS", "internal"}},
    {"type", K::kString, false, {"http", "internal", "mysql", "oko", "pgsql", "smtp", "tcp"}},
};

// The farm's id, the server's id and the cookie are added by PostTcpFarmServer and so do not
// appear here.
const std::vector<FieldSpec> kServerFields = {
    {"address", K::kString, true},
    {"port", K::kInt},
    {"proxyProtocolVersion", K::kString, false, {"v1", "v2", "v2-ssl", "v2-ssl-cn"}},
    {"chain", K::kString},
    {"weight", K::kInt},
    {"probe", K::kBool},
    {"ssl", K::kBool},
    {"backup", K::kBool},
    {"status", K::kString, true, {"active", "inactive"}},
    {"displayName", K::kString},
};

// The port is text here, unlike a farm's or a server's, since a frontend may listen on lists and
// ranges such as "80,8000-8100".
const std::vector<FieldSpec> kFrontendFields = {
    {"port", K::kString, true},
    {"zone", K::kString, true},
    {"allowedSource", K::kStringList},
    {"dedicatedIpfo", K::kStringList},
    {"defaultFarmId", K::kInt},
    {"defaultSslId", K::kInt},
    {"disabled", K::kBool},
    {"ssl", K::kBool},
    {"displayName", K::kString},
};

// "all" passes for every service. Any other zone must stand in the service's own "zone" array; a
// service without such an array accepts "all" alone.
bool ZoneAllowed(const LbService& service, const std::string& zone) {
  if (zone == "all") return true;
  // The properties are const here, and indexing a const JSON object by a missing key is undefined,
  // hence the contains test. The reference keeps the temporary alive until the function returns.
  const Json& zones = service.properties.contains("zone") ? service.properties["zone"] : Json();
  if (!zones.is_array()) return false;
  return std::find(zones.begin(), zones.end(), Json(zone)) != zones.end();
}

// An absent or null zone passes this check; whether a zone must be given is left to the field
// lists.
void CheckZone(BodyReader& in, const LbService& service, const Json& fields) {
  if (fields.contains("zone") && fields["zone"].is_string() &&
      !ZoneAllowed(service, fields["zone"].get<std::string>())) {
    in.Fail("Invalid zone " + fields["zone"].get<std::string>() + " for this service");
  }
}

// Ports in bodies: 1..65535; 0 stands for "none" (a server then uses its
// farm's port).
void CheckPort(BodyReader& in, const Json& fields, const char* key, const std::string& prefix = "") {
  // Absent, null and non-integer ports are passed over here, as the kind of a field is the concern
  // of ReadFields.
  if (!fields.contains(key) || !fields[key].is_number_integer()) return;
  const int64_t port = fields[key].get<int64_t>();
  // The prefix names the nested field in the message: with "probe." and "port", 70000 is refused
  // as "probe.port". 0, 1 and 65535 pass.
  if (port < 0 || port > 65535) in.Fail("Invalid parameter " + prefix + key + ": 1..65535");
}

// An absent or null probe passes. Otherwise the object is read with a reader of its own, so that
// messages name "probe." fields.
void CheckProbe(BodyReader& in, const Json& fields) {
  if (!fields.contains("probe") || !fields["probe"].is_object()) return;
  BodyReader probe = BodyReader::Nested(fields["probe"], "probe.");
  Json values = ReadFields(probe, kProbeFields);
  CheckPort(probe, values, "port", "probe.");
  // The bounds are included: 30 and 3600 pass, 29 and 3601 fail.
  if (probe.ok() && values.contains("interval") && values["interval"].is_number_integer()) {
    int64_t interval = values["interval"].get<int64_t>();
    if (interval < 30 || interval > 3600) probe.Fail("Invalid parameter probe.interval: 30..3600");
  }
  // Carries the nested reader's message over to the outer one, which is the reader the handlers
  // ask before they store anything.
  if (!probe.ok()) in.Fail(Json::parse(probe.error().body)["message"].get<std::string>());
}

void CheckBlocks(BodyReader& in, const Json& fields, const char* key) {
  if (!fields.contains(key) || !fields[key].is_array()) return;
  for (const Json& block : fields[key]) {
    if (!ParseBlock(block.get<std::string>()) && !ParseIp(block.get<std::string>())) {
      in.Fail(std::string("Invalid parameter ") + key + ": " + block.get<std::string>() +
              " is not an IP block");
    }
  }
}

// A null defaultFarmId passes, and is also what DeleteTcpFarm leaves behind in frontends whose
// farm is gone.
void CheckFarmRef(BodyReader& in, const LbService& service, const Json& fields) {
  if (fields.contains("defaultFarmId") && fields["defaultFarmId"].is_number_integer() &&
      service.farms.count(fields["defaultFarmId"].get<int64_t>()) == 0) {
    in.Fail("Invalid parameter defaultFarmId: no such farm");
  }
}

// A server's address: IPv4, dotted or in the IPv4-mapped IPv6 form
// (::ffff:192.0.2.1), held and answered dotted. Empty when it is neither.
std::string ServerAddress(const std::string& text) {
  std::optional<IpAddress> ip = ParseIp(text);
  if (!ip) return "";
  if (ip->v4) return ip->Canonical();
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // The mapped form is ten zero bytes, then two of 0xff, then the four bytes of the IPv4 address.
  // Any other IPv6 address is turned down by the empty result.
  if (std::memcmp(ip->bytes.data(), kMapped, sizeof kMapped) != 0) return "";
  IpAddress v4;
  std::memcpy(v4.bytes.data(), ip->bytes.data() + 12, 4);
  return v4.Canonical();
}

// Takes the fields by non-const reference because it rewrites the address to its dotted form. It
// must run before the fields are stored, so that both spellings of one address are held alike.
void CheckServerAddress(BodyReader& in, Json& fields) {
  if (!in.ok() || !fields.contains("address") || !fields["address"].is_string()) return;
  const std::string address = ServerAddress(fields["address"].get<std::string>());
  if (address.empty()) {
    in.Fail("Invalid parameter address: an IPv4 address is required");
  } else {
    fields["address"] = address;
  }
}

// A frontend's port text: ports 1..65535 and increasing ranges of them,
// separated by commas ("80,443,8000-8100"); blanks around a piece pass.
bool FrontendPortNumber(std::string_view text, int64_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The value is read after ParseId has succeeded, and the bounds leave out 0, which CheckPort
  // lets through for farms and servers.
  return ParseId(text, value) && *value >= 1 && *value <= 65535;
}

// Takes the text piece by piece. "80,443,8000-8100" gives "80", "443" and then "8000-8100", which
// is split at its dash into 8000 and 8100. The first bad piece ends the loop.
bool FrontendPortValid(std::string_view text) {
  for (;;) {
    const size_t comma = text.find(',');
    // Without a comma the length is npos, and substr then takes all that is left as the last
    // piece.
    const std::string_view piece = text.substr(0, comma);
    const size_t dash = piece.find('-');
    int64_t first = 0, last = 0;
    // A range may be a single port, since "80-80" passes; "8100-8000" fails on the order of its
    // ends.
    const bool valid = dash == std::string_view::npos
                           ? FrontendPortNumber(piece, &first)
                           : FrontendPortNumber(piece.substr(0, dash), &first) &&
                                 FrontendPortNumber(piece.substr(dash + 1), &last) && first <= last;
    if (!valid) return false;
    // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut off, and a
    // valid last piece would be checked forever.
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// The check works on a view of a temporary string, which lives until the whole condition has been
// evaluated.
void CheckFrontendPort(BodyReader& in, const Json& fields) {
  if (fields.contains("port") && fields["port"].is_string() &&
      !FrontendPortValid(fields["port"].get<std::string>())) {
    in.Fail("Invalid parameter port: " + fields["port"].get<std::string>());
  }
}

// What the service assumes for a server's settings not given, or cleared.
void ApplyServerDefaults(Json& server) {
  // Runs after WithNulls on creation and after MergeChanges on update, so a setting that ends up
  // null either way gets its default. A value that was given, such as a weight of 0, is kept.
  if (server["weight"].is_null()) server["weight"] = 1;
  for (const char* flag : {"probe", "ssl", "backup"}) {
    if (server[flag].is_null()) server[flag] = false;
  }
}

// The same for a frontend: no address blocks, switched on, without SSL.
void ApplyFrontendDefaults(Json& frontend) {
  for (const char* list : {"allowedSource", "dedicatedIpfo"}) {
    if (frontend[list].is_null()) frontend[list] = Json::array();
  }
  for (const char* flag : {"disabled", "ssl"}) {
    if (frontend[flag].is_null()) frontend[flag] = false;
  }
}

// The zone a change of `object` is pending in.
std::string ZoneOf(const Json& object) {
  // Covers an object without a zone, or with one that is not text; its change is counted under
  // "all".
  return object.contains("zone") && object["zone"].is_string() ? object["zone"].get<std::string>()
                                                                 : "all";
}

// The checks of a body on creation and update alike (a farm's zone is
// checked apart: it is fixed once created).
void CheckFarm(BodyReader& in, const Json& fields) {
  CheckPort(in, fields, "port");
  CheckProbe(in, fields);
}

// Not const like the other checks, because CheckServerAddress may replace the address in the
// fields with its dotted form.
void CheckServer(BodyReader& in, Json& fields) {
  CheckServerAddress(in, fields);
  CheckPort(in, fields, "port");
}

// The zone is checked here, for creation and update alike, because a frontend's zone may change
// while a farm's may not.
void CheckFrontend(BodyReader& in, const LbService& service, const Json& fields) {
  CheckZone(in, service, fields);
  CheckFrontendPort(in, fields);
  CheckBlocks(in, fields, "allowedSource");
  CheckBlocks(in, fields, "dedicatedIpfo");
  CheckFarmRef(in, service, fields);
}

// The result must refer to the stored farm: PutTcpFarm merges into it without writing it back.
Found<Json> FindFarm(LbService& service, const SimRequest& req) {
  return FindNumbered(service.farms, req, "farmId", "farm");
}

// The servers of a farm, by id.
std::map<int64_t, Json>& ServersOf(LbService& service, const Json& farm) {
  // Indexing makes an empty map for a farm without servers, so a listing comes out empty and a
  // first server can be added directly. The farm must already carry its farmId.
  return service.servers[farm["farmId"].get<int64_t>()];
}

// Searches the given farm's servers alone, so a server id that belongs to another farm is not
// found.
Found<Json> FindServer(LbService& service, const Json& farm, const SimRequest& req) {
  return FindNumbered(ServersOf(service, farm), req, "serverId", "server");
}

Found<Json> FindFrontend(LbService& service, const SimRequest& req) {
  return FindNumbered(service.frontends, req, "frontendId", "frontend");
}

SimResponse GetTcpFarms(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  return JsonReply(Keys(service->farms));
}

SimResponse PostTcpFarm(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kFarmFields);
  // The zone check stands here and not in CheckFarm because an update has a stricter rule: the
  // zone must stay as it is.
  CheckZone(in, *service, fields);
  CheckFarm(in, fields);
  if (!in.ok()) return in.error();
  // Drawn once all checks have passed, so a refused body takes no id.
  int64_t id = world.NextId();
  Json farm = WithNulls(kFarmFields, fields);
  farm["farmId"] = id;
  // WithNulls leaves null for a probe that was not given; a new farm holds an empty object
  // instead.
  if (!farm["probe"].is_object()) farm["probe"] = Json::object();
  service->farms[id] = farm;
  NoteChange(*service, ZoneOf(farm));
  return JsonReply(farm);
}

SimResponse GetTcpFarm(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  return farm.ok() ? JsonReply(*farm) : farm.refusal();
}

SimResponse PutTcpFarm(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kFarmFields, /*partial=*/true);
  // Repeating the farm's present zone is accepted, so a client may send back a whole farm it has
  // read. A different zone is refused, as is null for a farm whose zone is text.
  if (in.ok() && fields.contains("zone") && fields["zone"] != (*farm)["zone"]) {
    in.Fail("The zone of a farm cannot be changed");
  }
  CheckFarm(in, fields);
  if (!in.ok()) return in.error();
  // Changes the stored farm in place, after every check has passed.
  MergeChanges(*farm, fields);
  NoteChange(*service, ZoneOf(*farm));
  return JsonReply(nullptr);
}

SimResponse DeleteTcpFarm(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  // The zone is read while the farm still exists; `farm` refers to the stored entry and must not
  // be used after the erase below.
  NoteChange(*service, ZoneOf(*farm));
  int64_t id = (*farm)["farmId"].get<int64_t>();
  service->farms.erase(id);
  // Servers are held in a separate map under the farm's id and have to be removed with it.
  service->servers.erase(id);
  // A frontend is not left pointing at a farm that is gone.
  for (auto& [frontend_id, frontend] : service->frontends) {
    // A frontend without a default farm holds null, which compares unequal to the id and is left
    // as it is.
    if (frontend["defaultFarmId"] == id) frontend["defaultFarmId"] = nullptr;
  }
  return JsonReply(nullptr);
}

SimResponse GetTcpFarmServers(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  return JsonReply(Keys(ServersOf(*service, *farm)));
}

SimResponse PostTcpFarmServer(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kServerFields);
  CheckServer(in, fields);
  if (!in.ok()) return in.error();
  int64_t farm_id = (*farm)["farmId"].get<int64_t>();
  int64_t id = world.NextId();
  Json server = WithNulls(kServerFields, fields);
  server["serverId"] = id;
  // The farm's id is stored under two names, backendId and farmId, and both come from the farm in
  // the path rather than from the body.
  server["backendId"] = farm_id;
  server["farmId"] = farm_id;
  server["cookie"] = nullptr;
  // Fills what WithNulls left null: a server given just an address and a status gets weight 1 and
  // has probe, ssl and backup off.
  ApplyServerDefaults(server);
  ServersOf(*service, *farm)[id] = server;
  // A server has no zone field, so its changes are pending in the zone of its farm.
  NoteChange(*service, ZoneOf(*farm));
  return JsonReply(server);
}

SimResponse GetTcpFarmServer(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  // The farm is resolved first and the server then looked up among that farm's servers, so both
  // ids in the path have to match.
  Found<Json> server = FindServer(*service, *farm, req);
  return server.ok() ? JsonReply(*server) : server.refusal();
}

SimResponse PutTcpFarmServer(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  Found<Json> server = FindServer(*service, *farm, req);
  if (!server.ok()) return server.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kServerFields, /*partial=*/true);
  // May rewrite the address in the fields, so it has to come before the merge for the stored
  // server to hold the dotted form.
  CheckServer(in, fields);
  if (!in.ok()) return in.error();
  MergeChanges(*server, fields);
  // Needed after a merge as well: a weight cleared to null becomes 1 again, and a cleared flag
  // false.
  ApplyServerDefaults(*server);
  NoteChange(*service, ZoneOf(*farm));
  return JsonReply(nullptr);
}

SimResponse DeleteTcpFarmServer(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> farm = FindFarm(*service, req);
  if (!farm.ok()) return farm.refusal();
  Found<Json> server = FindServer(*service, *farm, req);
  if (!server.ok()) return server.refusal();
  // The serverId is read before the erase begins. The farm is a separate entry and stays valid for
  // the zone lookup that follows.
  ServersOf(*service, *farm).erase((*server)["serverId"].get<int64_t>());
  NoteChange(*service, ZoneOf(*farm));
  return JsonReply(nullptr);
}

SimResponse GetTcpFrontends(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  return JsonReply(Keys(service->frontends));
}

SimResponse PostTcpFrontend(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kFrontendFields);
  // Checks the zone, the ports, both address lists and the default farm before an id is drawn or
  // anything is stored.
  CheckFrontend(in, *service, fields);
  if (!in.ok()) return in.error();
  int64_t id = world.NextId();
  Json frontend = WithNulls(kFrontendFields, fields);
  frontend["frontendId"] = id;
  // Turns the nulls for lists and flags into empty arrays and false, so the stored frontend and
  // the answer have the same shape whatever the body left out.
  ApplyFrontendDefaults(frontend);
  service->frontends[id] = frontend;
  NoteChange(*service, ZoneOf(frontend));
  return JsonReply(frontend);
}

SimResponse GetTcpFrontend(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> frontend = FindFrontend(*service, req);
  return frontend.ok() ? JsonReply(*frontend) : frontend.refusal();
}

SimResponse PutTcpFrontend(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> frontend = FindFrontend(*service, req);
  if (!frontend.ok()) return frontend.refusal();
  BodyReader in(req.body);
  Json fields = ReadFields(in, kFrontendFields, /*partial=*/true);
  CheckFrontend(in, *service, fields);
  // The one gate before the stored frontend changes: an update with a bad port or an unknown farm
  // leaves it as it was.
  if (!in.ok()) return in.error();
  MergeChanges(*frontend, fields);
  ApplyFrontendDefaults(*frontend);
  NoteChange(*service, ZoneOf(*frontend));
  return JsonReply(nullptr);
}

SimResponse DeleteTcpFrontend(World& world, SimRequest& req) {
  Found<LbService> service = FindLbService(world, req);
  if (!service.ok()) return service.refusal();
  Found<Json> frontend = FindFrontend(*service, req);
  if (!frontend.ok()) return frontend.refusal();
  // Comes before the erase because the zone is read from the stored frontend, which the next line
  // removes.
  NoteChange(*service, ZoneOf(*frontend));
  service->frontends.erase((*frontend)["frontendId"].get<int64_t>());
  return JsonReply(nullptr);
}

}  // namespace

// Refers to the static table above, so the caller may hold on to the span for the whole run.
std::span<const ApiRoute> IpLoadbalancingTcpRoutes() { return kRoutes; }

}  // namespace zeltsim
