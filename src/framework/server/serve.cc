#include "framework/server/serve.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "framework/log.h"
#include "framework/server/certificate.h"
#include "framework/server/handshake.h"
#include "framework/server/plugin_services.h"
#include "framework/server/provider_service.h"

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

// The host stops us through the protocol; an interrupt from the terminal
// reaches the whole process group and is the host's to handle. A
// termination request shuts down cleanly so that the socket is removed.
void WatchSignals(std::shared_ptr<ShutdownSignal> shutdown) {
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // Blocked here, before gRPC starts its threads, so they inherit the mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, shutdown] {
    int received = 0;
    if (sigwait(&set, &received) == 0) shutdown->Trigger("terminated by signal");
  }).detach();
}

base::Result<std::shared_ptr<grpc::ServerCredentials>> Credentials(const std::string& client_cert_pem,
                                                                   std::string* cert_base64) {
  if (client_cert_pem.empty()) return grpc::InsecureServerCredentials();
  auto cert = GenerateCertificate();
  if (!cert.ok()) return cert.status();
  grpc::SslServerCredentialsOptions options(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  options.pem_root_certs = client_cert_pem;
  options.pem_key_cert_pairs.push_back({cert->key_pem, cert->cert_pem});
  *cert_base64 = Base64NoPadding(cert->cert_der);
  return grpc::SslServerCredentials(options);
}

}  // namespace

int Serve(std::function<ProviderDefinition()> provider) {
  if (Getenv(kMagicCookieKey) != kMagicCookieValue) {
    std::fputs(kNotAPluginMessage, stderr);
    return 1;
  }
  auto version = NegotiateProtocolVersion(Getenv("PLUGIN_PROTOCOL_VERSIONS"));
  if (!version.ok()) return Fail(version.status().message());

  auto shutdown = std::make_shared<ShutdownSignal>();
  WatchSignals(shutdown);

  auto directory = SocketDirectory::Create(Getenv("PLUGIN_UNIX_SOCKET_DIR"));
  if (!directory.ok()) return Fail(directory.status().message());
  std::string cert_base64;
  auto credentials = Credentials(Getenv("PLUGIN_CLIENT_CERT"), &cert_base64);
  if (!credentials.ok()) return Fail(credentials.status().message());

  ProviderService provider_service(provider());
  ControllerService controller(shutdown.get());
  StdioService stdio(shutdown.get());
  BrokerService broker(shutdown.get());

  HealthService health(shutdown.get());

  grpc::ServerBuilder builder;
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

  const std::string handshake = HandshakeLine(*version, (*directory)->socket_path(), cert_base64);
  std::fputs(handshake.c_str(), stdout);
  std::fflush(stdout);

  shutdown->Wait();
  server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server->Wait();
  return 0;
}

}  // namespace framework
