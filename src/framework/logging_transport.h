// An HTTP transport that writes every exchange to the framework's log when
// the log level is DEBUG or TRACE, and otherwise just passes it through.
// Requests and answers are dumped as on the wire (request or status line,
// headers, blank line, body), JSON bodies re-indented by one space per
// level, with the values the provider names masked:
//
//   [DEBUG] ZELT API Request Details:
//   ---[ REQUEST ]---------------------------------------
//   POST /1.0/domain/zone/example.com/record HTTP/1.1
//   Host: eu.api.zelt.com
//   X-Zelt-Signature: ***
//   ...
//
// Re-indentation is bounded: a body (or line) nested deeper than
// kMaxIndentedDepth or longer than kMaxIndentedBytes is written as it came,
// masked all the same. A body longer than kMaxLoggedBodyBytes is cut there
// (" [... N more bytes]") before it is masked and shown. Masking does not depend on the body being valid JSON:
// a cut-off answer, a member name written with escapes or a value that is
// not UTF-8 is masked too.
#ifndef ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_
#define ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "base/status.h"

namespace framework {

// What masked values are replaced with.
inline constexpr char kLogMask[] = "***";

// Beyond these a JSON text is logged as it came rather than re-indented:
// each level indents every line below it, so deep nesting would make the
// log grow with the square of the depth.
inline constexpr size_t kMaxIndentedDepth = 32;
inline constexpr size_t kMaxIndentedBytes = 256 * 1024;

// The most of a body a dump shows; the rest is counted, not logged, so an
// answer of any size makes a log line of bounded size (and memory).
inline constexpr size_t kMaxLoggedBodyBytes = 1024 * 1024;

// What the dumps hide: the values of these headers and of every JSON
// member with one of these names, both compared without regard to case.
struct LogMasks {
  std::vector<std::string> headers;
  std::vector<std::string> json_members;
};

// `name` opens every line it writes, as in "[DEBUG] ZELT API Request Details:".
std::shared_ptr<base::HttpTransport> NewLoggingTransport(std::string name, std::shared_ptr<base::HttpTransport> inner,
                                                         LogMasks masks);

// The dumps as logged, masked. They fail when the exchange cannot be shown
// as an HTTP/1.1 message (a URL without host, a status code out of range).
base::Result<std::string> DumpRequest(const base::HttpRequest& request, const LogMasks& masks);
base::Result<std::string> DumpResponse(const base::HttpResponse& response, const LogMasks& masks);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_
