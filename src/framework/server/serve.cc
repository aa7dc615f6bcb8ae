#include "framework/server/serve.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <grpc/support/cpu.h>
#include <grpcpp/grpcpp.h>

#include "framework/log.h"
#include "framework/server/certificate.h"
#include "framework/server/handshake.h"
#include "framework/server/plugin_services.h"
#include "framework/server/provider_service.h"

// gRPC sizes itself by the machine's CPU count: the first server starts a
// pool of that many event-engine threads, and statistics and timers get a
// shard per CPU. A plugin serves one host over one local socket, and its
// calls run on the sync server's own threads, so on a machine of 64 CPUs
// that was 64 idle threads, their memory, and their start before the
// handshake line. Defined here, in the program, these two replace gRPC's
// own: the static link takes them before libgpr's, and the dynamic loader
// binds libgrpc's calls to the program's definitions first. They go
// together, since the current CPU indexes the shards.
constexpr unsigned kGrpcCpus = 2;

extern "C" unsigned gpr_cpu_num_cores(void) { return kGrpcCpus; }

extern "C" unsigned gpr_cpu_current_cpu(void) {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0 : static_cast<unsigned>(cpu) % kGrpcCpus;
}

namespace framework {

namespace {

// Plans and states of large configurations exceed gRPC's 4 MiB default.
constexpr int kMaxMessageBytes = 256 << 20;
// Once shutdown starts, how long calls under way and connections the host
// has not closed yet may linger before they are cut. The host shuts us down
// only when it is done with us, so this stays short.
constexpr auto kShutdownGrace = std::chrono::seconds(1);
// Threads that serve calls. The host runs up to ten operations at once by
// default and holds two streams (stdio, broker) open all along; a thread
// that finishes a call waits for the next one instead of ending, up to this
// many waiting. A burst beyond that still gets threads (gRPC answers calls
// it has no thread for with an error, so there is no hard cap), and waiting
// threads beyond the first end after gRPC's idle time-out of 10 s.
constexpr int kServingThreadsKept = 16;

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "[ERROR] %s\n", message.c_str());
  return 1;
}

enum class Mode { kServeHost, kDebug, kVersion, kHelp };

constexpr char kUsageText[] =
    "usage: %s [-debug | -version]\n"
    "  (no flag)  serve the Terraform or OpenTofu host that started this plugin\n"
    "  -debug     serve without a host starting it, so a debugger can attach;\n"
    "             prints the TF_REATTACH_PROVIDERS value for the host to use\n"
    "  -version   print the version\n";

// Flags as Go programs take them: one dash or two.
base::Result<Mode> ParseCommandLine(int argc, char** argv) {
  Mode mode = Mode::kServeHost;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag.size() > 2 && flag.substr(0, 2) == "--") flag.remove_prefix(1);
    if (flag == "-debug") {
      mode = Mode::kDebug;
    } else if (flag == "-version") {
      mode = Mode::kVersion;
    } else if (flag == "-h" || flag == "-help") {
      return Mode::kHelp;
    } else {
      return base::Status::Error("unknown argument " + std::string(argv[i]));
    }
  }
  return mode;
}

// What a developer needs to point a host at the debug server: one value per
// host, since each host reads the short source address against its own
// registry.
void AnnounceDebugServer(const PluginIdentity& identity, const std::string& socket_path) {
  std::printf(
      "%s %s serves in debug mode (pid %d) on %s\n"
      "To run Terraform against it, set this in the shell that runs terraform:\n\n"
      "\tTF_REATTACH_PROVIDERS='%s'\n\n"
      "For OpenTofu:\n\n"
      "\tTF_REATTACH_PROVIDERS='%s'\n\n"
      "The provider reads its own settings (ZELT_*, proxies, SSL_CERT_FILE, HOME) from this\n"
      "shell's environment and logs here (TF_LOG_PROVIDER=DEBUG). Stop it with Ctrl-C.\n",
      identity.name.c_str(), identity.version.c_str(), static_cast<int>(::getpid()), socket_path.c_str(),
      ReattachValue(std::string(kTerraformRegistry) + "/" + identity.source, socket_path).c_str(),
      ReattachValue(std::string(kOpenTofuRegistry) + "/" + identity.source, socket_path).c_str());
  std::fflush(stdout);
}

// The host stops us through the protocol; an interrupt from the terminal
// reaches the whole process group and is the host's to handle. A
// termination request shuts down cleanly so that the socket is removed.
// In debug mode no host stops us: an interrupt is the developer's way.
void WatchSignals(std::shared_ptr<ShutdownSignal> shutdown, bool interrupt_stops) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  if (interrupt_stops) {
    sigaddset(&set, SIGINT);
  } else {
    ::signal(SIGINT, SIG_IGN);
  }
  // Blocked here, before gRPC starts its threads, so they inherit the mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, shutdown] {
    int received = 0;
    if (sigwait(&set, &received) == 0) shutdown->Trigger("terminated by signal");
  }).detach();
}

// The server's TLS identity under auto-mTLS. Generating it is OpenSSL's
// first use in the process, whose set-up (configuration, algorithm tables,
// random generator) takes longer than all else before the handshake line;
// it runs on its own thread while the provider's schema is built and gRPC
// starts.
class PendingCredentials {
 public:
  explicit PendingCredentials(std::string client_cert_pem) : client_cert_pem_(std::move(client_cert_pem)) {
    if (!client_cert_pem_.empty()) certificate_ = std::async(std::launch::async, GenerateCertificate);
  }

  base::Result<std::shared_ptr<grpc::ServerCredentials>> Get(std::string* cert_base64) {
    if (client_cert_pem_.empty()) return grpc::InsecureServerCredentials();
    base::Result<Certificate> cert = certificate_.get();
    if (!cert.ok()) return cert.status();
    grpc::SslServerCredentialsOptions options(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    options.pem_root_certs = client_cert_pem_;
    options.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
    *cert_base64 = Base64NoPadding(cert->cert_der);
    return grpc::SslServerCredentials(options);
  }

 private:
  const std::string client_cert_pem_;
  std::future<base::Result<Certificate>> certificate_;
};

}  // namespace

int Serve(std::function<ProviderDefinition()> provider, const PluginIdentity& identity, int argc, char** argv) {
  const base::Result<Mode> mode = ParseCommandLine(argc, argv);
  if (!mode.ok() || *mode == Mode::kHelp) {
    if (!mode.ok()) std::fprintf(stderr, "%s: %s\n", identity.name.c_str(), mode.status().message().c_str());
    std::fprintf(mode.ok() ? stdout : stderr, kUsageText, identity.name.c_str());
    return mode.ok() ? 0 : 2;
  }
  if (*mode == Mode::kVersion) {
    std::printf("%s %s\n", identity.name.c_str(), identity.version.c_str());
    return 0;
  }
  const bool debug = *mode == Mode::kDebug;

  base::Result<int> version = kProtocolVersion;
  if (!debug) {
    if (Getenv(kMagicCookieKey) != kMagicCookieValue) {
      std::fputs(kNotAPluginMessage, stderr);
      return 1;
    }
    version = NegotiateProtocolVersion(Getenv("PLUGIN_PROTOCOL_VERSIONS"));
    if (!version.ok()) return Fail(version.status().message());
  }

  auto shutdown = std::make_shared<ShutdownSignal>();
  WatchSignals(shutdown, debug);

  auto directory = SocketDirectory::Create(Getenv("PLUGIN_UNIX_SOCKET_DIR"));
  if (!directory.ok()) return Fail(directory.status().message());
  // In debug mode no host hands us its certificate: we serve plain gRPC on a
  // socket in a directory only this user can enter, as SDK-built providers do.
  PendingCredentials pending_credentials(debug ? "" : Getenv("PLUGIN_CLIENT_CERT"));
  // Holds gRPC started while the certificate is made.
  grpc::GrpcLibraryCodegen grpc_library;

  ProviderService provider_service(provider());
  ControllerService controller(shutdown.get());
  StdioService stdio(shutdown.get());
  BrokerService broker(shutdown.get(), debug ? HostLifetime::kOutlivesHosts : HostLifetime::kEndsWithHost);

  HealthService health(shutdown.get());

  grpc::ServerBuilder builder;
  std::string cert_base64;
  auto credentials = pending_credentials.Get(&cert_base64);
  if (!credentials.ok()) return Fail(credentials.status().message());
  builder.AddListeningPort("unix:" + (*directory)->socket_path(), *credentials);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, kServingThreadsKept);
  builder.RegisterService(&health);
  builder.RegisterService(&provider_service);
  builder.RegisterService(&controller);
  builder.RegisterService(&stdio);
  builder.RegisterService(&broker);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) return Fail("could not serve on " + (*directory)->socket_path());

  if (debug) {
    AnnounceDebugServer(identity, (*directory)->socket_path());
  } else {
    const std::string handshake = HandshakeLine(*version, (*directory)->socket_path(), cert_base64);
    std::fputs(handshake.c_str(), stdout);
    std::fflush(stdout);
  }

  shutdown->Wait();
  server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server->Wait();
  return 0;
}

}  // namespace framework
