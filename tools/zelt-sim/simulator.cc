#include "zelt-sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <exception>

#include "zelt-sim/api_routes.h"
#include "zelt-sim/auth.h"
#include "zelt-sim/fixtures.h"
#include "zelt-sim/text_util.h"

namespace zeltsim {
namespace {

constexpr std::string_view kRoot = "/1.0";
constexpr std::string_view kControl = "/_sim";

bool StartsWithSegment(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// The id field of a creation answer, for "hide_new": the field the rule
// names, else the first id-like member the answer has. Child objects also
// carry their parent's id (a server its farmId, a rule its routeId, a
// route its frontendId), so the more specific names come first.
std::optional<std::string> CreatedId(const Json& answer, const Json& params) {
  std::vector<std::string> keys;
  if (params.contains("field")) keys.push_back(params["field"].get<std::string>());
  for (const char* k : {"id", "ruleId", "serverId", "routeId", "frontendId", "farmId"}) {
    keys.push_back(k);
  }
  for (const std::string& key : keys) {
    if (!answer.contains(key)) continue;
    const Json& v = answer[key];
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_string()) return v.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

Simulator::Simulator() {
  for (const ApiRoute& route : AllApiRoutes()) {
    api_.Add(route.method, route.path,
             [this, handler = route.handler](SimRequest& req) { return handler(world_, req); });
  }
  RegisterControlRoutes();
}

base::Status Simulator::Load(const Json& fixtures) {
  std::lock_guard<std::mutex> lock(world_.mu);
  base::Status status = LoadFixtures(fixtures, world_, faults_);
  if (status.ok()) startup_fixtures_ = fixtures;
  return status;
}

void Simulator::Stop() {
  std::lock_guard<std::mutex> lock(stop_mu_);
  stopping_ = true;
  stop_cv_.notify_all();
}

void Simulator::SleepUnlessStopped(int64_t ms) {
  std::unique_lock<std::mutex> lock(stop_mu_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

class Simulator::InFlight {
 public:
  explicit InFlight(Simulator& sim) : sim_(sim) {
    std::lock_guard<std::mutex> lock(sim_.stats_mu_);
    Stats& s = sim_.stats_;
    ++s.requests;
    s.max_in_flight = std::max(s.max_in_flight, ++s.in_flight);
  }
  ~InFlight() {
    std::lock_guard<std::mutex> lock(sim_.stats_mu_);
    --sim_.stats_.in_flight;
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  Simulator& sim_;
};

void Simulator::CountHandshake(bool resumed) {
  std::lock_guard<std::mutex> lock(stats_mu_);
  ++stats_.tls_handshakes;
  if (resumed) ++stats_.resumed_handshakes;
}

Json Simulator::DumpStats() {
  std::lock_guard<std::mutex> lock(stats_mu_);
  return Json{{"inFlight", stats_.in_flight},
              {"maxInFlight", stats_.max_in_flight},
              {"requests", stats_.requests},
              {"tlsHandshakes", stats_.tls_handshakes},
              {"resumedHandshakes", stats_.resumed_handshakes}};
}

// Requests still being answered stay counted, so the peak starts from them.
void Simulator::ResetStats() {
  std::lock_guard<std::mutex> lock(stats_mu_);
  stats_ = Stats{.in_flight = stats_.in_flight, .max_in_flight = stats_.in_flight};
}

SimResponse Simulator::Handle(SimRequest& req) {
  try {
    size_t question = req.target.find('?');
    std::string path = req.target.substr(0, question);
    req.query = question == std::string::npos ? "" : req.target.substr(question + 1);

    if (StartsWithSegment(path, kControl)) {
      // The control API is for the local test harness only, never for
      // traffic that came through the proxy as if to the real API.
      req.path = path;
      if (!req.peer_is_loopback || req.via_proxy) {
        return ErrorReply(404, "Got an invalid (or empty) URL: " + path);
      }
      return HandleControl(req);
    }

    InFlight counted(*this);
    int64_t latency_ms = 0;
    {
      std::lock_guard<std::mutex> lock(world_.mu);
      latency_ms = world_.settings.latency_ms;
    }
    // The round trip to a distant API, before anything is decided.
    if (latency_ms > 0) SleepUnlessStopped(latency_ms);

    SimResponse resp;
    if (StartsWithSegment(path, kRoot)) {
      req.path = path.size() == kRoot.size() ? "/" : path.substr(kRoot.size());
      resp = HandleGateway(req);
    } else {
      req.path = path;
      resp = ErrorReply(404, "Got an invalid (or empty) URL: " + path);
    }
    resp = WithQueryId(std::move(resp));
    journal_.Record(req, resp.drop_connection ? 0 : resp.status);
    // After the journal, so that it shows requests in the order they were
    // carried out.
    if (resp.answer_delay_ms > 0) SleepUnlessStopped(resp.answer_delay_ms);
    return resp;
  } catch (const std::exception& e) {
    return WithQueryId(ErrorReply(500, std::string("Internal simulator error: ") + e.what()));
  } catch (...) {
    return WithQueryId(ErrorReply(500, "Internal simulator error"));
  }
}

SimResponse Simulator::HandleGateway(SimRequest& req) {
  GatewaySettings settings;
  {
    std::lock_guard<std::mutex> lock(world_.mu);
    settings = world_.settings.gateway;
  }
  // Signed calls count against their credential, unsigned ones against
  // their application.
  const std::string consumer = req.Header("X-Zelt-Consumer");
  const std::string credential = !consumer.empty() ? "ck:" + consumer : "ak:" + req.Header("X-Zelt-Application");
  if (std::optional<int64_t> wait = gateway_.Throttle(credential, settings)) {
    SimResponse refused = ErrorReply(429, "Too many requests, slow down");
    refused.headers.emplace_back("Retry-After", std::to_string(*wait));
    return refused;
  }
  const Gateway::Transient transient = gateway_.Draw(settings);
  if (transient == Gateway::Transient::kBeforeExecution) return ErrorReply(503, "Service Unavailable");
  SimResponse resp = HandleApi(req);
  // Carried out, but the gateway lost the answer on its way back.
  if (transient == Gateway::Transient::kAfterExecution) return ErrorReply(503, "Service Unavailable");
  return resp;
}

SimResponse Simulator::HandleApi(SimRequest& req) {
  Router::Match match = api_.Find(req);
  if (match.refusal) return *match.refusal;
  {
    std::lock_guard<std::mutex> lock(world_.mu);
    if (auto refusal = CheckAuthentication(req, world_)) return *refusal;
  }

  req.faults = faults_.Fire(req.method, req.path);
  if (const FiredFault* f = req.Fault("delay")) SleepUnlessStopped(f->params["ms"].get<int64_t>());
  if (req.Fault("drop_before")) {
    SimResponse dropped;
    dropped.drop_connection = true;
    return dropped;
  }
  if (const FiredFault* f = req.Fault("status")) {
    return ErrorReply(f->params["status"].get<int>(), f->params["message"].get<std::string>());
  }
  if (req.method == "GET" && faults_.ConsumeHidden(req.path)) {
    return NotFound(req.path);
  }

  SimResponse resp;
  {
    std::lock_guard<std::mutex> lock(world_.mu);
    resp = (*match.handler)(req);
  }
  PostProcess(req, resp);
  LoseAnswer(req, resp);
  return resp;
}

// The request has been carried out; what the client gets of the answer is
// up to the faults: a late answer, none at all, or a part of it.
void Simulator::LoseAnswer(const SimRequest& req, SimResponse& resp) {
  if (const FiredFault* f = req.Fault("delay_after")) {
    resp.answer_delay_ms = f->params["ms"].get<int64_t>();
  }
  if (req.Fault("drop_after")) resp.drop_connection = true;
  if (const FiredFault* f = req.Fault("status_after")) {
    resp = ErrorReply(f->params["status"].get<int>(), f->params["message"].get<std::string>());
  }
  if (const FiredFault* f = req.Fault("cut_after")) {
    // An empty body cannot be cut short: the client then gets nothing.
    if (resp.body.empty()) {
      resp.drop_connection = true;
    } else {
      const size_t wanted = f->params.contains("bytes") ? f->params["bytes"].get<size_t>()
                                                        : resp.body.size() / 2;
      resp.cut_body_at = std::min(wanted, resp.body.size() - 1);
    }
  }
}

void Simulator::PostProcess(const SimRequest& req, SimResponse& resp) {
  if (resp.status < 200 || resp.status > 299) return;
  const FiredFault* hide = req.Fault("hide_new");
  const FiredFault* zero = req.Fault("zero_id");
  if (hide != nullptr || zero != nullptr) {
    Json answer = Json::parse(resp.body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_object()) {
      if (hide != nullptr) {
        if (auto id = CreatedId(answer, hide->params)) {
          faults_.Hide(req.path + "/" + *id, hide->params["reads"].get<int>());
        }
      }
      if (zero != nullptr) {
        std::string field = zero->params["field"].get<std::string>();
        if (answer.contains(field)) answer[field] = 0;
        resp.body = answer.dump();
      }
    }
  }
  if (const FiredFault* f = req.Fault("malformed")) {
    if (f->params.contains("body")) {
      resp.body = f->params["body"].get<std::string>();
    } else {
      // A cut-off document: what a broken connection or proxy leaves behind.
      resp.body = resp.body.size() > 1 ? resp.body.substr(0, resp.body.size() / 2) : "{";
    }
  }
  if (const FiredFault* f = req.Fault("oversized")) {
    size_t bytes = f->params["bytes"].get<size_t>();
    if (resp.body.size() < bytes) resp.body.append(bytes - resp.body.size(), ' ');
  }
}

SimResponse Simulator::HandleControl(SimRequest& req) {
  Router::Match match = control_.Find(req);
  if (match.refusal) return *match.refusal;
  return (*match.handler)(req);
}

}  // namespace zeltsim
