#include "framework/logging_transport.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/text.h"
#include "framework/log.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;  // keeps the members in their order

constexpr const char* kMaskedHeaders[] = {"X-Zelt-Consumer", "X-Zelt-Signature"};
constexpr const char* kMaskedMembers[] = {"password", "metricsToken"};

bool IsMaskedHeader(std::string_view name) {
  for (const char* h : kMaskedHeaders) {
    if (base::SameHeaderName(name, h)) return true;
  }
  return false;
}

bool IsMaskedMember(std::string_view key) {
  for (const char* m : kMaskedMembers) {
    if (key == m) return true;
  }
  return false;
}

void MaskJson(Json& j) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (IsMaskedMember(key)) {
        value = kLogMask;
      } else {
        MaskJson(value);
      }
    }
  } else if (j.is_array()) {
    for (auto& e : j) MaskJson(e);
  }
}

// The text as masked, re-indented JSON, when it is one JSON document.
std::optional<std::string> MaskedJson(std::string_view text) {
  try {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    MaskJson(j);
    return j.dump(1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;  // shown as text, still masked
  }
}

// Lines that are not JSON of their own may still be part of a JSON text
// spread over lines; their secrets are masked all the same.
std::string MaskJsonLikeText(std::string line) {
  static const RE2 kMember(R"re("(password|metricsToken)"(\s*):(\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]*))re");
  RE2::GlobalReplace(&line, kMember, std::string("\"\\1\"\\2:\\3\"") + kLogMask + "\"");
  return line;
}

std::string FormatBody(const std::string& body) {
  if (auto whole = MaskedJson(body)) return *whole;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = body.find('\n', start);
    const std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (auto json = MaskedJson(line)) {
      out += *json;
    } else {
      out += MaskJsonLikeText(line);
    }
    if (nl == std::string::npos) return out;
    out.push_back('\n');
    start = nl + 1;
  }
}

void AppendHeaders(std::string* out, const base::HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (base::SameHeaderName(name, "Host")) continue;  // written from the URL
    *out += name + ": " + (IsMaskedHeader(name) ? std::string(kLogMask) : value) + "\n";
  }
}

// How Go-based tooling prints a plain error value with %#v.
std::string ErrorLiteral(std::string_view message) {
  return base::TypedLiteral("errors.errorString", /*reference=*/true).Field("s", message).str();
}

class LoggingTransport final : public base::HttpTransport {
 public:
  LoggingTransport(std::string name, std::shared_ptr<base::HttpTransport> inner)
      : name_(std::move(name)), inner_(std::move(inner)) {}

  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    if (LogEnabled(LogLevel::kDebug)) {
      LogDump("Request", "---[ REQUEST ]---------------------------------------", DumpRequest(request));
    }
    base::Result<base::HttpResponse> response = inner_->RoundTrip(request);
    if (response.ok() && LogEnabled(LogLevel::kDebug)) {
      LogDump("Response", "---[ RESPONSE ]--------------------------------------", DumpResponse(*response));
    }
    return response;
  }

 private:
  void LogDump(std::string_view what, std::string_view banner, const base::Result<std::string>& dump) const {
    if (dump.ok()) {
      Log(base::Format("[DEBUG] %s API %s Details:\n%s\n%s\n-----------------------------------------------------",
                       {name_, what, banner, *dump}));
    } else {
      Log(base::Format("[ERROR] %s API %s error: %s", {name_, what, ErrorLiteral(dump.status().message())}));
    }
  }

  const std::string name_;
  const std::shared_ptr<base::HttpTransport> inner_;
};

}  // namespace

base::Result<std::string> DumpRequest(const base::HttpRequest& request) {
  const size_t scheme_end = request.url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) {
    return base::Status::Error(base::Format("parse %q: missing protocol scheme", {request.url}));
  }
  const size_t host_start = scheme_end + 3;
  const size_t path_start = request.url.find_first_of("/?#", host_start);
  const std::string host = request.url.substr(host_start, path_start == std::string::npos
                                                              ? std::string::npos
                                                              : path_start - host_start);
  if (host.empty()) return base::Status::Error(base::Format("parse %q: missing host", {request.url}));
  std::string target = path_start == std::string::npos ? "/" : request.url.substr(path_start);
  if (const size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  if (request.method.empty()) return base::Status::Error("missing method");

  std::string out = request.method + " " + target + " HTTP/1.1\n";
  out += "Host: " + host + "\n";
  AppendHeaders(&out, request.headers);
  if (!request.body.empty() && base::HeaderValue(request.headers, "Content-Length").empty()) {
    out += "Content-Length: " + std::to_string(request.body.size()) + "\n";
  }
  out += "\n";
  out += FormatBody(request.body);
  return out;
}

base::Result<std::string> DumpResponse(const base::HttpResponse& response) {
  if (response.status_code < 100 || response.status_code > 999) {
    return base::Status::Error(base::Format("malformed HTTP status code %d", {int64_t{response.status_code}}));
  }
  const std::string status =
      response.status_text.empty() ? std::to_string(response.status_code) : response.status_text;
  std::string out = (response.proto.empty() ? std::string("HTTP/1.1") : response.proto) + " " + status + "\n";
  AppendHeaders(&out, response.headers);
  out += "\n";
  out += FormatBody(response.body);
  return out;
}

std::shared_ptr<base::HttpTransport> NewLoggingTransport(std::string name,
                                                         std::shared_ptr<base::HttpTransport> inner) {
  return std::make_shared<LoggingTransport>(std::move(name), std::move(inner));
}

}  // namespace framework
