// plugin_driver: drives a provider plugin as the host does and prints what
// it measured as one JSON object per line, for scripts/bench.
//
//   plugin_driver startup BINARY RUNS
//     start-up to the handshake line under auto-mTLS, RUNS times
//   plugin_driver session zelt BINARY SIM_URL
//   plugin_driver session null BINARY
//   plugin_driver session modern BINARY
//     handshake, GetSchema, Configure, 100 reads (then the peak RSS), and
//     plans and applies of new resources; the Zelt provider against the
//     simulator at SIM_URL (its API settings come from the environment),
//     the Go peers (null 2.1.2, and bench/modern-peer on the current plugin
//     framework) without an API.
//
// Both kinds of plugin get the same handshake environment: the magic
// cookie, the protocol versions and, for the start-up, a client
// certificate (auto-mTLS); sessions run without one (see Session).
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/server/certificate.h"
#include "framework/server/handshake.h"
#include "framework/server/msgpack_codec.h"
#include "framework/server/wire_schema.h"
#include "plugin_client.h"
#include "sim_harness.h"
#include "zelt/provider.h"

namespace {

using framework::Value;
using framework::WireType;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kReads = 100;
constexpr int kSchemaCalls = 20;
constexpr int kPlanApplies = 50;

// Clock is steady, so a change of the system time during a run cannot distort a sample. The result
// keeps fractions of a millisecond.
double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Taken by value because sorting reorders it and the caller's samples should stay as they are. An
// odd count gives the middle value; an even one the mean of the two middle values, so 4, 1, 3, 2
// gives (2 + 3) / 2 = 2.5. No samples give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Reports on standard error, so standard output carries nothing but JSON. Because it does not
// return, code after a failed check can rely on what was checked.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "plugin_driver: %s\n", message.c_str());
  std::exit(1);
}

// Passes on the caller's environment except for TMPDIR and whatever begins with PLUGIN_, and then
// adds its own settings. Without the filter a variable could be present twice, and the plugin
// might read the inherited one. rfind with position 0 matches only at the start, so MY_PLUGIN_X=1
// is kept.
std::vector<std::string> HandshakeEnvironment(const std::string& client_cert_pem, const std::string& tmpdir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("PLUGIN_", 0) != 0) env.push_back(entry);
  }
  env.push_back(std::string(framework::kMagicCookieKey) + "=" + framework::kMagicCookieValue);
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=5,6");
  env.push_back("PLUGIN_CLIENT_CERT=" + client_cert_pem);
  env.push_back("TMPDIR=" + tmpdir);  // where both kinds put their socket
  return env;
}

// From the spawn to the end of the handshake line on standard output.
double StartupMillis(const std::string& binary, const std::vector<std::string>& env) {
  // envp holds pointers into the strings of env, which must therefore stay unchanged until the
  // spawn. The null at the end marks the end of the list for the system call.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) Die("pipe");
  // Carried out in the child, in this order: standard output becomes the pipe, standard error goes
  // to /dev/null so that log output stays off the terminal, and the child's copy of the read end
  // is closed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = -1;
  // Started only after the pipe and the file actions are ready, so their preparation is not
  // counted as start-up.
  const Clock::time_point start = Clock::now();
  // posix_spawn returns the error number itself and not -1, hence the comparison with 0.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) Die("cannot start " + binary);
  // The parent has to give up its write end. While it held one, a plugin that exits without a
  // handshake would not produce an end of file, and the loop below would wait for ever.
  close(out[1]);
  // Read byte by byte, so the clock stops at the newline and does not wait for more output. An end
  // of file or a read error ends the loop too, and the check below then sees whatever part of the
  // line arrived.
  char c = 0;
  std::string line;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  const double elapsed = MillisSince(start);
  posix_spawn_file_actions_destroy(&actions);
  // The environment offers protocols 5 and 6, but only a line that starts with core protocol 1 and
  // plugin protocol 5 is accepted; the rest of this driver speaks tfplugin5.
  if (line.rfind("1|5|", 0) != 0) Die("no handshake from " + binary + ": " + line);
  // Waiting for the exit reaps the child and keeps it from overlapping with the next sample. The
  // read end is closed only afterwards, so a plugin that still writes while stopping does not run
  // into a broken pipe.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  return elapsed;
}

void Startup(const std::string& binary, int runs) {
  auto cert = framework::GenerateCertificate();
  if (!cert.ok()) Die(cert.status().message());
  // The process id in the name keeps drivers that run at the same time out of each other's
  // directory.
  const std::string tmpdir = std::filesystem::temp_directory_path() / ("plugin-driver-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmpdir);
  const std::vector<std::string> env = HandshakeEnvironment(cert->cert_pem, tmpdir);
  StartupMillis(binary, env);  // page cache and loader warm
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(StartupMillis(binary, env));
  std::filesystem::remove_all(tmpdir);
  // Median sorts a copy of its own; this sort is for the percentiles, which are picked by index.
  // With 20 runs, p10 is samples[2] and p90 is samples[18].
  std::sort(samples.begin(), samples.end());
  std::printf("%s\n", Json{{"median_ms", Median(samples)},
                           {"p10_ms", samples[samples.size() / 10]},
                           {"p90_ms", samples[samples.size() * 9 / 10]},
                           {"runs", runs}}
                          .dump()
                          .c_str());
}

// --- A session as the host runs it ------------------------------------------

struct ProcessFigures {
  long rss_kib = 0;
  long peak_rss_kib = 0;
  long anon_kib = 0;  // of rss_kib: private memory (heap, stacks, written data)
  long file_kib = 0;  // of rss_kib: mapped pages of the binary and its libraries
  int threads = 0;
  double cpu_ms = 0;  // user + system since start
};

// Takes memory and thread figures from /proc/PID/status, where a line is a key with its colon, a
// number and perhaps a unit, which is ignored. A key that does not occur leaves its figure at 0.
// The CPU time comes from /proc/PID/stat.
ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "VmRSS:") in >> f.rss_kib;
    if (key == "VmHWM:") in >> f.peak_rss_kib;
    if (key == "RssAnon:") in >> f.anon_kib;
    if (key == "RssFile:") in >> f.file_kib;
    if (key == "Threads:") in >> f.threads;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, which may itself contain spaces or a
  // closing parenthesis. Splitting therefore starts two characters after the last ')', at the
  // state.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  // rest[0] is field 3, so field 14 is rest[11]. The times are in clock ticks: at 100 ticks per
  // second, 30 user and 12 system ticks make 420 ms. One tick is then 10 ms, which is why the
  // callers take the difference over many calls and divide.
  std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
  // Fields 14 and 15 (utime, stime), counted from the state, field 3.
  f.cpu_ms = (std::stod(rest.at(11)) + std::stod(rest.at(12))) * 1000.0 / sysconf(_SC_CLK_TCK);
  return f;
}

// Counts the threads a process creates while it lives, through perf's
// task_newtask tracepoint; -1 when perf cannot attach.
class ThreadCreationCounter {
 public:
  // output_ and target must be set before argv is built, since argv only points into them. -p
  // attaches perf to the running process, -x, asks for comma-separated fields, and -o sends them
  // to a file, away from the driver's own output.
  explicit ThreadCreationCounter(pid_t pid) {
    output_ = std::filesystem::temp_directory_path() / ("plugin-driver-perf-" + std::to_string(getpid()));
    const std::string target = std::to_string(pid);
    const char* argv[] = {"perf", "stat", "-x,", "-e", "task:task_newtask", "-p", target.c_str(), "-o",
                          output_.c_str(), nullptr};
    if (posix_spawnp(&perf_, "perf", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) perf_ = -1;
    usleep(300 * 1000);  // attached by then
  }
  // Call it once, since it reaps the perf process.
  int Stop() {
    if (perf_ <= 0) return -1;
    // SIGINT makes perf stat finish and write its counts; waiting for its exit ensures that the
    // file is complete before it is read.
    kill(perf_, SIGINT);
    int status = 0;
    waitpid(perf_, &status, 0);
    std::ifstream in(output_);
    int count = -1;
    for (std::string line; std::getline(in, line);) {
      // With -x, the count is the first field, so atoi reads the number and stops at the comma. If
      // no line names the event, the result stays -1.
      if (line.find("task_newtask") != std::string::npos) count = std::atoi(line.c_str());
    }
    std::filesystem::remove(output_);
    return count;
  }

 private:
  pid_t perf_ = -1;
  std::string output_;
};

// A ClientContext serves a single call, so each call gets a new one, with 60 seconds to finish.
// The assignment destroys the previous context and its pointer; that is fine here because the
// calls are synchronous and the earlier one has ended.
grpc::ClientContext* Fresh(std::unique_ptr<grpc::ClientContext>& context) {
  context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  return context.get();
}

tfplugin5::DynamicValue Wire(const Value& value, const WireType& type) {
  auto bytes = framework::EncodeMsgpack(value, type);
  if (!bytes.ok()) Die(bytes.status().message());
  tfplugin5::DynamicValue wire;
  wire.set_msgpack(*bytes);
  return wire;
}

// A plugin can answer with an OK status and still report a failure in its diagnostics, so both are
// checked; warnings pass. Callers put the RPC in the first argument: the response is bound by
// reference, so it is already filled when this body runs.
template <typename Response>
void MustHaveNoErrors(const grpc::Status& status, const Response& response, const char* what) {
  if (!status.ok()) Die(std::string(what) + ": " + status.error_message());
  for (const auto& d : response.diagnostics()) {
    if (d.severity() == tfplugin5::Diagnostic::ERROR) Die(std::string(what) + ": " + d.summary() + ": " + d.detail());
  }
}

// What differs between the two kinds of plugin.
struct Kind {
  std::string resource_type;
  WireType settings;
  WireType resource;
  Value state;                          // of an existing object, for reads
  // Called with the index of the iteration, so that each new object can differ from the others.
  std::function<Value(int)> config_of;  // of a new object
  std::string sim_url;                  // empty without an API
};

// Every attribute of `type` null except those given.
Value Filled(const WireType& type, std::map<std::string, Value> given) {
  // emplace leaves an existing key alone, so the given values win and only the missing attributes
  // become null.
  for (const auto& [name, _] : type.attributes()) given.emplace(name, Value::Null());
  return Value::Object(std::move(given));
}

// The wire types are derived from the provider's own schemas, so a new attribute shows up here
// without an edit and is sent as null through Filled. The state for reads names the record 1001.
Kind ZeltKind(const std::string& sim_url) {
  framework::ProviderDefinition definition = zelt::Provider();
  Kind kind{"zelt_domain_zone_record", framework::ImpliedType(definition.settings),
            framework::ImpliedType(framework::WithIdAttribute(
                definition.resources.at("zelt_domain_zone_record").schema)),
            Value(), nullptr, sim_url};
  kind.state = Filled(kind.resource, {{"id", Value::String("1001")},
                                      {"zone", Value::String("example.com")},
                                      {"fieldtype", Value::String("A")},
                                      {"subdomain", Value::String("www")},
                                      {"target", Value::String("192.0.2.10")},
                                      {"ttl", Value::Int(3600)}});
  // A separate copy for the lambda to capture by value. A reference to the local kind would dangle
  // once this function has returned.
  const WireType resource = kind.resource;
  // The subdomain carries the index (bench0, bench1 and so on), so no two creates ask for the same
  // record. id and ttl are not given and go out as null.
  kind.config_of = [resource](int i) {
    return Filled(resource, {{"zone", Value::String("example.com")},
                             {"fieldtype", Value::String("A")},
                             {"subdomain", Value::String("bench" + std::to_string(i))},
                             {"target", Value::String("192.0.2.1")}});
  };
  return kind;
}

Kind NullKind() {
  const WireType resource = WireType::Object({{"id", WireType::String()}, {"triggers", WireType::Map(WireType::String())}});
  Kind kind{"null_resource", WireType::Object({}), resource,
            Value::Object({{"id", Value::String("4242")}, {"triggers", Value::Null()}}), nullptr, ""};
  // The index is ignored: both attributes are null, so there is nothing that could differ between
  // the objects.
  kind.config_of = [](int) { return Value::Object({{"id", Value::Null()}, {"triggers", Value::Null()}}); };
  return kind;
}

// bench/modern-peer's record: a zone record's attributes, kept in the state.
Kind ModernKind() {
  const WireType resource = WireType::Object({{"id", WireType::String()},
                                              {"zone", WireType::String()},
                                              {"subdomain", WireType::String()},
                                              {"fieldtype", WireType::String()},
                                              {"target", WireType::String()},
                                              {"ttl", WireType::Number()}});
  Kind kind{"modern_record", WireType::Object({}), resource,
            Value::Object({{"id", Value::String("example.com/www/A")},
                           {"zone", Value::String("example.com")},
                           {"subdomain", Value::String("www")},
                           {"fieldtype", Value::String("A")},
                           {"target", Value::String("192.0.2.10")},
                           {"ttl", Value::Int(3600)}}),
            nullptr, ""};
  // id is null because the object does not exist yet; ttl is left unset, as in the configuration
  // of ZeltKind.
  kind.config_of = [](int i) {
    return Value::Object({{"id", Value::Null()},
                          {"zone", Value::String("example.com")},
                          {"subdomain", Value::String("bench" + std::to_string(i))},
                          {"fieldtype", Value::String("A")},
                          {"target", Value::String("192.0.2.1")},
                          {"ttl", Value::Null()}});
  };
  return kind;
}

// Callers subtract two readings, so the 0 returned without a simulator makes the per-call figure 0
// for the Go peers. A missing "requests" member also reads as 0.
int64_t SimRequests(const std::string& sim_url) {
  if (sim_url.empty()) return 0;
  zeltsim::testing::HttpCall call;
  call.url = sim_url + "/_sim/stats";
  return zeltsim::testing::Perform(call).json().value("requests", int64_t{0});
}

void Session(const Kind& kind, const std::string& binary) {
  // Plain gRPC: the Go peer signs its TLS handshake in a way gRPC's C++
  // client refuses ("wrong curve"), and both kinds should be served alike.
  auto started = zelttest::PluginProcess::Start({.binary = binary, .env = {}, .tls = false});
  if (!started.ok()) Die(started.status().message());
  // A reference into started, which owns the process and so has to live until the end of the
  // session.
  zelttest::PluginProcess& plugin = **started;
  auto& provider = plugin.provider();
  std::unique_ptr<grpc::ClientContext> context;
  Json out;
  // Connected and answering: the host's first call.
  {
    tfplugin5::GetProviderSchema::Response schema;
    MustHaveNoErrors(provider.GetSchema(Fresh(context), {}, &schema), schema, "GetSchema");
  }
  // Taken after one answered GetSchema, so the handshake figures include what serving that first
  // call needed.
  const ProcessFigures at_handshake = FiguresOf(plugin.pid());
  out["handshake_rss_kib"] = at_handshake.rss_kib;
  out["handshake_threads"] = at_handshake.threads;

  // The first call above is not among these samples, so the cost of a first answer does not enter
  // the median.
  std::vector<double> schema_ms;
  size_t schema_bytes = 0;
  for (int i = 0; i < kSchemaCalls; ++i) {
    tfplugin5::GetProviderSchema::Response schema;
    // The timed span runs from creating the context to checking the diagnostics, so it includes
    // the client's share of the call. The other calls below are timed in the same way.
    const Clock::time_point start = Clock::now();
    MustHaveNoErrors(provider.GetSchema(Fresh(context), {}, &schema), schema, "GetSchema");
    schema_ms.push_back(MillisSince(start));
    schema_bytes = schema.ByteSizeLong();
  }
  out["schema_median_ms"] = Median(schema_ms);
  out["schema_bytes"] = schema_bytes;

  tfplugin5::PrepareProviderConfig::Request prepare;
  // All settings are null, except that a kind with a simulator also names its endpoint.
  const Value settings = Filled(kind.settings, kind.sim_url.empty() ? std::map<std::string, Value>{}
                                                                    : std::map<std::string, Value>{
                                                                          {"endpoint", Value::String("zelt-eu")}});
  *prepare.mutable_config() = Wire(settings, kind.settings);
  tfplugin5::PrepareProviderConfig::Response prepared;
  MustHaveNoErrors(provider.PrepareProviderConfig(Fresh(context), prepare, &prepared), prepared, "PrepareProviderConfig");
  // Configure gets the configuration as the plugin prepared it; if the plugin returned none, the
  // one that was sent is used again.
  tfplugin5::Configure::Request configure;
  *configure.mutable_config() = prepared.prepared_config().msgpack().empty() ? prepare.config() : prepared.prepared_config();
  tfplugin5::Configure::Response configured;
  MustHaveNoErrors(provider.Configure(Fresh(context), configure, &configured), configured, "Configure");

  const ProcessFigures before_reads = FiguresOf(plugin.pid());
  const int64_t requests_before_reads = SimRequests(kind.sim_url);
  // Attached after Configure, so threads from start-up and configuration are not counted. The
  // baseline above is CPU time, so the pause while perf attaches adds only what the plugin itself
  // uses in it.
  ThreadCreationCounter reads_threads(plugin.pid());
  // One request serves all the reads: each asks for the same object with the same state, and
  // encoding it stays out of the samples.
  tfplugin5::ReadResource::Request read;
  read.set_type_name(kind.resource_type);
  *read.mutable_current_state() = Wire(kind.state, kind.resource);
  std::vector<double> read_ms;
  for (int i = 0; i < kReads; ++i) {
    tfplugin5::ReadResource::Response response;
    const Clock::time_point start = Clock::now();
    MustHaveNoErrors(provider.ReadResource(Fresh(context), read, &response), response, "ReadResource");
    read_ms.push_back(MillisSince(start));
  }
  // Stopped right after the last read, before anything else is sent to the plugin.
  const int threads_created = reads_threads.Stop();
  const ProcessFigures after_reads = FiguresOf(plugin.pid());
  // The peak covers the life of the process up to here. It is recorded before the applies, so
  // their memory is not in it.
  out["peak_rss_kib"] = after_reads.peak_rss_kib;
  out["anon_kib_after_reads"] = after_reads.anon_kib;
  out["file_kib_after_reads"] = after_reads.file_kib;
  out["threads_after_reads"] = after_reads.threads;
  // null means not measured, which keeps a missing perf apart from a true 0. With 150 threads over
  // 100 reads the figure is 1.5.
  out["threads_created_per_read"] = threads_created < 0 ? Json() : Json(double(threads_created) / kReads);
  out["read_median_ms"] = Median(read_ms);
  out["read_cpu_ms"] = (after_reads.cpu_ms - before_reads.cpu_ms) / kReads;
  out["api_calls_per_read"] = double(SimRequests(kind.sim_url) - requests_before_reads) / kReads;

  std::vector<double> plan_ms, apply_ms;
  // Baselines of their own, so nothing from the reads enters the figures for plans and applies.
  const int64_t requests_before_applies = SimRequests(kind.sim_url);
  const ProcessFigures before_applies = FiguresOf(plugin.pid());
  for (int i = 0; i < kPlanApplies; ++i) {
    // Each pass creates a new object: the prior state is null, and the configuration doubles as
    // the proposed state.
    const Value config = kind.config_of(i);
    tfplugin5::PlanResourceChange::Request plan;
    plan.set_type_name(kind.resource_type);
    *plan.mutable_prior_state() = Wire(Value::Null(), kind.resource);
    *plan.mutable_proposed_new_state() = Wire(config, kind.resource);
    *plan.mutable_config() = Wire(config, kind.resource);
    tfplugin5::PlanResourceChange::Response planned;
    Clock::time_point start = Clock::now();
    MustHaveNoErrors(provider.PlanResourceChange(Fresh(context), plan, &planned), planned, "PlanResourceChange");
    plan_ms.push_back(MillisSince(start));

    // Apply gets back exactly what the plan produced, both the planned state and the private data,
    // which belongs to the plugin and is passed on unread.
    tfplugin5::ApplyResourceChange::Request apply;
    apply.set_type_name(kind.resource_type);
    *apply.mutable_prior_state() = plan.prior_state();
    *apply.mutable_planned_state() = planned.planned_state();
    *apply.mutable_config() = plan.config();
    apply.set_planned_private(planned.planned_private());
    tfplugin5::ApplyResourceChange::Response applied;
    start = Clock::now();
    MustHaveNoErrors(provider.ApplyResourceChange(Fresh(context), apply, &applied), applied, "ApplyResourceChange");
    apply_ms.push_back(MillisSince(start));
  }
  const ProcessFigures after_applies = FiguresOf(plugin.pid());
  out["plan_median_ms"] = Median(plan_ms);
  out["apply_median_ms"] = Median(apply_ms);
  // The baselines were taken before the first plan, so this figure and the next cover a plan and
  // an apply together; only the medians above separate the two.
  out["plan_apply_cpu_ms"] = (after_applies.cpu_ms - before_applies.cpu_ms) / kPlanApplies;
  out["api_calls_per_apply"] = double(SimRequests(kind.sim_url) - requests_before_applies) / kPlanApplies;

  plugin::Empty empty;
  // The outcome of the shutdown call is ignored, since all figures have been collected by now.
  plugin.controller().Shutdown(Fresh(context), empty, &empty).ok();
  plugin.WaitForExit(5000);
  // Printed once, at the very end. A step that fails earlier ends in Die, so a failed session
  // leaves no partial JSON on standard output.
  std::printf("%s\n", out.dump().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Without the program's name, so args[0] is the mode. The counts below must match exactly; one
  // argument too many leads to the usage message just as one too few does.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "startup") {
    Startup(args[1], std::atoi(args[2].c_str()));
  } else if (args.size() == 4 && args[0] == "session" && args[1] == "zelt") {
    Session(ZeltKind(args[3]), args[2]);
  } else if (args.size() == 3 && args[0] == "session" && args[1] == "null") {
    Session(NullKind(), args[2]);
  } else if (args.size() == 3 && args[0] == "session" && args[1] == "modern") {
    Session(ModernKind(), args[2]);
  } else {
    Die("usage: plugin_driver startup BINARY RUNS | session zelt BINARY SIM_URL | session null|modern BINARY");
  }
  return 0;
}
