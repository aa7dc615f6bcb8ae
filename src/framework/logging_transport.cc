#include "framework/logging_transport.h"

#include <strings.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/text.h"
#include "framework/log.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;  // keeps the members in their order

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsOneOf(std::string_view name, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (SameName(name, n)) return true;
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// Where the string that opens at text[open] ends (just past its closing
// quote), or the end of the text when it is cut off.
size_t StringEnd(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Whether brackets outside strings nest deeper than `limit`. Needs no valid
// JSON, and runs before the parser so that nothing below recurses deeply.
bool NestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"': i = StringEnd(text, i) - 1; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of the string that opens at text[open], escapes decoded, with
// the position just past it; none when it is cut off or longer than
// `max_size` (then it is no name worth looking at).
std::optional<std::pair<std::string, size_t>> ShortString(std::string_view text, size_t open, size_t max_size) {
  std::string decoded;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (decoded.size() > max_size) return std::nullopt;
    const char c = text[i];
    if (c == '"') return std::make_pair(std::move(decoded), i + 1);
    if (c != '\\') {
      decoded.push_back(c);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'b': decoded.push_back('\b'); break;
      case 'f': decoded.push_back('\f'); break;
      case 'n': decoded.push_back('\n'); break;
      case 'r': decoded.push_back('\r'); break;
      case 't': decoded.push_back('\t'); break;
      case 'u': {
        unsigned code = 0;
        size_t digits = 0;
        for (; digits < 4 && i + 1 < text.size(); ++digits) {
          const int v = HexDigit(text[i + 1]);
          if (v < 0) break;
          code = code * 16 + static_cast<unsigned>(v);
          ++i;
        }
        // Names to mask are ASCII: anything else only has to not match.
        decoded.push_back(digits == 4 && code < 0x80 ? static_cast<char>(code) : '\x80');
        break;
      }
      default: decoded.push_back(text[i]); break;  // \" \\ \/ and anything odd
    }
  }
  return std::nullopt;
}

// Where the value that starts at text[start] ends: a string or a bracketed
// value as a whole (to the end of the text when cut off), anything else at
// the next comma, closing bracket or line end.
size_t ValueEnd(std::string_view text, size_t start) {
  if (text[start] == '"') return StringEnd(text, start);
  if (text[start] == '{' || text[start] == '[') {
    size_t depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
      switch (text[i]) {
        case '"': i = StringEnd(text, i) - 1; break;
        case '[':
        case '{': ++depth; break;
        case ']':
        case '}':
          if (--depth == 0) return i + 1;
          break;
        default: break;
      }
    }
    return text.size();
  }
  size_t end = text.find_first_of(",}]\n\r", start);
  if (end == std::string_view::npos) end = text.size();
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return end;
}

// Masks members in text that need not be JSON. Every double quote is tried
// as the start of a member name, so neither a broken string before a
// secret, nor a cut-off body, nor a value on the line after its name hides
// it.
std::string MaskMembersInText(std::string_view text, const std::vector<std::string>& members) {
  size_t longest = 0;
  for (const std::string& m : members) longest = std::max(longest, m.size());
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while ((i = text.find('"', i)) != std::string_view::npos) {
    const auto name = ShortString(text, i, longest);
    if (!name) {
      ++i;
      continue;
    }
    const size_t name_end = name->second;
    const size_t colon = SkipSpace(text, name_end);
    if (!IsOneOf(name->first, members) || colon == text.size() || text[colon] != ':') {
      i = name_end - 1;  // the closing quote may open the next string
      continue;
    }
    const size_t value = SkipSpace(text, colon + 1);
    if (value == text.size()) break;
    const size_t value_end = ValueEnd(text, value);
    if (value_end == value) {
      i = value;
      continue;
    }
    out.append(text.substr(copied, value - copied));
    out += std::string("\"") + kLogMask + "\"";
    copied = i = value_end;
  }
  out.append(text.substr(copied));
  return out;
}

void MaskJson(Json& j, const std::vector<std::string>& members) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (IsOneOf(key, members)) {
        value = kLogMask;
      } else {
        MaskJson(value, members);
      }
    }
  } else if (j.is_array()) {
    for (auto& e : j) MaskJson(e, members);
  }
}

// The text as masked, re-indented JSON, when it is one JSON document within
// the bounds.
std::optional<std::string> IndentedJson(std::string_view text, const std::vector<std::string>& members) {
  if (text.size() > kMaxIndentedBytes || NestsDeeperThan(text, kMaxIndentedDepth)) return std::nullopt;
  try {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    MaskJson(j, members);
    return j.dump(1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;  // shown as text, still masked
  }
}

// A whole JSON body is re-indented; otherwise each line that is a JSON
// document of its own is, and the rest is shown as it came. Secrets are
// masked across lines first, as a cut-off JSON body spreads a member over
// two of them.
std::string FormatBody(const std::string& whole_body, const LogMasks& masks) {
  // Cut before anything is copied or parsed; the masking below copes with
  // a body cut in the middle of a secret.
  const std::string body = base::ShortenText(whole_body, kMaxLoggedBodyBytes);
  if (auto whole = IndentedJson(body, masks.json_members)) return *whole;
  const std::string masked = MaskMembersInText(body, masks.json_members);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t nl = masked.find('\n', start);
    const std::string_view line =
        std::string_view(masked).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (auto json = IndentedJson(line, masks.json_members)) {
      out += *json;
    } else {
      out += line;
    }
    if (nl == std::string::npos) return out;
    out.push_back('\n');
    start = nl + 1;
  }
}

void AppendHeaders(std::string* out, const base::HttpHeaders& headers, const LogMasks& masks) {
  for (const auto& [name, value] : headers) {
    if (base::SameHeaderName(name, "Host")) continue;  // written from the URL
    *out += name + ": " + (IsOneOf(name, masks.headers) ? std::string(kLogMask) : value) + "\n";
  }
}

// How Go-based tooling prints a plain error value with %#v.
std::string ErrorLiteral(std::string_view message) {
  return base::TypedLiteral("errors.errorString", /*reference=*/true).Field("s", message).str();
}

class LoggingTransport final : public base::HttpTransport {
 public:
  LoggingTransport(std::string name, std::shared_ptr<base::HttpTransport> inner, LogMasks masks)
      : name_(std::move(name)), inner_(std::move(inner)), masks_(std::move(masks)) {}

  base::Result<base::HttpResponse> RoundTrip(const base::HttpRequest& request) override {
    if (LogEnabled(LogLevel::kDebug)) {
      LogDump("Request", "---[ REQUEST ]---------------------------------------", DumpRequest(request, masks_));
    }
    base::Result<base::HttpResponse> response = inner_->RoundTrip(request);
    if (response.ok() && LogEnabled(LogLevel::kDebug)) {
      LogDump("Response", "---[ RESPONSE ]--------------------------------------", DumpResponse(*response, masks_));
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
  const LogMasks masks_;
};

}  // namespace

base::Result<std::string> DumpRequest(const base::HttpRequest& request, const LogMasks& masks) {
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
  AppendHeaders(&out, request.headers, masks);
  if (!request.body.empty() && base::HeaderValue(request.headers, "Content-Length").empty()) {
    out += "Content-Length: " + std::to_string(request.body.size()) + "\n";
  }
  out += "\n";
  out += FormatBody(request.body, masks);
  return out;
}

base::Result<std::string> DumpResponse(const base::HttpResponse& response, const LogMasks& masks) {
  if (response.status_code < 100 || response.status_code > 999) {
    return base::Status::Error(base::Format("malformed HTTP status code %d", {int64_t{response.status_code}}));
  }
  const std::string status =
      response.status_text.empty() ? std::to_string(response.status_code) : response.status_text;
  std::string out = (response.proto.empty() ? std::string("HTTP/1.1") : response.proto) + " " + status + "\n";
  AppendHeaders(&out, response.headers, masks);
  out += "\n";
  out += FormatBody(response.body, masks);
  return out;
}

std::shared_ptr<base::HttpTransport> NewLoggingTransport(std::string name, std::shared_ptr<base::HttpTransport> inner,
                                                         LogMasks masks) {
  return std::make_shared<LoggingTransport>(std::move(name), std::move(inner), std::move(masks));
}

}  // namespace framework
