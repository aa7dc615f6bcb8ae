// The default HTTP transport, on libcurl. Each request opens a connection of
// its own (no reuse) and verifies the TLS peer. The trusted certificates are
// read once, on the first HTTPS call, and TLS sessions are kept, so that a
// later connection to the same host resumes its handshake. It honours
//   HTTPS_PROXY / HTTP_PROXY / NO_PROXY (or lower case; loopback never proxied),
//   SSL_CERT_FILE (in place of the system bundle) and SSL_CERT_DIR (added),
// as they are set when the transport is created. Without SSL_CERT_FILE, a
// libcurl whose built-in bundle path does not exist on this machine (the
// release binary carries Debian's) uses the first bundle that does among
// the usual places of other Linux distributions (SystemCaBundle). HttpRequest::timeout bounds
// the whole exchange and HttpRequest::cancelled aborts it; an answer body
// longer than max_answer_bytes is refused unread. Thread-safe.
#ifndef ZELT_APICLIENT_CURL_TRANSPORT_H_
#define ZELT_APICLIENT_CURL_TRANSPORT_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/answer_limits.h"
#include "base/http.h"

namespace apiclient {

struct CurlTransportOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds tcp_keepalive{30};
  // From the end of the TCP connect to the end of the TLS handshake.
  std::chrono::milliseconds tls_handshake_timeout{std::chrono::seconds(10)};
  // How long a body waits for "100 Continue" before it is sent anyway.
  std::chrono::milliseconds expect_continue_timeout{std::chrono::seconds(1)};
  // A longer answer body is not read: the exchange fails with
  // AnswerTooLarge as soon as its length is announced or reached.
  size_t max_answer_bytes = kMaxAnswerBytes;
};

std::shared_ptr<base::HttpTransport> NewCurlTransport(const CurlTransportOptions& options = {});

// The certificate bundle to use in place of libcurl's built-in one: empty
// when `builtin` exists (or none is known), else the first of `candidates`
// that exists, else empty.
std::string SystemCaBundle(const std::string& builtin, const std::vector<std::string>& candidates);

// The shared transport of clients that have none of their own, made on
// first use.
std::shared_ptr<base::HttpTransport> DefaultTransport();

}  // namespace apiclient

#endif  // ZELT_APICLIENT_CURL_TRANSPORT_H_
