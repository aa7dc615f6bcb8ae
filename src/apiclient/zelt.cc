/*
 * Turns a method, path and body into an HTTP request to the API, signs it if asked, sends it and
 * decodes the JSON answer. The verb methods all end in Call, which runs Attempt directly or
 * through the client's Policy; Attempt chains NewRequest, Do and UnmarshalResponse. NewClient must
 * succeed first, since LoadConfig sets the root URL that paths are appended to. The first signed
 * call makes a nested unsigned call to read the API's time, and the client keeps the resulting
 * offset. The clock and the signature endpoint hook are shared by all clients of the process.
 */
#include "apiclient/zelt.h"

#include <openssl/evp.h>

#include <cctype>
#include <limits>

#include "apiclient/answer_limits.h"
#include "apiclient/configuration.h"
#include "apiclient/curl_transport.h"
#include "base/text.h"

namespace apiclient {
namespace {

// Both pointers are read and written only under mutex. Readers copy the shared_ptr out, so a hook
// replaced meanwhile stays alive until its last user is done.
struct ModuleHooks {
  std::mutex mutex;
  std::shared_ptr<base::Clock> clock;                         // null: system clock
  std::shared_ptr<const SignatureEndpointFunc> signature_endpoint;  // null: root URL
};

// Built on first use, so it does not depend on the order of static initialisation; the language
// makes that first construction thread-safe.
ModuleHooks& Hooks() {
  static ModuleHooks hooks;
  return hooks;
}

std::string SignatureEndpointOf(const Client& client) {
  std::shared_ptr<const SignatureEndpointFunc> func;
  {
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    func = Hooks().signature_endpoint;
  }
  // Called after the lock is released: the function may be slow, or may itself use SetClock or
  // GetClock, which would deadlock on the same non-recursive mutex.
  return func ? (*func)(client) : client.RootURL();
}

// SHA-1 yields 20 bytes, so the result has 40 lower-case digits.
std::string Sha1Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex(2 * length, '0');
  static const char kDigits[] = "0123456789abcdef";
  // The high four bits come first: byte 0x3A gives '3' (0x3A >> 4 = 3) and then 'a' (0x3A & 0xF =
  // 10).
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return hex;
}

// Method names are HTTP tokens.
bool IsValidMethod(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    // Rejects controls, space, separators, DEL and bytes above it. "GET /x" fails on its space, so
    // a method cannot add words to the request line.
    if (c <= ' ' || c >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Bytes are compared as unsigned: as a signed char, the UTF-8 byte 0xC3 would be -61 and count as
// a control character. Spaces and bytes from 0x80 up pass.
bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// "GET" -> "Get", as HTTP client errors name the operation.
std::string OperationName(std::string_view method) {
  std::string op(method);
  // Starts at 1 to keep the first letter; an empty name skips the loop. The cast to unsigned char
  // is needed because tolower is undefined for negative values other than EOF.
  for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  return op;
}

// Rounds up, so 1 ns becomes 1 ms and 1.5 ms becomes 2 ms. Rounding down would turn a tiny limit
// into zero, the value that zero and negative timeouts map to.
std::chrono::milliseconds RequestTimeLimit(std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return std::chrono::milliseconds::zero();
  return std::chrono::ceil<std::chrono::milliseconds>(timeout);
}

}  // namespace

void SetClock(std::shared_ptr<base::Clock> clock) {
  std::lock_guard<std::mutex> lock(Hooks().mutex);
  Hooks().clock = std::move(clock);
}

std::shared_ptr<base::Clock> GetClock() {
  {
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    if (Hooks().clock) return Hooks().clock;
  }
  return base::RealClock();
}

void SetSignatureEndpoint(SignatureEndpointFunc func) {
  std::lock_guard<std::mutex> lock(Hooks().mutex);
  // An empty function is stored as a null pointer, which is what SignatureEndpointOf tests;
  // wrapped as it is, it would throw std::bad_function_call when called.
  Hooks().signature_endpoint =
      func ? std::make_shared<const SignatureEndpointFunc>(std::move(func)) : nullptr;
}

base::Result<std::shared_ptr<Client>> NewClient(std::string endpoint, std::string app_key,
                                                std::string app_secret, std::string consumer_key) {
  // The arguments must be in place before LoadConfig, which only fills fields that are still
  // empty. The client is built in shared storage because its mutex and atomic make it neither
  // copyable nor movable.
  auto client = std::make_shared<Client>();
  client->AppKey = std::move(app_key);
  client->AppSecret = std::move(app_secret);
  client->ConsumerKey = std::move(consumer_key);
  if (base::Status s = client->LoadConfig(endpoint); !s.ok()) return s;
  return client;
}

base::Status Client::LoadConfig(const std::string& endpoint_name) {
  IniFile config;
  for (const std::string& path : ConfigurationFiles()) AppendConfigurationFile(&config, path);

  // The name also selects the configuration section the three keys are read from, so with a root
  // URL as endpoint the section looked up is that URL.
  const std::string name =
      !endpoint_name.empty() ? endpoint_name
                            : GetConfigValue(config, "default", "endpoint", kDefaultEndpoint);
  if (AppKey.empty()) AppKey = GetConfigValue(config, name, "application_key", "");
  if (AppSecret.empty()) AppSecret = GetConfigValue(config, name, "application_secret", "");
  if (ConsumerKey.empty()) ConsumerKey = GetConfigValue(config, name, "consumer_key", "");

  // Any name with a slash is taken as the root URL unchanged, without a look at Endpoints.
  if (name.find('/') != std::string::npos) {
    endpoint_ = name;
  } else if (const auto it = Endpoints.find(name); it != Endpoints.end()) {
    endpoint_ = it->second;
  } else {
    endpoint_.clear();
  }

  // Errors are reported in a fixed order: endpoint, application key, secret. An empty ConsumerKey
  // is accepted, as one can be obtained later through a CkRequest.
  if (endpoint_.empty()) {
    return base::Status::Error("unknown endpoint '" + name +
                               "', consider checking 'Endpoints' list of using an URL");
  }
  if (AppKey.empty()) {
    return base::Status::Error(
        "missing application key, please check your configuration or consult the "
        "documentation to create one");
  }
  if (AppSecret.empty()) {
    return base::Status::Error(
        "missing application secret, please check your configuration or consult the "
        "documentation to create one");
  }
  return {};
}

// --- Calls ------------------------------------------------------------------

base::Status Client::Get(std::string_view path, ResponseTarget result) {
  // The last argument decides whether the call is signed. A nullptr body leaves the body text
  // empty and sends no Content-Type.
  return CallAPI("GET", path, nullptr, result, true);
}
base::Status Client::GetUnAuth(std::string_view path, ResponseTarget result) {
  return CallAPI("GET", path, nullptr, result, false);
}
base::Status Client::Post(std::string_view path, RequestBody body, ResponseTarget result) {
  return CallAPI("POST", path, body, result, true);
}
base::Status Client::PostUnAuth(std::string_view path, RequestBody body, ResponseTarget result) {
  return CallAPI("POST", path, body, result, false);
}
base::Status Client::Put(std::string_view path, RequestBody body, ResponseTarget result) {
  return CallAPI("PUT", path, body, result, true);
}
base::Status Client::PutUnAuth(std::string_view path, RequestBody body, ResponseTarget result) {
  return CallAPI("PUT", path, body, result, false);
}
base::Status Client::Delete(std::string_view path, ResponseTarget result) {
  return CallAPI("DELETE", path, nullptr, result, true);
}
base::Status Client::DeleteUnAuth(std::string_view path, ResponseTarget result) {
  return CallAPI("DELETE", path, nullptr, result, false);
}

base::Status Client::GetWithContext(const Context* ctx, std::string_view path,
                                    ResponseTarget result) {
  return CallAPIWithContext(ctx, "GET", path, nullptr, result, true);
}
base::Status Client::GetUnAuthWithContext(const Context* ctx, std::string_view path,
                                          ResponseTarget result) {
  return CallAPIWithContext(ctx, "GET", path, nullptr, result, false);
}
base::Status Client::PostWithContext(const Context* ctx, std::string_view path, RequestBody body,
                                     ResponseTarget result) {
  return CallAPIWithContext(ctx, "POST", path, body, result, true);
}
base::Status Client::PostUnAuthWithContext(const Context* ctx, std::string_view path,
                                           RequestBody body, ResponseTarget result) {
  return CallAPIWithContext(ctx, "POST", path, body, result, false);
}
base::Status Client::PutWithContext(const Context* ctx, std::string_view path, RequestBody body,
                                    ResponseTarget result) {
  return CallAPIWithContext(ctx, "PUT", path, body, result, true);
}
base::Status Client::PutUnAuthWithContext(const Context* ctx, std::string_view path,
                                          RequestBody body, ResponseTarget result) {
  return CallAPIWithContext(ctx, "PUT", path, body, result, false);
}
base::Status Client::DeleteWithContext(const Context* ctx, std::string_view path,
                                       ResponseTarget result) {
  return CallAPIWithContext(ctx, "DELETE", path, nullptr, result, true);
}
base::Status Client::DeleteUnAuthWithContext(const Context* ctx, std::string_view path,
                                             ResponseTarget result) {
  return CallAPIWithContext(ctx, "DELETE", path, nullptr, result, false);
}

base::Status Client::CallAPI(std::string_view method, std::string_view path, RequestBody body,
                             ResponseTarget result, bool need_auth) {
  return CallAPIWithContext(&Context::Background(), method, path, body, result, need_auth);
}

base::Status Client::CallAPIWithContext(const Context* ctx, std::string_view method,
                                        std::string_view path, RequestBody body,
                                        ResponseTarget result, bool need_auth) {
  return Call(ctx, method, path, body, result, need_auth).status;
}

Exchange Client::Call(const Context* ctx, std::string_view method, std::string_view path,
                      RequestBody body, ResponseTarget result, bool need_auth) {
  if (ctx == nullptr) {
    // Prepared all the same, as a call with a context would be.
    base::Result<base::HttpRequest> request = NewRequest(method, path, body, need_auth);
    // A preparation error, such as an invalid method, takes precedence over "nil context".
    return {request.ok() ? base::Status::Error("nil context") : request.status(), false, {}};
  }
  // The local copy keeps the policy object alive until Run returns.
  const std::shared_ptr<CallPolicy> policy = Policy;
  if (!policy) return Attempt(*ctx, method, path, body, result, need_auth);
  // The function captures this call's arguments by reference, so a policy must not keep it or run
  // it after Run has returned.
  return policy->Run(method, path, *ctx,
                     [&] { return Attempt(*ctx, method, path, body, result, need_auth); });
}

// A preparation failure reports sent as false, a failed exchange asks SentNothing, and once an
// answer came sent is true even if decoding fails.
Exchange Client::Attempt(const Context& ctx, std::string_view method, std::string_view path,
                         RequestBody body, ResponseTarget result, bool need_auth) {
  base::Result<base::HttpRequest> request = NewRequest(method, path, body, need_auth);
  if (!request.ok()) return {request.status(), false, {}};
  // Set after preparation, so it covers this request only. A clock fetch inside NewRequest goes
  // through CallAPI and runs under the background context instead.
  request->cancelled = ctx.flag();
  base::Result<base::HttpResponse> response = Do(*request);
  if (!response.ok()) return {response.status(), !SentNothing(response.status()), {}};
  // Braced initialisers are evaluated left to right, so UnmarshalResponse reads the query ID
  // header before the headers are moved out. Swapping these steps would lose it.
  return {UnmarshalResponse(*response, result), true, std::move(response->headers)};
}

base::Result<base::HttpRequest> Client::NewRequest(std::string_view method, std::string_view path,
                                                   RequestBody body, bool need_auth) {
  base::HttpRequest request;
  if (body.present()) {
    try {
      request.body = body.Serialize();
    } catch (const nlohmann::json::exception& e) {
      return base::Status::Error(std::string("json: ") + e.what());
    }
  }

  request.url = endpoint_;
  // Joined byte for byte with no slash added, so paths must begin with one: a root ending in
  // "/1.0" plus "/me" ends in "/1.0/me".
  request.url.append(path);
  if (!IsValidMethod(method)) {
    return base::Status::Error("net/http: invalid method \"" + std::string(method) + "\"");
  }
  // A line break in the URL would let a path rewrite the request line.
  if (HasControlCharacter(request.url)) {
    return base::Status::Error("parse \"" + request.url +
                               "\": net/url: invalid control character in URL");
  }
  request.method = std::string(method);

  if (body.present()) request.headers.emplace_back("Content-Type", "application/json;charset=utf-8");
  request.headers.emplace_back("X-Zelt-Application", AppKey);
  request.headers.emplace_back("Accept", "application/json");
  if (!UserAgent.empty()) request.headers.emplace_back("User-Agent", UserAgent);

  if (need_auth) {
    // The first signed call does a network round trip here. If that fails, the call fails too,
    // before its own request is sent.
    base::Result<std::chrono::nanoseconds> delta = TimeDelta();
    if (!delta.ok()) return delta.status();
    // Subtracting the offset (local minus API) gives API time. With the API at 1000 s when the
    // local clock said 1005 s, the offset is 5 s; at local 1010.7 s the result is 1005.7, floored
    // to 1005.
    const int64_t timestamp =
        std::chrono::floor<std::chrono::seconds>(GetClock()->Now() - *delta)
            .time_since_epoch()
            .count();
    // One text serves both the header and the signature, so the two cannot differ.
    const std::string timestamp_text = std::to_string(timestamp);
    request.headers.emplace_back("X-Zelt-Timestamp", timestamp_text);
    request.headers.emplace_back("X-Zelt-Consumer", ConsumerKey);

    std::string signed_text;
    signed_text.reserve(AppSecret.size() + ConsumerKey.size() + request.url.size() +
                        request.body.size() + 48);
    // The order and the "+" separators are part of what is hashed. For secret S, consumer key K,
    // root R and no body, a GET of "/me" at 1005 signs "S+K+GET+R/me++1005"; the empty body leaves
    // two plus signs in a row.
    signed_text.append(AppSecret).append("+").append(ConsumerKey).append("+");
    // Uses the hook's root rather than request.url, so the signed root may differ from the one
    // contacted while the path stays the same.
    signed_text.append(method).append("+").append(SignatureEndpointOf(*this)).append(path);
    signed_text.append("+").append(request.body).append("+").append(timestamp_text);
    request.headers.emplace_back("X-Zelt-Signature", "$1$" + Sha1Hex(signed_text));
  }

  request.timeout = RequestTimeLimit(Timeout);
  return request;
}

base::Result<base::HttpResponse> Client::Do(const base::HttpRequest& request) {
  // Held locally so that the request and its answer go to the same logger.
  const std::shared_ptr<apiclient::Logger> logger = Logger;
  if (logger) logger->LogRequest(request);
  const std::shared_ptr<base::HttpTransport> transport =
      Client.Transport ? Client.Transport : DefaultTransport();
  base::Result<base::HttpResponse> response = transport->RoundTrip(request);
  // Our transport stops at the bound itself; this holds it for any other.
  if (response.ok() && response->body.size() > kMaxAnswerBytes) response = AnswerTooLarge();
  // Covers both a failed exchange and an answer over the size limit, which is therefore never
  // logged as a response.
  if (!response.ok()) {
    std::string text = OperationName(request.method) + " \"" + request.url +
                       "\": " + response.status().message();
    // The new status is built from text alone, so the NothingSent payload has to be attached
    // again; Attempt relies on it to report sent as false.
    if (SentNothing(response.status())) return base::Status::WithPayload(std::move(text), NothingSent{});
    return base::Status::Error(std::move(text));
  }
  if (logger) logger->LogResponse(*response);
  return response;
}

base::Status Client::UnmarshalResponse(const base::HttpResponse& response, ResponseTarget result) {
  if (response.status_code < 200 || response.status_code >= 300) {
    APIError error;
    error.Code = response.status_code;
    // The status line decides Code; the body only supplies the message, and
    // a body that does not decode cleanly is the message itself.
    APIError decoded;
    base::Result<nlohmann::json> parsed = json::Parse(response.body);
    base::Status decoding = parsed.ok() ? json::ObjectReader(*parsed, "APIError")
                                              .Read("Message", &decoded.Message)
                                              .Read("Code", &decoded.Code)
                                              .Read("QueryID", &decoded.QueryID)
                                              .status()
                                        : parsed.status();
    // Either source is shortened, so a large error page cannot become an equally large message.
    error.Message = base::ShortenText(decoding.ok() ? decoded.Message : response.body,
                                      kMaxErrorMessageBytes);
    error.QueryID = base::HeaderValue(response.headers, "X-Zelt-QueryID");
    return error.ToStatus();
  }
  // An empty body, as with a 204, is a success and leaves the target untouched. With no target the
  // body is not even parsed, so malformed JSON goes unnoticed.
  if (response.body.empty() || !result.present()) return {};
  base::Result<nlohmann::json> parsed = json::Parse(response.body);
  if (!parsed.ok()) return parsed.status();
  return result.Decode(*parsed);
}

// --- Clock ------------------------------------------------------------------

base::Status Client::Ping() { return FetchApiTime().status(); }

// Asks the API anew on each call, unlike TimeDelta, which keeps its first successful result.
base::Result<std::chrono::system_clock::time_point> Client::Time() { return FetchApiTime(); }

base::Result<std::chrono::nanoseconds> Client::TimeDelta() { return ComputeTimeDelta(); }

base::Result<std::chrono::system_clock::time_point> Client::FetchApiTime() {
  int64_t seconds = 0;
  // Must stay unsigned: a signed call needs TimeDelta, which would come back here with
  // time_delta_mutex_ already held. The call also passes through Policy and Logger, so a policy
  // has to cope with a nested Run during the first signed call.
  if (base::Status s = GetUnAuth("/auth/time", &seconds); !s.ok()) return s;
  // A point in time holds 64-bit nanoseconds (to 2262). Half of that range
  // leaves room for the offset to the local clock and for the timestamps
  // computed from it; an answer outside it is no clock.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000000000 / 2;
  // The limit works out to 9223372036 / 2 = 4611686018 seconds, a date in 2116. Checking first
  // keeps the conversion to a time point below from overflowing.
  if (seconds < 0 || seconds > kMaxSeconds) {
    return base::Status::Error(base::Format(
        "the API time %d is out of range (seconds since 1970, at most %d)", {seconds, kMaxSeconds}));
  }
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

base::Result<std::chrono::nanoseconds> Client::ComputeTimeDelta() {
  // The offset is written before the flag is released, so a reader that
  // acquires the flag also sees the offset.
  if (time_delta_done_.load(std::memory_order_acquire)) return time_delta_;
  // Threads making their first signed call together wait here while one of them fetches the time.
  std::lock_guard<std::mutex> lock(time_delta_mutex_);
  // Another thread may have finished during the wait. Relaxed order is enough because the mutex
  // already orders the two threads.
  if (time_delta_done_.load(std::memory_order_relaxed)) return time_delta_;
  base::Result<std::chrono::system_clock::time_point> api_time = FetchApiTime();
  // A failure is not stored, so the next signed call tries again.
  if (!api_time.ok()) return api_time.status();
  // Read after the answer arrived, so the offset includes its travel time. It is computed once
  // against the clock in force now; a clock given to SetClock later is still corrected by this
  // offset.
  time_delta_ = GetClock()->Now() - api_time.value();
  time_delta_done_.store(true, std::memory_order_release);
  return time_delta_;
}

}  // namespace apiclient
