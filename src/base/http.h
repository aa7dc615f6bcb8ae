// The HTTP exchange seen by transports. The API client sends requests through
// an HttpTransport; the provider wraps the real transport in a logging one, so
// both sides need the same small vocabulary without depending on each other.
#ifndef ZELT_BASE_HTTP_H_
#define ZELT_BASE_HTTP_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace base {

// Header fields in the order they were added; names keep their spelling.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether two header field names are the same, ignoring ASCII letter case.
bool SameHeaderName(std::string_view a, std::string_view b);

// Case-insensitive header lookup; empty when absent.
std::string HeaderValue(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string url;  // absolute URL
  HttpHeaders headers;
  std::string body;
  // Bounds the whole exchange; zero means no bound.
  std::chrono::milliseconds timeout{0};
  // Set by a cancellation context; the transport aborts when it turns true.
  std::shared_ptr<const std::atomic<bool>> cancelled;
};

struct HttpResponse {
  int status_code = 0;
  std::string status_text;  // e.g. "200 OK"
  std::string proto = "HTTP/1.1";
  HttpHeaders headers;
  std::string body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request. A non-OK status means no answer arrived (transport
  // failure, time-out, cancellation); any HTTP status is an answer.
  virtual Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace base

#endif  // ZELT_BASE_HTTP_H_
