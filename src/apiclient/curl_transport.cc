#include "apiclient/curl_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "apiclient/error.h"

namespace apiclient {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running exchange looks at its cancellation flag and TLS clock.
constexpr std::chrono::milliseconds kPollInterval{50};

bool GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return true;
}

// The upper-case variable wins, as in the usual HTTP clients.
std::string EnvAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Where Linux distributions keep their bundle of trusted authorities (the
// list Go's crypto/x509 searches, so the provider trusts what other
// providers trust).
const std::vector<std::string>& KnownCaBundles() {
  static const std::vector<std::string> bundles = {
      "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
      "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL 6
      "/etc/ssl/ca-bundle.pem",                             // openSUSE
      "/etc/pki/tls/cacert.pem",                            // OpenELEC
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
      "/etc/ssl/cert.pem",                                  // Alpine
  };
  return bundles;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Field names are HTTP tokens; values may not break the header block.
bool ValidHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 0x7F || c == ':') return false;
  }
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// "localhost" or a loopback address literal; a name such as "127.example"
// is not one.
bool IsLoopbackHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.size() == 9 && StartsWithNoCase(host, "localhost")) return true;
  const std::string literal(host);
  in_addr v4{};
  if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return host;
}

struct Exchange {
  base::HttpResponse response;
  size_t max_body = kMaxAnswerBytes;
  bool body_too_large = false;  // reading stopped at the bound
  // For the TLS handshake bound: libcurl reports connect times only after
  // the fact, so the transport watches its own sockets.
  std::vector<curl_socket_t> sockets;
  bool tcp_connected = false;
  Clock::time_point tcp_connected_at;
  bool ready = false;  // connected, handshake included
};

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<Exchange*>(user)->sockets.push_back(fd);
  return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto& sockets = static_cast<Exchange*>(user)->sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
  return close(fd);
}

int OnReady(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->ready = true;
  return CURL_PREREQFUNC_OK;
}

// Whether the TCP connect finished and the handshake since took too long.
bool TlsHandshakeOverdue(Exchange* exchange, std::chrono::milliseconds limit) {
  if (exchange->ready) return false;
  const Clock::time_point now = Clock::now();
  if (!exchange->tcp_connected) {
    for (curl_socket_t fd : exchange->sockets) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        exchange->tcp_connected = true;
        exchange->tcp_connected_at = now;
        break;
      }
    }
    return false;
  }
  return now - exchange->tcp_connected_at > limit;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Exchange* exchange = static_cast<Exchange*>(user);
  if (size * count > exchange->max_body - exchange->response.body.size()) {
    exchange->body_too_large = true;
    return 0;  // aborts the transfer
  }
  exchange->response.body.append(data, size * count);
  return size * count;
}

// Whether the header line announces a body longer than `max_body`.
bool AnnouncesTooLarge(std::string_view name, std::string_view value, size_t max_body) {
  if (!base::SameHeaderName(name, "Content-Length") || value.empty()) return false;
  size_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;  // libcurl judges malformed ones
    const size_t digit = static_cast<size_t>(c - '0');
    if (length > max_body / 10 || length * 10 + digit > max_body) return true;
    length = length * 10 + digit;
  }
  return false;
}

// Keeps the headers of the last header block (a "100 Continue" block comes
// before the real one).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  base::HttpResponse& response = static_cast<Exchange*>(user)->response;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    response.headers.clear();
    const size_t space = line.find(' ');
    response.proto = std::string(line.substr(0, space));
    response.status_text =
        space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  Exchange* exchange = static_cast<Exchange*>(user);
  if (AnnouncesTooLarge(line.substr(0, colon), value, exchange->max_body)) {
    exchange->body_too_large = true;
    return 0;  // aborts before any of the body is read
  }
  response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

// libcurl's own default trust locations (the system bundle and directory),
// which SSL_CERT_FILE and SSL_CERT_DIR replace.
std::string CurlDefault(CURLINFO which) {
  std::string path;
  if (CURL* easy = curl_easy_init()) {
    char* value = nullptr;
    if (curl_easy_getinfo(easy, which, &value) == CURLE_OK && value != nullptr) path = value;
    curl_easy_cleanup(easy);
  }
  return path;
}

// The trusted certificates, parsed once and shared by the TLS contexts of
// all calls: a system bundle has well over a hundred certificates, and
// parsing it again for every request would cost more than the handshake.
// Loaded on the first HTTPS call, so plain HTTP never reads it. OpenSSL
// guards a store that several handshakes use at once.
class TrustStore {
 public:
  TrustStore(std::string file, std::string dir) : file_(std::move(file)), dir_(std::move(dir)) {}
  ~TrustStore() { X509_STORE_free(store_); }
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  const std::string& file() const { return file_; }
  const std::string& dir() const { return dir_; }

  // The store, or the reason it could not be loaded.
  base::Result<X509_STORE*> Get() {
    std::call_once(loaded_, [this] { Load(); });
    if (store_ == nullptr) return base::Status::Error(load_error_);
    return store_;
  }

 private:
  void Load() {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
      load_error_ = "cannot create a certificate store";
      return;
    }
    if (!file_.empty() && X509_STORE_load_file(store, file_.c_str()) != 1) {
      load_error_ = "error setting certificate file: " + file_;
    } else if (!dir_.empty() && X509_STORE_load_path(store, dir_.c_str()) != 1) {
      load_error_ = "error setting certificate path: " + dir_;
    }
    if (!load_error_.empty()) {
      X509_STORE_free(store);
      return;
    }
    // As libcurl sets up its own stores: prefer trusted issuers over
    // server-sent ones, and let an intermediate in the store anchor a chain.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    store_ = store;
  }

  const std::string file_;
  const std::string dir_;
  std::once_flag loaded_;
  X509_STORE* store_ = nullptr;
  std::string load_error_;
};

CURLcode OnTlsContext(CURL*, void* ssl_context, void* user) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(user));
  return CURLE_OK;
}

// What calls share through libcurl: TLS sessions, so that a new connection
// resumes the last handshake with the same host instead of repeating it
// in full, and name lookups, so that a call does not start a resolver
// thread for a name looked up moments ago (libcurl keeps answers 60 s).
// Connections are not shared: every request opens its own.
class SharedCurlState {
 public:
  SharedCurlState() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~SharedCurlState() { curl_share_cleanup(share_); }
  SharedCurlState(const SharedCurlState&) = delete;
  SharedCurlState& operator=(const SharedCurlState&) = delete;

  // Null if libcurl could not make one; calls then share nothing.
  CURLSH* handle() const { return share_; }

 private:
  static std::mutex& MutexFor(void* user, curl_lock_data data) {
    auto& mutexes = static_cast<SharedCurlState*>(user)->mutexes_;
    return mutexes[static_cast<size_t>(data) % mutexes.size()];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) { MutexFor(user, data).lock(); }
  static void Unlock(CURL*, curl_lock_data data, void* user) { MutexFor(user, data).unlock(); }

  CURLSH* const share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlTransport final : public base::HttpTransport {
 public:
  explicit CurlTransport(const CurlTransportOptions& options)
      : initialized_(GlobalInitOnce()),
        options_(options),
        http_proxy_(EnvAny("HTTP_PROXY", "http_proxy")),
        https_proxy_(EnvAny("HTTPS_PROXY", "https_proxy")),
        no_proxy_(EnvAny("NO_PROXY", "no_proxy")),
        trust_(TrustedFile(), TrustedDir()) {}

  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    std::unique_ptr<curl_slist, ListDeleter> headers;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
      if (!ValidHeader(name, value)) {
        return base::Status::Error("net/http: invalid header field for \"" + name + "\"");
      }
      if (base::SameHeaderName(name, "Content-Type")) has_content_type = true;
      // "Name;" is libcurl's spelling of a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return base::Status::Error("cannot start an HTTP exchange");
    CURL* h = easy.get();
    char error_text[CURL_ERROR_SIZE] = {0};
    Exchange exchange;
    exchange.max_body = options_.max_answer_bytes;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const bool sends_body = !request.body.empty() || request.method == "POST" ||
                            request.method == "PUT" || request.method == "PATCH";
    if (sends_body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      // Otherwise libcurl labels the body as a form.
      if (!has_content_type) headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.tcp_keepalive.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.tcp_keepalive.count()));
    curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS,
                     static_cast<long>(options_.expect_continue_timeout.count()));
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    if (request.timeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }

    const bool https = StartsWithNoCase(request.url, "https://");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (https) {
      base::Result<X509_STORE*> store = trust_.Get();
      if (!store.ok()) return store.status();
      // libcurl would otherwise parse its trust locations for every
      // connection; it gets none, and each TLS context the shared store.
      if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &OnTlsContext) == CURLE_OK) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, *store);
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      } else {  // a TLS library without that hook: slower, but as trusted
        curl_easy_setopt(h, CURLOPT_CAINFO, trust_.file().c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, trust_.dir().c_str());
      }
    }
    if (shared_.handle() != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, shared_.handle());
    const std::string& proxy = https ? https_proxy_ : http_proxy_;
    // An explicit empty proxy also stops libcurl from reading the variables
    // by its own, different rules.
    if (proxy.empty() || IsLoopbackHost(HostOf(request.url))) {
      curl_easy_setopt(h, CURLOPT_PROXY, "");
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy_.c_str());
    }

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnReady);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &exchange);

    base::Status failure = Run(h, https ? &exchange : nullptr, request.cancelled.get(), error_text);
    if (exchange.body_too_large) return AnswerTooLarge(options_.max_answer_bytes);
    if (!failure.ok()) return failure;

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    exchange.response.status_code = static_cast<int>(code);
    if (exchange.response.status_text.empty()) exchange.response.status_text = std::to_string(code);
    return std::move(exchange.response);
  }

 private:
  // Drives the exchange, watching the cancellation flag and the TLS
  // handshake, which libcurl only bounds together with the TCP connect.
  // `tls` is the exchange to watch for an overdue handshake, or null.
  base::Status Run(CURL* easy, Exchange* tls, const std::atomic<bool>* cancelled,
                   const char* error_text) {
    // A context cancelled before the call sends nothing.
    if (cancelled != nullptr && cancelled->load(std::memory_order_acquire)) {
      return base::Status::Error("context canceled");
    }
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return base::Status::Error("cannot start an HTTP exchange");
    curl_multi_add_handle(multi.get(), easy);
    std::string aborted;
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    while (mc == CURLM_OK && running > 0) {
      if (cancelled != nullptr && cancelled->load(std::memory_order_acquire)) {
        aborted = "context canceled";
        break;
      }
      if (tls != nullptr && TlsHandshakeOverdue(tls, options_.tls_handshake_timeout)) {
        aborted = "net/http: TLS handshake timeout";
        break;
      }
      mc = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
      if (mc == CURLM_OK) mc = curl_multi_perform(multi.get(), &running);
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy);

    if (!aborted.empty()) return base::Status::Error(aborted);
    if (mc != CURLM_OK) return base::Status::Error(curl_multi_strerror(mc));
    if (result == CURLE_OK) return {};
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT) text += " (Client.Timeout exceeded)";
    // A refused connection carried no byte of the request.
    if (result == CURLE_COULDNT_CONNECT) return base::Status::WithPayload(std::move(text), NothingSent{});
    return base::Status::Error(std::move(text));
  }

  // SSL_CERT_FILE, else libcurl's built-in bundle, else (a libcurl built on
  // another distribution) the bundle this machine has.
  static std::string TrustedFile() {
    const std::string file = Env("SSL_CERT_FILE");
    if (!file.empty()) return file;
    const std::string builtin = CurlDefault(CURLINFO_CAINFO);
    const std::string replacement = SystemCaBundle(builtin, KnownCaBundles());
    return replacement.empty() ? builtin : replacement;
  }
  static std::string TrustedDir() {
    const std::string dir = Env("SSL_CERT_DIR");
    return dir.empty() ? CurlDefault(CURLINFO_CAPATH) : dir;
  }

  const bool initialized_;  // first: libcurl is set up before the members use it
  const CurlTransportOptions options_;
  const std::string http_proxy_;
  const std::string https_proxy_;
  const std::string no_proxy_;
  TrustStore trust_;
  SharedCurlState shared_;
};

}  // namespace

std::string SystemCaBundle(const std::string& builtin, const std::vector<std::string>& candidates) {
  if (builtin.empty() || ::access(builtin.c_str(), R_OK) == 0) return "";
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return "";
}

std::shared_ptr<base::HttpTransport> NewCurlTransport(const CurlTransportOptions& options) {
  return std::make_shared<CurlTransport>(options);
}

std::shared_ptr<base::HttpTransport> DefaultTransport() {
  static const std::shared_ptr<base::HttpTransport> transport = NewCurlTransport();
  return transport;
}

}  // namespace apiclient
