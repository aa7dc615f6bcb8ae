// The plugin system's own services that the host expects next to the
// provider: the health check, the controller (graceful shutdown),
// standard-stream forwarding and the connection broker. We forward no streams (our log goes to
// standard error, which the host reads) and broker no connections, but
// keep both streams open while we serve, as the host expects.
#ifndef ZELT_FRAMEWORK_SERVER_PLUGIN_SERVICES_H_
#define ZELT_FRAMEWORK_SERVER_PLUGIN_SERVICES_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include <grpcpp/grpcpp.h>

#include "framework/server/proto/health.grpc.pb.h"
#include "framework/server/proto/plugin.grpc.pb.h"

namespace framework {

// Raised once when the process should stop serving. Streams registered with
// it are cancelled then, so a graceful server shutdown need not wait for
// them.
class ShutdownSignal {
 public:
  void Trigger(const std::string& reason);
  bool triggered() const;
  void Wait() const;
  // True when triggered within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout) const;

  // Streams that end at shutdown. Forget before the call returns.
  void CancelOnShutdown(grpc::ServerContextBase* context);
  void Forget(grpc::ServerContextBase* context);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool triggered_ = false;                    // guarded by mu_
  std::set<grpc::ServerContextBase*> streams_;  // guarded by mu_
};

// "plugin" (the name the host asks for) and "" (the whole server) serve
// until shutdown starts. Ours rather than gRPC's built-in one, which starts
// a pool of threads of its own for a check the host makes once.
class HealthService final : public grpc::health::v1::Health::Service {
 public:
  explicit HealthService(const ShutdownSignal* shutdown) : shutdown_(shutdown) {}
  grpc::Status Check(grpc::ServerContext* context, const grpc::health::v1::HealthCheckRequest* request,
                     grpc::health::v1::HealthCheckResponse* response) override;

 private:
  const ShutdownSignal* shutdown_;
};

class ControllerService final : public plugin::GRPCController::Service {
 public:
  explicit ControllerService(ShutdownSignal* shutdown) : shutdown_(shutdown) {}
  grpc::Status Shutdown(grpc::ServerContext* context, const plugin::Empty* request, plugin::Empty* response) override;

 private:
  ShutdownSignal* shutdown_;
};

class StdioService final : public plugin::GRPCStdio::Service {
 public:
  explicit StdioService(ShutdownSignal* shutdown) : shutdown_(shutdown) {}
  grpc::Status StreamStdio(grpc::ServerContext* context, const plugin::Empty* request,
                           grpc::ServerWriter<plugin::StdioData>* writer) override;

 private:
  ShutdownSignal* shutdown_;
};

// Whether the process ends when the host that uses it goes away (a host
// started it) or serves the next host (debug mode).
enum class HostLifetime { kEndsWithHost, kOutlivesHosts };

// The host holds the broker stream for as long as it uses us; its end means
// the host has gone, and unless we outlive hosts, so do we.
class BrokerService final : public plugin::GRPCBroker::Service {
 public:
  BrokerService(ShutdownSignal* shutdown, HostLifetime lifetime) : shutdown_(shutdown), lifetime_(lifetime) {}
  grpc::Status StartStream(grpc::ServerContext* context,
                           grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) override;

 private:
  ShutdownSignal* shutdown_;
  HostLifetime lifetime_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_PLUGIN_SERVICES_H_
