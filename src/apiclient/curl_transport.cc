#include "apiclient/curl_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

namespace apiclient {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running exchange looks at its cancellation flag and TLS clock.
constexpr std::chrono::milliseconds kPollInterval{50};

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

std::string BuiltinBundleReplacement() {
  GlobalInitOnce();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return SystemCaBundle(info->cainfo != nullptr ? info->cainfo : "", KnownCaBundles());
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
  static_cast<Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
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
  response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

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
      : options_(options),
        http_proxy_(EnvAny("HTTP_PROXY", "http_proxy")),
        https_proxy_(EnvAny("HTTPS_PROXY", "https_proxy")),
        no_proxy_(EnvAny("NO_PROXY", "no_proxy")),
        ca_file_(!Env("SSL_CERT_FILE").empty() ? Env("SSL_CERT_FILE") : BuiltinBundleReplacement()),
        ca_dir_(Env("SSL_CERT_DIR")) {
    GlobalInitOnce();
  }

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

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    if (!ca_dir_.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir_.c_str());

    const bool https = StartsWithNoCase(request.url, "https://");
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
    return base::Status::Error(std::move(text));
  }

  const CurlTransportOptions options_;
  const std::string http_proxy_;
  const std::string https_proxy_;
  const std::string no_proxy_;
  const std::string ca_file_;
  const std::string ca_dir_;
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
