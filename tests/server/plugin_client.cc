/*
 * Runs a plugin binary as a child process, reads its handshake line and opens a gRPC channel to
 * the Unix socket named there, with certificates on both sides when TLS is asked for. Start works
 * in a fixed order: certificate, process, stderr reader, handshake, stdout reader, channel, stubs.
 * The two reader threads append to strings guarded by mu_, which Stderr and Stdout copy out.
 * WaitForExit or the destructor reaps the child and joins the threads. RunToExit is the plain
 * path, without handshake or channel, for a plugin expected to end by itself.
 */
#include "plugin_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "framework/server/handshake.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace zelttest {

namespace {

// In each pair [0] is the read end, which the parent keeps, and [1] the write end, which the child
// gets.
struct Pipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

// Starts from the caller's own environment. The map holds one value per name, so later assignments
// replace earlier ones, and `options.env`, applied last, overrides everything else.
std::vector<std::string> Environment(const PluginOptions& options, const std::string& client_cert_pem) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so a value may contain more of them.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Inherited values are removed first, so a run without cookie or certificate really has none.
  env.erase(framework::kMagicCookieKey);
  env.erase("PLUGIN_CLIENT_CERT");
  if (options.magic_cookie) env[framework::kMagicCookieKey] = framework::kMagicCookieValue;
  env["PLUGIN_PROTOCOL_VERSIONS"] = options.protocol_versions;
  if (!client_cert_pem.empty()) env["PLUGIN_CLIENT_CERT"] = client_cert_pem;
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

pid_t Spawn(const std::string& binary, const std::vector<std::string>& env, Pipes& pipes) {
  if (pipe(pipes.out) != 0 || pipe(pipes.err) != 0) return -1;
  // These pointers borrow from `env` and are built before the fork: in a child forked from a
  // threaded process, allocating memory may deadlock.
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes.out[1], STDOUT_FILENO);
    dup2(pipes.err[1], STDERR_FILENO);
    close(pipes.out[0]);
    close(pipes.err[0]);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    execve(binary.c_str(), argv, envp.data());
    // Reached only if execve failed. _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // The parent must give up its write ends, or its reads would never see end of file after the
  // child exits.
  close(pipes.out[1]);
  close(pipes.err[1]);
  return pid;
}

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// -1 stands for a process that did not exit by itself, such as one killed by a signal.
int StatusOf(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// The first line of `fd`, waiting at most `timeout_ms` in all.
base::Result<std::string> ReadLine(int fd, int timeout_ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Recomputed from one fixed deadline on each pass, so a plugin sending a byte now and then
    // cannot stretch the limit.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return base::Status::Error("no handshake within the time limit; got: " + line);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char c;
    // Reads one byte at a time so that nothing after the newline is consumed; the rest is left for
    // the stdout reader.
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return base::Status::Error("plugin closed its output before the handshake; got: " + line);
    if (c == '\n') return line;
    line += c;
  }
}

// Keeps empty parts: "a||b" gives three, and a trailing separator gives an empty last one. A
// handshake with an empty certificate field therefore still has six parts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::string CertificatePem(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i_X509 moves the pointer it is given, hence the separate `p`. Bytes that do not parse give
  // an empty result.
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return "";
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer, so it is copied before the BIO is freed.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  X509_free(cert);
  return pem;
}

std::string DecodeBase64NoPadding(const std::string& text) {
  std::string padded = text;
  while (padded.size() % 4) padded += '=';
  std::string out(padded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as decoded bytes, so one byte is cut for each '=' added. Six
  // characters are padded to eight and decode to 6 bytes, of which 4 are kept.
  out.resize(static_cast<size_t>(n) - (padded.size() - text.size()));
  return out;
}

std::shared_ptr<grpc::Channel> ConnectTls(const std::string& socket_path, const std::string& server_cert_der,
                                          const framework::Certificate& client) {
  grpc::SslCredentialsOptions ssl;
  // The certificate from the handshake is the only root, so the channel accepts no server that
  // does not chain to it.
  ssl.pem_root_certs = CertificatePem(server_cert_der);
  ssl.pem_private_key = client.key_pem;
  ssl.pem_cert_chain = client.cert_pem;
  grpc::ChannelArguments args;
  // A socket path has no host name to check, so the certificate is checked against this one.
  args.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel("unix:" + socket_path, grpc::SslCredentials(ssl), args);
}

ExitResult RunToExit(const PluginOptions& options) {
  Pipes pipes;
  ExitResult result;
  pid_t pid = Spawn(options.binary, Environment(options, ""), pipes);
  if (pid < 0) return result;
  // Both pipes must be drained at the same time. Read one after the other, the child could block
  // on the full one while the parent waits for the other to end.
  std::thread err_reader([&] { result.stderr_text = ReadAll(pipes.err[0]); });
  result.stdout_text = ReadAll(pipes.out[0]);
  err_reader.join();
  close(pipes.out[0]);
  close(pipes.err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = StatusOf(status);
  return result;
}

base::Result<std::unique_ptr<PluginProcess>> PluginProcess::Start(const PluginOptions& options) {
  std::unique_ptr<PluginProcess> plugin(new PluginProcess());
  if (options.tls) {
    auto cert = framework::GenerateCertificate();
    if (!cert.ok()) return cert.status();
    plugin->client_cert_ = *cert;
  }
  Pipes pipes;
  plugin->pid_ = Spawn(options.binary, Environment(options, plugin->client_cert_.cert_pem), pipes);
  if (plugin->pid_ < 0) return base::Status::Error("cannot start " + options.binary);
  // The reader threads hold this raw pointer. It stays valid when the unique_ptr is moved, and the
  // destructor joins the threads before the members go.
  PluginProcess* self = plugin.get();
  // Started before the handshake is awaited, so a chatty plugin cannot block on a full stderr
  // pipe.
  plugin->stderr_reader_ = std::thread([self, fd = pipes.err[0]] { self->Collect(fd, &self->stderr_); });

  auto line = ReadLine(pipes.out[0], 20000);
  if (!line.ok()) {
    // No stdout reader exists yet to close this end. The child itself is killed and reaped by the
    // destructor as `plugin` goes out of scope.
    close(pipes.out[0]);
    return base::Status::Error(line.status().message() + "\nstderr: " + plugin->Stderr());
  }
  plugin->handshake_ = *line;
  // Needs no lock, because the thread that shares this string starts only afterwards.
  plugin->stdout_ = *line + "\n";
  // Nothing but the handshake belongs there; keep what else comes for tests.
  plugin->stdout_reader_ = std::thread([self, fd = pipes.out[0]] { self->Collect(fd, &self->stdout_); });
  auto parts = Split(*line, '|');
  // Six fields split by '|': the first, third and fifth are fixed, the fourth is the socket path
  // and the sixth the server certificate. The second is not checked.
  if (parts.size() != 6 || parts[0] != "1" || parts[2] != "unix" || parts[4] != "grpc") {
    return base::Status::Error("malformed handshake: " + *line);
  }
  plugin->socket_path_ = parts[3];
  plugin->server_cert_der_ = DecodeBase64NoPadding(parts[5]);
  if (options.tls) {
    plugin->channel_ = ConnectTls(plugin->socket_path_, plugin->server_cert_der_, plugin->client_cert_);
  } else {
    plugin->channel_ = grpc::CreateChannel("unix:" + plugin->socket_path_, grpc::InsecureChannelCredentials());
  }
  plugin->provider_ = tfplugin5::Provider::NewStub(plugin->channel_);
  plugin->controller_ = plugin::GRPCController::NewStub(plugin->channel_);
  return plugin;
}

// Polls every 20 ms. Returns -1 when time runs out and leaves the child running, so it can be
// called again. Once the child is reaped, further calls return the stored status.
int PluginProcess::WaitForExit(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!exited_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Also keeps the destructor from signalling a pid that the system may have given to another
      // process.
      exited_ = true;
      exit_status_ = StatusOf(status);
      // Its pipes are closed now: collect the rest of what it wrote.
      if (stderr_reader_.joinable()) stderr_reader_.join();
      if (stdout_reader_.joinable()) stdout_reader_.join();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_status_;
}

std::string PluginProcess::Stderr() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stderr_;
}

std::string PluginProcess::Stdout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stdout_;
}

// Owns `fd` and closes it at the end. The lock is held only for the append, never during a
// blocking read.
void PluginProcess::Collect(int fd, std::string* out) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    out->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
}

PluginProcess::~PluginProcess() {
  if (pid_ > 0 && !exited_) {
    // The kill has to come before the joins: the readers end only when the child's side of the
    // pipes is closed.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (stderr_reader_.joinable()) stderr_reader_.join();
  if (stdout_reader_.joinable()) stdout_reader_.join();
}

}  // namespace zelttest
