// zelt-sim: a local Zelt API for tests and the demo. See README.md.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "zelt-sim/fixtures.h"
#include "zelt-sim/server.h"
#include "zelt-sim/simulator.h"
#include "zelt-sim/tls.h"

namespace {

constexpr const char kUsage[] =
    "usage: zelt-sim [--port N] [--fixtures FILE] [--ready-file FILE] [--ca-out FILE]\n"
    "                [--journal FILE] [--latency-ms MS] [--rate-limit RPS]\n"
    "                [--transient-503 SHARE] [--transient-seed N]\n"
    "  --port N          listen on 127.0.0.1:N (default 0: a free port)\n"
    "  --fixtures FILE   starting state (JSON; see tools/zelt-sim/README.md)\n"
    "  --ready-file FILE written atomically once serving: {\"port\",\"url\",\"ca\",\"pid\"}\n"
    "  --ca-out FILE     where the generated CA certificate goes (PEM)\n"
    "  --journal FILE    append every API request as a JSON line\n"
    "  --latency-ms MS   hold every API answer this long (settings.latencyMs)\n"
    "  --rate-limit RPS  answer 429 beyond RPS requests a second per credential\n"
    "                    (settings.rateLimitPerSecond)\n"
    "  --transient-503 SHARE  answer this share (0..1) of API requests 503, half of\n"
    "                    them after carrying them out (settings.transientFailureRate)\n"
    "  --transient-seed N  seed of those draws (settings.transientSeed)\n";

struct Options {
  uint16_t port = 0;
  // An empty string means the option was not given; main then skips that step or, for ca_out,
  // picks a path in the temporary directory.
  std::string fixtures;
  std::string ready_file;
  std::string ca_out;
  std::string journal;
  // Start-up settings given as flags (latencyMs, rateLimitPerSecond, ...).
  zeltsim::Json settings = zeltsim::Json::object();
};

bool ParseShare(const std::string& text, double max, double* out) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // An end pointer still at the start means no number was found, and one short of the terminator
  // means trailing text, as in "0.5x". Writing !(value >= 0) instead of value < 0 also refuses
  // "nan", for which every such comparison is false.
  if (end == text.c_str() || *end != '\0' || errno != 0 || !(value >= 0) || value > max) return false;
  *out = value;
  return true;
}

bool ParseCount(const std::string& text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The same checks as in ParseShare, for whole decimal numbers: "80" passes, while "", "80x",
  // "1.5" and "-1" are refused. `out` is written only on success.
  if (end == text.c_str() || *end != '\0' || errno != 0 || value < 0 || value > max) return false;
  *out = value;
  return true;
}

// Takes the arguments as pairs of option and value; only the help flags stand alone, and they end
// the process here with status 0. On false, *error holds the text that main prints before the
// usage. A repeated option overwrites its earlier value.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + arg;
      return false;
    }
    // The next argument is taken as the value whatever it looks like, and the extra increment
    // keeps the loop from reading it as an option.
    std::string value = argv[++i];
    long number = 0;
    if (arg == "--port") {
      if (!ParseCount(value, 65535, &number)) {
        *error = "--port wants a number in 0..65535";
        return false;
      }
      // ParseCount has limited the number to 65535, so the cast loses nothing.
      out->port = static_cast<uint16_t>(number);
    } else if (arg == "--latency-ms") {
      if (!ParseCount(value, 3600 * 1000, &number)) {
        *error = "--latency-ms wants a number of milliseconds in 0..3600000";
        return false;
      }
      out->settings["latencyMs"] = number;
    } else if (arg == "--rate-limit" || arg == "--transient-503") {
      // Both options take a fraction and differ only in upper limit, message and settings key, so
      // "--rate-limit 2.5" is accepted while "--transient-503 2.5" is refused.
      const bool rate = arg == "--rate-limit";
      double share = 0;
      if (!ParseShare(value, rate ? 1e6 : 1.0, &share)) {
        *error = rate ? "--rate-limit wants requests per second in 0..1000000"
                      : "--transient-503 wants a share in 0..1";
        return false;
      }
      out->settings[rate ? "rateLimitPerSecond" : "transientFailureRate"] = share;
    } else if (arg == "--transient-seed") {
      if (!ParseCount(value, 2147483647L, &number)) {
        *error = "--transient-seed wants a number in 0..2147483647";
        return false;
      }
      out->settings["transientSeed"] = number;
    } else if (arg == "--fixtures") {
      out->fixtures = value;
    } else if (arg == "--ready-file") {
      out->ready_file = value;
    } else if (arg == "--ca-out") {
      out->ca_out = value;
    } else if (arg == "--journal") {
      out->journal = value;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target because rename replaces a file in one step only
  // within one filesystem. The process id keeps two simulators from sharing a temporary name.
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename, and the flush check keeps a failed
    // write from replacing the target.
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Returns the exit status for start-up failures, 1, so main can report and leave in one statement;
// bad arguments exit with 2 instead.
int Fail(const std::string& message) {
  std::cerr << "zelt-sim: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::cerr << "zelt-sim: " << error << "\n" << kUsage;
    return 2;
  }

  zeltsim::Simulator sim;
  zeltsim::Json fixtures = zeltsim::Json::object();
  if (!options.fixtures.empty()) {
    auto loaded = zeltsim::ReadJsonFile(options.fixtures);
    if (!loaded.ok()) return Fail(loaded.status().message());
    fixtures = std::move(*loaded);
  }
  // Part of the start-up state, so a reset keeps it.
  if (!options.settings.empty() && fixtures.is_object() &&
      (!fixtures.contains("settings") || fixtures["settings"].is_object())) {
    // Flags win over the fixtures file: with latencyMs 10 in the file and "--latency-ms 50", Load
    // sees 50. Indexing creates "settings" when it is absent. Fixtures of another shape skip this
    // step and reach Load as they were read.
    for (const auto& [key, value] : options.settings.items()) fixtures["settings"][key] = value;
  }
  if (base::Status s = sim.Load(fixtures); !s.ok()) return Fail(s.message());
  if (!options.journal.empty()) {
    if (base::Status s = sim.OpenJournal(options.journal); !s.ok()) return Fail(s.message());
  }

  auto ca = zeltsim::CertificateAuthority::Create();
  if (!ca.ok()) return Fail(ca.status().message());
  if (options.ca_out.empty()) {
    // The process id in the default name gives simulators running side by side separate
    // certificate files.
    options.ca_out = (std::filesystem::temp_directory_path() /
                      ("zelt-sim-" + std::to_string(::getpid()) + "-ca.pem"))
                         .string();
  }
  std::error_code fs_error;
  // The path is made absolute because it is published in the ready file and on stdout, whose
  // readers may run in another directory.
  std::string ca_path = std::filesystem::absolute(options.ca_out, fs_error).string();
  if (base::Status s = (*ca)->WritePem(ca_path); !s.ok()) return Fail(s.message());

  zeltsim::Server server(sim, *ca);
  if (base::Status s = server.Listen(options.port); !s.ok()) return Fail(s.message());

  // The port is read back from the server after Listen, since options.port may be 0, which asks
  // for a free one.
  std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  if (!options.ready_file.empty()) {
    zeltsim::Json ready = {
        {"port", server.port()}, {"url", url}, {"ca", ca_path}, {"pid", ::getpid()}};
    // This comes after Listen has succeeded, so a process waiting for the file does not learn of a
    // port that could not be opened, and the rename means it never reads half the JSON.
    if (!WriteAtomically(options.ready_file, ready.dump() + "\n")) {
      return Fail("cannot write " + options.ready_file);
    }
  }
  // std::endl flushes, so a parent reading through a pipe gets this line before Run takes over the
  // thread.
  std::cout << "zelt-sim: serving " << url << " (HTTP, HTTPS and HTTPS proxy); CA " << ca_path
            << std::endl;

  server.Run();
  std::cout << "zelt-sim: stopped" << std::endl;
  return 0;
}
