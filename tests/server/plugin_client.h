// A small stand-in for the host: launches a plugin binary with the host's
// environment, reads its handshake, connects (with mutual TLS unless asked
// not to) and offers stubs for the plugin's services.
//
//   auto plugin = PluginProcess::Start({.binary = path, .env = {{"X", "1"}}});
//   tfplugin5::GetProviderSchema::Response schema;
//   grpc::ClientContext context;
//   (*plugin)->provider().GetSchema(&context, {}, &schema);
#ifndef ZELT_TESTS_SERVER_PLUGIN_CLIENT_H_
#define ZELT_TESTS_SERVER_PLUGIN_CLIENT_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "base/status.h"
#include "framework/server/certificate.h"
#include "framework/server/proto/plugin.grpc.pb.h"
#include "framework/server/proto/tfplugin5.grpc.pb.h"

namespace zelttest {

struct PluginOptions {
  std::string binary;
  std::map<std::string, std::string> env;  // on top of the handshake's
  bool tls = true;
  std::string protocol_versions = "5,6";
  bool magic_cookie = true;
};

// What a process that ran to its end left behind.
struct ExitResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string stdout_text;
  std::string stderr_text;
};

// Runs the binary with the options' environment and waits for its end.
ExitResult RunToExit(const PluginOptions& options);

class PluginProcess {
 public:
  static base::Result<std::unique_ptr<PluginProcess>> Start(const PluginOptions& options);
  ~PluginProcess();  // kills the process if it is still running

  // The handshake line without its line feed, and its parts.
  const std::string& handshake() const { return handshake_; }
  const std::string& socket_path() const { return socket_path_; }
  const std::string& server_cert_der() const { return server_cert_der_; }
  // Our identity as the host, when TLS is on.
  const framework::Certificate& client_cert() const { return client_cert_; }

  std::shared_ptr<grpc::Channel> channel() const { return channel_; }
  tfplugin5::Provider::Stub& provider() { return *provider_; }
  plugin::GRPCController::Stub& controller() { return *controller_; }

  pid_t pid() const { return pid_; }
  // Waits up to `timeout_ms` for the process to end; its exit status, or -1.
  // Once it has ended, Stderr() and Stdout() hold all it wrote.
  int WaitForExit(int timeout_ms);
  // Everything the plugin wrote to standard error so far.
  std::string Stderr() const;
  // Everything it wrote to standard output so far, the handshake included.
  std::string Stdout() const;

 private:
  PluginProcess() = default;
  // Appends what `fd` delivers to `*out` (guarded by mu_) until it closes.
  void Collect(int fd, std::string* out);

  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
  std::string handshake_, socket_path_, server_cert_der_;
  framework::Certificate client_cert_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<tfplugin5::Provider::Stub> provider_;
  std::unique_ptr<plugin::GRPCController::Stub> controller_;
  std::thread stderr_reader_, stdout_reader_;
  mutable std::mutex mu_;
  std::string stderr_;  // guarded by mu_
  std::string stdout_;  // guarded by mu_
};

// A channel to a running plugin with the given credentials, for tests that
// try to connect as someone else.
std::shared_ptr<grpc::Channel> ConnectTls(const std::string& socket_path, const std::string& server_cert_der,
                                          const framework::Certificate& client);

// DER to PEM, and the handshake's unpadded base64 back to bytes.
std::string CertificatePem(const std::string& der);
std::string DecodeBase64NoPadding(const std::string& text);

}  // namespace zelttest

#endif  // ZELT_TESTS_SERVER_PLUGIN_CLIENT_H_
