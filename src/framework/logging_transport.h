// An HTTP transport that writes every exchange to the framework's log when
// the log level is DEBUG or TRACE, and otherwise just passes it through.
// Requests and answers are dumped as on the wire (request or status line,
// headers, blank line, body), JSON bodies re-indented by one space per
// level, with credentials masked:
//
//   [DEBUG] ZELT API Request Details:
//   ---[ REQUEST ]---------------------------------------
//   POST /1.0/domain/zone/example.com/record HTTP/1.1
//   Host: eu.api.zelt.com
//   X-Zelt-Signature: ***
//   ...
#ifndef ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_
#define ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/status.h"

namespace framework {

// What masked values are replaced with.
inline constexpr char kLogMask[] = "***";

// `name` opens every line it writes, as in "[DEBUG] ZELT API Request Details:".
std::shared_ptr<base::HttpTransport> NewLoggingTransport(std::string name,
                                                         std::shared_ptr<base::HttpTransport> inner);

// The dumps as logged, masked. They fail when the exchange cannot be shown
// as an HTTP/1.1 message (a URL without host, a status code out of range).
base::Result<std::string> DumpRequest(const base::HttpRequest& request);
base::Result<std::string> DumpResponse(const base::HttpResponse& response);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_LOGGING_TRANSPORT_H_
