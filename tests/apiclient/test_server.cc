/*
 * Runs a small HTTP or HTTPS server on a loopback port, so that client tests use real sockets. The
 * constructor listens and starts an accept thread, which starts one thread per connection; that
 * thread reads requests, records each one and sends what the test's handler returns. The recorded
 * requests and the list of threads share one mutex. HTTPS uses a certificate authority generated
 * once per process, whose certificate is written to a file for clients to load. Helpers at the end
 * build a simple handler and change environment variables for the length of a scope.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace apiclient::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The CA is kept as a file path because clients load it from disk; the server's certificate and
// key stay in memory as PEM text.
struct Pki {
  std::string ca_file;
  std::string server_cert_pem;
  std::string server_key_pem;
};

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

// The certificate's public key must already be set, since the "hash" key identifier is computed
// from it.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the local extension is still ours to free.
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA; otherwise the result is a server certificate signed with
// issuer_key. The caller owns the returned certificate.
X509* NewCertificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                     long serial) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity starts an hour in the past, so a small clock difference does not make a new
  // certificate "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  // The signature covers all the fields and extensions above, so signing has to come last.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer refers to memory inside the BIO, so the bytes are copied into the string before
  // BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher given, the key is written unencrypted and can be loaded without a passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

const Pki& TestPki() {
  // A function-local static is built once even if several threads arrive together, so servers in
  // one process share a CA and a client can keep using the same CA file.
  static const Pki pki = [] {
    Pki out;
    EVP_PKEY* ca_key = NewKey();
    X509* ca = NewCertificate("zelt test CA", ca_key, nullptr, nullptr, 1);
    EVP_PKEY* server_key = NewKey();
    X509* server = NewCertificate("127.0.0.1", server_key, ca, ca_key, 2);
    out.server_cert_pem = CertPem(server);
    out.server_key_pem = KeyPem(server_key);
    char path[] = "/tmp/zelt-test-ca-XXXXXX";
    const int fd = mkstemp(path);
    const std::string ca_pem = CertPem(ca);
    // A short write counts as failure too, because a cut-off CA file would only show up later as
    // confusing handshake errors.
    if (fd < 0 || write(fd, ca_pem.data(), ca_pem.size()) != static_cast<ssize_t>(ca_pem.size())) {
      std::abort();
    }
    close(fd);
    out.ca_file = path;
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return out;
  }();
  // The CA file goes when the test binary ends, so runs leave nothing in /tmp.
  static const struct RemoveCaFile {
    // This object is constructed after pki and therefore destroyed before it, so the path is still
    // valid here.
    ~RemoveCaFile() { unlink(pki.ca_file.c_str()); }
  } remove_ca_file;
  return pki;
}

std::shared_ptr<asio::ssl::context> NewTlsContext() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  const Pki& pki = TestPki();
  ctx->use_certificate_chain(asio::buffer(pki.server_cert_pem));
  ctx->use_private_key(asio::buffer(pki.server_key_pem), asio::ssl::context::pem);
  return ctx;
}

// A reply with padding, written as it goes; the connection ends with it.
template <class Stream>
void WritePadded(Stream& stream, const Reply& reply) {
  http::response<http::empty_body> head;
  head.version(11);
  head.result(static_cast<unsigned>(reply.status));
  for (const auto& [name, value] : reply.headers) head.set(name, value);
  // If the handler set its own Content-Length, the bytes go out raw under that header; otherwise
  // the body is chunked.
  const bool announced = head.count(http::field::content_length) > 0;
  if (!announced) head.chunked(true);
  head.keep_alive(false);
  beast::error_code ec;
  http::response_serializer<http::empty_body> header(head);
  http::write_header(stream, header, ec);
  auto send = [&](std::string_view data) {
    if (announced) {
      asio::write(stream, asio::buffer(data.data(), data.size()), ec);
    } else {
      asio::write(stream, http::make_chunk(asio::buffer(data.data(), data.size())), ec);
    }
    return !ec;
  };
  // An empty body is skipped because a chunk of size zero would mark the end of a chunked reply.
  if (ec || (!reply.body.empty() && !send(reply.body))) return;
  const std::string block(64 * 1024, ' ');
  for (size_t sent = 0; sent < reply.padding;) {
    // The last block may be shorter: 100000 bytes of padding go out as 65536 and then 34464.
    const size_t n = std::min(block.size(), reply.padding - sent);
    if (!send(std::string_view(block).substr(0, n))) return;
    sent += n;
    // Counted only after the write succeeded, so a test can see how far the server got before the
    // client stopped reading.
    if (reply.padding_sent != nullptr) *reply.padding_sent += n;
  }
  if (!announced) asio::write(stream, http::make_chunk_last(), ec);
}

template <class Stream>
void ServeHttp(Stream& stream, const TestServer::Handler& handler,
               const std::function<void(const ReceivedRequest&)>& record) {
  // Lives outside the loop because a read may already take in bytes of the next request on the
  // same connection.
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    beast::error_code ec;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    ReceivedRequest received;
    received.method = std::string(request.method_string());
    received.target = std::string(request.target());
    for (const auto& field : request) {
      received.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    received.body = request.body();
    // Recorded before the handler runs, so a test that has its reply will also find the request in
    // the list.
    record(received);
    const Reply reply = handler(received);
    if (reply.padding > 0) {
      WritePadded(stream, reply);
      return;
    }
    http::response<http::string_body> response;
    response.version(11);
    response.result(static_cast<unsigned>(reply.status));
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = reply.body;
    response.keep_alive(request.keep_alive());
    // Sets the length header from the body, so it must come after the body is assigned.
    response.prepare_payload();
    http::write(stream, response, ec);
    if (ec || !request.keep_alive()) return;
  }
}

}  // namespace

bool ReceivedRequest::HasHeader(std::string_view name) const {
  for (const auto& header : headers) {
    // Equal sizes are required first, so a mere prefix does not match and strncasecmp stays inside
    // both strings.
    if (header.first.size() == name.size() &&
        strncasecmp(header.first.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

const std::string& TestCaFile() { return TestPki().ca_file; }

TestServer::TestServer(Handler handler, Mode mode) : handler_(std::move(handler)), mode_(mode) {
  // Built before any thread starts, because connection threads read it without a lock.
  if (mode_ == Mode::kHttps) tls_context_ = NewTlsContext();
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers can run side by side; getsockname below
  // reads the chosen number back.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 128) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  // Set before the shutdown, because AcceptLoop returns on a failed accept only when it sees this
  // flag.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  // Once the accept thread has ended, no connection can be added, so the list taken below is
  // complete.
  acceptor_.join();
  close(listen_fd_);
  stopped_.notify_all();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are moved out so that joining happens without the mutex, which they may still
    // need to record a request.
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

std::string TestServer::url() const {
  return std::string(mode_ == Mode::kHttps ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while connections keep adding
  // requests.
  return requests_;
}

size_t TestServer::CountTarget(std::string_view target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  // The comparison is exact and adds 1 when true; a target with a different query string is not
  // counted.
  for (const auto& r : requests_) n += r.target == target;
  return n;
}

void TestServer::AcceptLoop() {
  for (;;) {
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    timeval limit{10, 0};  // a stuck client cannot hold the test forever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Small answers go out at once instead of waiting for the client's
    // delayed acknowledgement.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestServer::Serve(int fd) {
  // Silent mode takes the connection but neither reads nor answers, and holds it open until the
  // server stops, which lets a test reach a client's timeout.
  if (mode_ == Mode::kSilent) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_.load(); });
    close(fd);
    return;
  }
  auto record = [this](const ReceivedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(r);
  };
  // Each connection has its own context; it is never run, because the calls made on the socket are
  // all synchronous.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  // From here the socket owns the descriptor and closes it; the silent branch above returns
  // earlier and so closes it itself.
  socket.assign(asio::ip::tcp::v4(), fd);
  try {
    if (mode_ == Mode::kHttps) {
      // The stream only refers to the socket, so the shutdown and close at the end serve both
      // plain and TLS connections.
      asio::ssl::stream<asio::ip::tcp::socket&> tls(
          socket, *std::static_pointer_cast<asio::ssl::context>(tls_context_));
      beast::error_code ec;
      tls.handshake(asio::ssl::stream_base::server, ec);
      // Counts handshakes that resumed an earlier session, so a test can tell session reuse from a
      // full handshake.
      if (!ec && SSL_session_reused(tls.native_handle()) == 1) ++resumed_handshakes_;
      if (!ec) ServeHttp(tls, handler_, record);
    } else {
      ServeHttp(socket, handler_, record);
    }
  } catch (const std::exception&) {
    // A client that went away mid-exchange is not the test's business.
  }
  beast::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

TestServer::Handler TimeAndBody(int64_t api_time, std::string body) {
  return [api_time, body](const ReceivedRequest& r) {
    // "/auth/time" is 10 characters long, and matching the end of the target accepts any prefix,
    // such as "/1.0/auth/time". The size check comes first because the subtraction would wrap
    // around on a shorter target.
    if (r.target.size() >= 10 && r.target.compare(r.target.size() - 10, 10, "/auth/time") == 0) {
      return Reply{200, std::to_string(api_time), {}};
    }
    return Reply{200, body, {}};
  };
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Keeps a variable that was set to an empty string apart from one that was not set, so the
    // destructor can restore either state.
    had_value_ = true;
    // Copied now, since the pointer from getenv may become invalid once the variable is changed.
    old_value_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    // A null value means the variable should be absent during the scope.
    unsetenv(name);
  }
}

// Puts back what the constructor found, so nested scopes for one name unwind correctly in reverse
// order.
ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace apiclient::testing
