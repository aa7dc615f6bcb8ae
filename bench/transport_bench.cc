// The API client's cost per call through its real transport, the way the
// provider reaches the API (the simulator as HTTPS proxy, TLS verified,
// one new connection per request), next to the bare cost of that TLS: a
// minimal OpenSSL client that makes the same resumed handshake and request.
// CPU time is the whole process's (all threads), so it also counts any
// threads a call starts; the simulator runs in a process of its own.
//
// The trust store is the system bundle plus the simulator's CA, as users
// run (SSL_CERT_FILE), or the CA alone ("one_certificate").
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "apiclient/curl_transport.h"
#include "apiclient/zelt.h"
#include "sim_harness.h"

// Counts the threads the process starts: libcurl and our code reach
// pthread_create through the dynamic linker, which finds this one first.
std::atomic<long> g_threads_started{0};
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  g_threads_started.fetch_add(1, std::memory_order_relaxed);
  return real(thread, attr, start, arg);
}

namespace {

using zeltsim::testing::SimProcess;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kApiHost = "eu.api.zelt.com";

struct Setup {
  std::unique_ptr<SimProcess> sim;
  std::string one_certificate;  // the simulator's CA
  std::string system_bundle;    // the system bundle with the simulator's CA
};

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup();
    s->sim = SimProcess::Start(zeltsim::testing::BaseFixtures());
    if (!s->sim) std::abort();
    s->one_certificate = s->sim->ca_path();
    s->system_bundle = s->sim->ca_path() + ".system-bundle.pem";
    std::ofstream out(s->system_bundle);
    out << std::ifstream(kSystemBundle).rdbuf() << std::ifstream(s->one_certificate).rdbuf();
    return s;
  }();
  return *setup;
}

// A transport as the provider makes it, reading the environment once.
std::shared_ptr<base::HttpTransport> TransportTrusting(const std::string& ca_file) {
  setenv("HTTPS_PROXY", TheSetup().sim->url().c_str(), 1);
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  auto transport = apiclient::NewCurlTransport();
  unsetenv("HTTPS_PROXY");
  unsetenv("SSL_CERT_FILE");
  return transport;
}

std::shared_ptr<apiclient::Client> ClientWith(std::shared_ptr<base::HttpTransport> transport) {
  const auto creds = zeltsim::testing::BaseCredentials();
  auto client = apiclient::NewClient("zelt-eu", creds.application_key, creds.application_secret, creds.consumer_key);
  if (!client.ok()) std::abort();
  (*client)->Client.Transport = std::move(transport);
  if (!(*client)->TimeDelta().ok()) std::abort();  // the one-off time fetch stays out of the loop
  return *client;
}

void ReportPerCall(benchmark::State& state, long threads_before) {
  state.counters["threads/call"] = benchmark::Counter(
      double(g_threads_started.load() - threads_before), benchmark::Counter::kAvgIterations);
}

// A signed GET, decoded: what every callback's call costs the provider.
void BM_SignedCall(benchmark::State& state, bool system_bundle, bool transport_per_call) {
  Setup& setup = TheSetup();
  const std::string& ca = system_bundle ? setup.system_bundle : setup.one_certificate;
  auto client = ClientWith(TransportTrusting(ca));
  nlohmann::json out;
  if (!client->Get("/auth/currentCredential", &out).ok()) std::abort();  // sessions and store warm
  const long threads_before = g_threads_started.load();
  for (auto _ : state) {
    // What every call cost before the transport kept its state: a fresh
    // store and a full handshake.
    if (transport_per_call) client->Client.Transport = TransportTrusting(ca);
    base::Status status = client->Get("/auth/currentCredential", &out);
    if (!status.ok()) state.SkipWithError(status.message().c_str());
  }
  ReportPerCall(state, threads_before);
}
BENCHMARK_CAPTURE(BM_SignedCall, system_bundle, true, false)->MeasureProcessCPUTime()->UseRealTime();

// CPU seconds the simulator process has used so far.
double SimCpuSeconds() {
  std::ifstream in("/proc/" + std::to_string(TheSetup().sim->pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
  return (std::stod(rest.at(11)) + std::stod(rest.at(12))) / double(sysconf(_SC_CLK_TCK));
}

// Ten calls at a time through one transport, as the host's parallelism
// drives the provider: how many of the handshakes resume, and what the
// simulator spends per connection (its thread and its side of TLS).
void BM_ConcurrentCalls(benchmark::State& state) {
  static std::shared_ptr<apiclient::Client> client;
  static double sim_cpu_before = 0;
  // Only the main thread (index 0) may start the simulator: it ends with
  // the thread that started it.
  if (state.thread_index() == 0) {
    Setup& setup = TheSetup();
    client = ClientWith(TransportTrusting(setup.system_bundle));
    nlohmann::json warm;
    if (!client->Get("/auth/currentCredential", &warm).ok()) std::abort();
    setup.sim->Control("DELETE", "/_sim/stats");
    sim_cpu_before = SimCpuSeconds();
  }
  nlohmann::json out;
  for (auto _ : state) {
    base::Status status = client->Get("/auth/currentCredential", &out);
    if (!status.ok()) state.SkipWithError(status.message().c_str());
  }
  if (state.thread_index() == 0) {
    const nlohmann::json stats = TheSetup().sim->Control("GET", "/_sim/stats").json();
    const double handshakes = stats.value("tlsHandshakes", 0.0);
    state.counters["resumed"] = handshakes > 0 ? stats.value("resumedHandshakes", 0.0) / handshakes : 0;
    state.counters["sim_cpu_us/call"] = 1e6 * (SimCpuSeconds() - sim_cpu_before) / std::max(1.0, handshakes);
  }
}
BENCHMARK(BM_ConcurrentCalls)->Threads(10)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_SignedCall, one_certificate, false, false)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_SignedCall, system_bundle_transport_per_call, true, true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The floor: CONNECT, a resumed TLS 1.3 handshake, one request and its
// answer, with a TLS context made once.
class BareTlsClient {
 public:
  BareTlsClient(int port, const std::string& ca_file) : port_(port), ctx_(SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // The answer is read to the end of the connection, which the simulator
    // may close without a close_notify; OpenSSL would count that as a
    // failed connection and not resume its session.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  }
  ~BareTlsClient() {
    SSL_SESSION_free(session_);
    SSL_CTX_free(ctx_);
  }

  bool Call() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string connect_line = std::string("CONNECT ") + kApiHost + ":443 HTTP/1.1\r\nHost: " + kApiHost +
                                     ":443\r\n\r\n";
    ok = ok && send(fd, connect_line.data(), connect_line.size(), 0) == ssize_t(connect_line.size());
    // Nothing follows the proxy's answer before our ClientHello, so it can
    // be read in blocks.
    std::string head;
    char block[512];
    for (ssize_t n; ok && head.find("\r\n\r\n") == std::string::npos && (n = recv(fd, block, sizeof block, 0)) > 0;) {
      head.append(block, size_t(n));
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, kApiHost);
    SSL_set1_host(ssl, kApiHost);
    if (session_ != nullptr) SSL_set_session(ssl, session_);
    ok = ok && SSL_connect(ssl) == 1;
    const std::string request = std::string("GET /1.0/auth/time HTTP/1.1\r\nHost: ") + kApiHost +
                                "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    ok = ok && SSL_write(ssl, request.data(), int(request.size())) == int(request.size());
    char buffer[4096];
    std::string answer;
    for (int n; ok && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    // The ticket that came with this connection resumes the next one. The
    // shutdown keeps it resumable: OpenSSL drops the session of a
    // connection freed without one, as a possibly broken one.
    if (SSL_SESSION* latest = SSL_get1_session(ssl)) {
      SSL_SESSION_free(session_);
      session_ = latest;
    }
    resumed_ += SSL_session_reused(ssl);
    ++calls_;
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
    return ok && answer.rfind("HTTP/1.1 200", 0) == 0;
  }

  // Of the calls so far, the share whose handshake resumed.
  double resumed_share() const { return calls_ > 0 ? double(resumed_) / calls_ : 0; }

 private:
  const int port_;
  SSL_CTX* const ctx_;
  SSL_SESSION* session_ = nullptr;
  long resumed_ = 0;
  long calls_ = 0;
};

void BM_BareTls(benchmark::State& state) {
  BareTlsClient client(TheSetup().sim->port(), TheSetup().system_bundle);
  if (!client.Call()) std::abort();
  for (auto _ : state) {
    if (!client.Call()) state.SkipWithError("bare TLS call failed");
  }
  state.counters["resumed"] = client.resumed_share();
}
BENCHMARK(BM_BareTls)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
