#include "apiclient/curl_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/error.h"
#include "test_server.h"

namespace apiclient {
namespace {

using testing::ReceivedRequest;
using testing::Reply;
using testing::ScopedEnv;
using testing::TestServer;

base::HttpRequest Get(const std::string& url) {
  base::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  return request;
}

Reply Echo(const ReceivedRequest& r) { return Reply{200, r.target, {{"X-Zelt-QueryID", "q1"}}}; }

// A PEM file with a self-signed CA of its own: a valid trust store that did
// not sign the test server's certificate.
std::string OtherCaFile() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* ca = X509_new();
  X509_set_version(ca, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(ca), 7);
  X509_gmtime_adj(X509_getm_notBefore(ca), -3600);
  X509_gmtime_adj(X509_getm_notAfter(ca), 3600);
  X509_set_pubkey(ca, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(ca), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("other CA"), -1, -1, 0);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  X509_sign(ca, key, EVP_sha256());
  const std::string path = ::testing::TempDir() + "other-ca-" + std::to_string(getpid()) + ".pem";
  FILE* out = std::fopen(path.c_str(), "w");
  PEM_write_X509(out, ca);
  std::fclose(out);
  X509_free(ca);
  EVP_PKEY_free(key);
  return path;
}

// An HTTPS proxy that tunnels every CONNECT to one port on 127.0.0.1,
// whatever host the client asked for, and notes what it was asked.
class ConnectTunnel {
 public:
  explicit ConnectTunnel(int target_port) : target_port_(target_port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ConnectTunnel() {
    shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    close(listen_fd_);
    for (std::thread& pump : pumps_) pump.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  void Accept() {
    for (int client; (client = accept(listen_fd_, nullptr, nullptr)) >= 0;) {
      pumps_.emplace_back([this, client] { Tunnel(client); });
    }
  }

  void Tunnel(int client) {
    std::string head;
    char buffer[4096];
    for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = recv(client, buffer, sizeof buffer, 0)) > 0;) {
      head.append(buffer, size_t(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_.push_back(head.substr(0, head.find("\r\n")));
    }
    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(target_port_));
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        send(client, established.data(), established.size(), MSG_NOSIGNAL) == ssize_t(established.size())) {
      pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      for (bool open = true; open && poll(ends, 2, 10000) > 0;) {
        for (int i = 0; i < 2 && open; ++i) {
          if (ends[i].revents == 0) continue;
          const ssize_t n = recv(ends[i].fd, buffer, sizeof buffer, 0);
          open = n > 0 && send(ends[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL) == n;
        }
      }
    }
    close(upstream);
    close(client);
  }

  const int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;  // joined after the acceptor, which alone adds to them
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST(CurlTransport, HttpsTrustsOnlyTheConfiguredCa) {
  TestServer server(&Echo, TestServer::Mode::kHttps);
  const std::string other_ca_file = OtherCaFile();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const std::string url = "https://" + host + ":" + std::to_string(server.port()) + "/1.0/x";
    {
      ScopedEnv ca("SSL_CERT_FILE", testing::TestCaFile().c_str());
      base::Result<base::HttpResponse> response = NewCurlTransport()->RoundTrip(Get(url));
      ASSERT_TRUE(response.ok()) << response.status().message();
      EXPECT_EQ(response->status_code, 200);
      EXPECT_EQ(response->status_text, "200 OK");
      EXPECT_EQ(response->body, "/1.0/x");
      EXPECT_EQ(base::HeaderValue(response->headers, "x-zelt-queryid"), "q1");
    }
    // Trusting another CA, the peer is refused: verification is never off.
    ScopedEnv other_ca("SSL_CERT_FILE", other_ca_file.c_str());
    base::Result<base::HttpResponse> refused = NewCurlTransport()->RoundTrip(Get(url));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.status().message().find("certificate"), std::string::npos)
        << refused.status().message();
    // A trust file that cannot be read fails the call, it does not trust all.
    ScopedEnv no_ca("SSL_CERT_FILE", "/nonexistent/ca.pem");
    EXPECT_FALSE(NewCurlTransport()->RoundTrip(Get(url)).ok());
  }
  EXPECT_EQ(server.requests().size(), 2u);
  std::filesystem::remove(other_ca_file);
}

// Sessions are kept per host name: one resumed for 127.0.0.1 never lets a
// connection to another name skip the name check, proxied or not.
TEST(CurlTransport, HostNameIsCheckedDespiteSessions) {
  TestServer server(&Echo, TestServer::Mode::kHttps);
  ConnectTunnel tunnel(server.port());
  ScopedEnv ca("SSL_CERT_FILE", testing::TestCaFile().c_str());
  ScopedEnv proxy("HTTPS_PROXY", tunnel.url().c_str());
  ScopedEnv proxy_lower("https_proxy", nullptr);
  ScopedEnv no_proxy("NO_PROXY", nullptr);
  ScopedEnv no_proxy_lower("no_proxy", nullptr);
  auto transport = NewCurlTransport();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(transport->RoundTrip(Get(server.url() + "/direct")).ok());
  ASSERT_EQ(server.resumed_handshakes(), 1);

  const std::string port = std::to_string(server.port());
  base::Result<base::HttpResponse> refused =
      transport->RoundTrip(Get("https://api.example.invalid:" + port + "/x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("api.example.invalid"), std::string::npos)
      << refused.status().message();
  EXPECT_EQ(tunnel.asked(), std::vector<std::string>{"CONNECT api.example.invalid:" + port + " HTTP/1.1"});
  EXPECT_EQ(server.resumed_handshakes(), 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

// An answer beyond the bound fails as soon as its length is announced or
// reached, and is not read on: the client never holds much more than the
// bound, whatever the server would send.
TEST(CurlTransport, AnswersBeyondTheBoundFailUnread) {
  constexpr size_t kGiB = size_t{1} << 30;
  for (const bool announced : {false, true}) {
    SCOPED_TRACE(announced ? "Content-Length" : "chunked");
    std::atomic<size_t> sent{0};
    {
      TestServer server([&](const ReceivedRequest&) {
        Reply reply{200, "[", {}, kGiB, &sent};
        if (announced) reply.headers = {{"Content-Length", std::to_string(kGiB + 1)}};
        return reply;
      });
      base::Result<base::HttpResponse> response = NewCurlTransport()->RoundTrip(Get(server.url() + "/1.0/x"));
      ASSERT_FALSE(response.ok());
      EXPECT_EQ(response.status().message(),
                "the answer is larger than 32 MiB, the most the client reads (no answer of the API is "
                "that large)");
    }  // the server has stopped writing
    EXPECT_LT(sent.load(), kMaxAnswerBytes + 16 * 1024 * 1024);  // what socket buffers take in
  }

  // Up to the bound, the answer is read whole.
  TestServer server([](const ReceivedRequest&) { return Reply{200, "", {}, 1024 * 1024}; });
  CurlTransportOptions options;
  options.max_answer_bytes = 1024 * 1024;
  base::Result<base::HttpResponse> response = NewCurlTransport(options)->RoundTrip(Get(server.url() + "/1.0/x"));
  ASSERT_TRUE(response.ok()) << response.status().message();
  EXPECT_EQ(response->body.size(), 1024u * 1024u);
  options.max_answer_bytes -= 1;
  EXPECT_EQ(NewCurlTransport(options)->RoundTrip(Get(server.url() + "/1.0/x")).status().message(),
            AnswerTooLarge(1024 * 1024 - 1).message());
}

TEST(CurlTransport, ReadsTrustOnceAndResumesSessions) {
  TestServer server(&Echo, TestServer::Mode::kHttps);
  const std::string ca_copy = ::testing::TempDir() + "ca-copy-" + std::to_string(getpid()) + ".pem";
  std::filesystem::copy_file(testing::TestCaFile(), ca_copy, std::filesystem::copy_options::overwrite_existing);
  std::shared_ptr<base::HttpTransport> transport;
  {
    ScopedEnv ca("SSL_CERT_FILE", ca_copy.c_str());
    transport = NewCurlTransport();
  }
  auto call = [&](const std::string& path) {
    base::Result<base::HttpResponse> response = transport->RoundTrip(Get(server.url() + path));
    return response.ok() && response->body == path;
  };
  ASSERT_TRUE(call("/first"));
  // Later calls neither read the file again nor verify the certificate
  // again: each resumes a session on a new connection.
  std::filesystem::remove(ca_copy);
  constexpr int kSequential = 5;
  for (int i = 0; i < kSequential; ++i) EXPECT_TRUE(call("/s" + std::to_string(i)));
  EXPECT_EQ(server.resumed_handshakes(), kSequential);

  constexpr int kThreads = 10, kCallsEach = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        if (!call("/c" + std::to_string(t) + "-" + std::to_string(i))) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.requests().size(), 1u + kSequential + kThreads * kCallsEach);
}

// A libcurl built on one distribution carries that distribution's bundle
// path; elsewhere the transport falls back to the bundle the machine has.
TEST(CurlTransport, SystemCaBundleReplacesOnlyAMissingBuiltinOne) {
  const std::string present = testing::TestCaFile();
  const std::string missing = "/nonexistent/ca-certificates.crt";
  const struct {
    std::string builtin;
    std::vector<std::string> candidates;
    std::string chosen;
  } cases[] = {
      {present, {missing, present}, ""},        // the built-in bundle is there: keep it
      {missing, {missing, present}, present},   // the first bundle that exists
      {missing, {missing}, ""},                 // none: libcurl's own error follows
      {"", {present}, ""},                      // libcurl knows no bundle of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemCaBundle(c.builtin, c.candidates), c.chosen) << c.builtin;
  }
}

TEST(CurlTransport, TlsHandshakeIsBounded) {
  TestServer silent(nullptr, TestServer::Mode::kSilent);
  CurlTransportOptions options;
  options.tls_handshake_timeout = std::chrono::milliseconds(200);
  base::Result<base::HttpResponse> response =
      NewCurlTransport(options)->RoundTrip(Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  EXPECT_EQ(response.status().message(), "net/http: TLS handshake timeout");
}

TEST(CurlTransport, ProxiesFromTheEnvironment) {
  // The test server stands in for a proxy: it sees the absolute URL.
  TestServer proxy(&Echo);
  ScopedEnv http_proxy("HTTP_PROXY", proxy.url().c_str());
  ScopedEnv lower("http_proxy", nullptr);
  ScopedEnv no_proxy("NO_PROXY", "skipped.invalid");
  ScopedEnv no_proxy_lower("no_proxy", nullptr);
  auto transport = NewCurlTransport();

  base::Result<base::HttpResponse> via = transport->RoundTrip(Get("http://api.example.invalid/1.0/x"));
  ASSERT_TRUE(via.ok()) << via.status().message();
  EXPECT_EQ(via->body, "http://api.example.invalid/1.0/x");

  // NO_PROXY goes direct (and this name does not resolve).
  EXPECT_FALSE(transport->RoundTrip(Get("http://skipped.invalid/x")).ok());
  // Loopback is never proxied.
  TestServer direct(&Echo);
  for (const std::string& url : {direct.url() + "/y", "http://localhost:" +
                                                         std::to_string(direct.port()) + "/y"}) {
    base::Result<base::HttpResponse> local = transport->RoundTrip(Get(url));
    ASSERT_TRUE(local.ok()) << url;
    EXPECT_EQ(local->body, "/y");
  }
  // A name that merely starts like a loopback address is an ordinary host.
  base::Result<base::HttpResponse> named = transport->RoundTrip(Get("http://127.0.0.1.invalid/z"));
  ASSERT_TRUE(named.ok()) << named.status().message();
  EXPECT_EQ(named->body, "http://127.0.0.1.invalid/z");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

// A refused connection sent nothing, so callers may repeat any request;
// a connection closed after the request went out is no such failure.
TEST(CurlTransport, RefusedConnectionIsKnownToHaveSentNothing) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);  // nobody listens on that port now
  base::HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/1.0/x";
  base::Result<base::HttpResponse> refused = NewCurlTransport()->RoundTrip(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(SentNothing(refused.status())) << refused.status().message();
}

TEST(CurlTransport, RequestShape) {
  TestServer server(&Echo);
  auto transport = NewCurlTransport();

  base::HttpRequest post = Get(server.url() + "/p");
  post.method = "POST";
  post.body = "{}";
  post.headers = {{"X-Zelt-Consumer", ""}, {"Accept", "application/json"}};
  ASSERT_TRUE(transport->RoundTrip(post).ok());
  const ReceivedRequest sent = server.requests().back();
  EXPECT_TRUE(sent.HasHeader("X-Zelt-Consumer"));  // empty values are still sent
  EXPECT_EQ(sent.Header("X-Zelt-Consumer"), "");
  EXPECT_FALSE(sent.HasHeader("Content-Type"));  // no form type made up for the body
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  EXPECT_EQ(sent.body, "{}");

  base::HttpRequest put = Get(server.url() + "/p");
  put.method = "PUT";
  ASSERT_TRUE(transport->RoundTrip(put).ok());
  EXPECT_EQ(server.requests().back().Header("Content-Length"), "0");

  // Only HTTP(S): an endpoint URL cannot make the client read local files.
  EXPECT_FALSE(transport->RoundTrip(Get("file:///etc/passwd")).ok());
  // Redirects are answers, not followed.
  TestServer redirecting([](const ReceivedRequest&) {
    return Reply{302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}};
  });
  base::Result<base::HttpResponse> redirect = transport->RoundTrip(Get(redirecting.url() + "/r"));
  ASSERT_TRUE(redirect.ok());
  EXPECT_EQ(redirect->status_code, 302);
}

}  // namespace
}  // namespace apiclient
