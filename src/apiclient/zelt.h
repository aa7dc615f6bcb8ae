// The Zelt API client: endpoints, credentials and signed JSON calls.
//
//   auto client = apiclient::NewClient("zelt-eu", app_key, app_secret, consumer_key);
//   if (!client.ok()) return client.status();
//   DomainZoneRecord created;
//   base::Status s = (*client)->Post("/domain/zone/example.com/record", &record, &created);
//   if (apiclient::HasAPICode(s, 404)) { ... }   // the APIError is the payload
//
// Bodies and results are any value json.h can encode or decode (records with
// field tables (record.h), lists, integers, nlohmann::json); nullptr means no body or
// "ignore the answer". Calls are safe from several threads at once.
#ifndef ZELT_APICLIENT_ZELT_H_
#define ZELT_APICLIENT_ZELT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "apiclient/context.h"
#include "apiclient/error.h"
#include "apiclient/json.h"
#include "base/clock.h"
#include "base/http.h"
#include "base/status.h"

namespace apiclient {

// Endpoint name -> root URL (HTTPS, path "/1.0", no trailing slash).
inline const std::map<std::string, std::string> Endpoints = {
    {"zelt-eu", "https://eu.api.zelt.com/1.0"},
    {"zelt-ca", "https://ca.api.zelt.com/1.0"},
    {"zelt-us", "https://api.us.zelt.com/1.0"},
    {"tarnel-eu", "https://eu.api.tarnel.com/1.0"},
    {"tarnel-ca", "https://ca.api.tarnel.com/1.0"},
    {"mivora-eu", "https://eu.api.mivora.com/1.0"},
    {"mivora-ca", "https://ca.api.mivora.com/1.0"},
    {"pellic-ca", "https://ca.api.pellic.com/1.0"},
};

inline constexpr std::string_view kDefaultEndpoint = "zelt-eu";

// Public for callers that want to recognise it; no call of this library
// returns it.
inline const base::Status ErrAPIDown = base::Status::Error(
    "zelt-client: the ZELT API is down, it does't respond to /time anymore");

// Sees every HTTP exchange of a client.
class Logger {
 public:
  virtual ~Logger() = default;
  // Just before the request is sent.
  virtual void LogRequest(const base::HttpRequest& request) = 0;
  // Just after an answer arrived (not called when none did).
  virtual void LogResponse(const base::HttpResponse& response) = 0;
};

// The HTTP client of a Client. Without a transport of its own, requests go
// through a process-wide default libcurl transport.
struct HttpClient {
  std::shared_ptr<base::HttpTransport> Transport;
};

// A request body: nullptr for none, or a pointer to any encodable value.
class RequestBody {
 public:
  RequestBody(std::nullptr_t) {}  // NOLINT: implicit by design
  template <class T>
  RequestBody(const T* value)  // NOLINT: implicit by design
      : value_(value), encode_(value ? &EncodeAs<T> : nullptr) {}

  bool present() const { return encode_ != nullptr; }
  // The compact JSON text.
  std::string Serialize() const { return encode_ ? encode_(value_) : std::string(); }

 private:
  template <class T>
  static std::string EncodeAs(const void* value) {
    return json::Marshal(*static_cast<const T*>(value));
  }
  const void* value_ = nullptr;
  std::string (*encode_)(const void*) = nullptr;
};

// Where an answer goes: nullptr to ignore it, or a pointer to any decodable
// value.
class ResponseTarget {
 public:
  ResponseTarget(std::nullptr_t) {}  // NOLINT: implicit by design
  template <class T>
  ResponseTarget(T* out)  // NOLINT: implicit by design
      : out_(out), decode_(out ? &DecodeAs<T> : nullptr) {}

  bool present() const { return decode_ != nullptr; }
  base::Status Decode(const nlohmann::json& value) const {
    return decode_ ? decode_(value, out_) : base::Status();
  }

 private:
  template <class T>
  static base::Status DecodeAs(const nlohmann::json& value, void* out) {
    return json::Decode(value, static_cast<T*>(out));
  }
  void* out_ = nullptr;
  base::Status (*decode_)(const nlohmann::json&, void*) = nullptr;
};

class CkRequest;

// What one attempt of a call came to.
struct Exchange {
  base::Status status;  // OK, an APIError, or why no usable answer came
  // Whether the request left the process: false when it could not be made
  // or the connection was refused (apiclient::NothingSent).
  bool sent = false;
  base::HttpHeaders answer_headers;  // of the HTTP answer, when one came
};

// Wraps each call of a client. The client hands Run a function that makes
// one attempt afresh (prepared, signed with a current timestamp, sent and
// decoded); how often and when it runs is the policy's. The client itself
// never repeats a request: without a policy each call is one attempt.
class CallPolicy {
 public:
  virtual ~CallPolicy() = default;
  virtual Exchange Run(std::string_view method, std::string_view path, const Context& ctx,
                       const std::function<Exchange()>& attempt) = 0;
};

// Build with NewClient. The public fields may be replaced between calls,
// never while calls run.
class Client {
 public:
  std::string AppKey;
  std::string AppSecret;
  std::string ConsumerKey;  // replaced by a successful CkRequest::Do

 private:
  std::string endpoint_;  // root URL that request paths are appended to

 public:
  HttpClient Client;
  std::shared_ptr<apiclient::Logger> Logger;  // none by default

 private:
  std::mutex time_delta_mutex_;
  std::atomic<bool> time_delta_done_{false};
  std::chrono::nanoseconds time_delta_{0};  // local clock minus API clock

 public:
  // Around every call (CallPolicy); none by default.
  std::shared_ptr<CallPolicy> Policy;
  // Sent as "User-Agent" when not empty.
  std::string UserAgent;

  // Bounds each whole exchange, from connecting to the last body byte.
  std::chrono::nanoseconds Timeout{std::chrono::seconds(180)};

  // The root URL requests go to.
  const std::string& RootURL() const { return endpoint_; }

  // Signed calls.
  base::Status Get(std::string_view path, ResponseTarget result);
  base::Status Post(std::string_view path, RequestBody body, ResponseTarget result);
  base::Status Put(std::string_view path, RequestBody body, ResponseTarget result);
  base::Status Delete(std::string_view path, ResponseTarget result);
  // Unsigned calls: no timestamp, consumer key or signature is sent.
  base::Status GetUnAuth(std::string_view path, ResponseTarget result);
  base::Status PostUnAuth(std::string_view path, RequestBody body, ResponseTarget result);
  base::Status PutUnAuth(std::string_view path, RequestBody body, ResponseTarget result);
  base::Status DeleteUnAuth(std::string_view path, ResponseTarget result);

  // The same with a cancellation context; a null context fails with
  // "nil context" before anything is sent.
  base::Status GetWithContext(const Context* ctx, std::string_view path, ResponseTarget result);
  base::Status PostWithContext(const Context* ctx, std::string_view path, RequestBody body,
                               ResponseTarget result);
  base::Status PutWithContext(const Context* ctx, std::string_view path, RequestBody body,
                              ResponseTarget result);
  base::Status DeleteWithContext(const Context* ctx, std::string_view path,
                                 ResponseTarget result);
  base::Status GetUnAuthWithContext(const Context* ctx, std::string_view path,
                                    ResponseTarget result);
  base::Status PostUnAuthWithContext(const Context* ctx, std::string_view path,
                                     RequestBody body, ResponseTarget result);
  base::Status PutUnAuthWithContext(const Context* ctx, std::string_view path,
                                    RequestBody body, ResponseTarget result);
  base::Status DeleteUnAuthWithContext(const Context* ctx, std::string_view path,
                                       ResponseTarget result);

  // Any method; a body may go with any of them (GET included) and is then
  // serialised, sent and signed as for POST.
  base::Status CallAPI(std::string_view method, std::string_view path, RequestBody body,
                       ResponseTarget result, bool need_auth);
  base::Status CallAPIWithContext(const Context* ctx, std::string_view method,
                                  std::string_view path, RequestBody body,
                                  ResponseTarget result, bool need_auth);

  // A call with what is known of its last attempt: CallAPIWithContext is
  // its status.
  Exchange Call(const Context* ctx, std::string_view method, std::string_view path,
                RequestBody body, ResponseTarget result, bool need_auth);

  // The building blocks of one attempt: prepare (and sign), send, decode.
  base::Result<base::HttpRequest> NewRequest(std::string_view method, std::string_view path,
                                             RequestBody body, bool need_auth);
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request);
  base::Status UnmarshalResponse(const base::HttpResponse& response, ResponseTarget result);

  // The API's clock: Ping checks that it answers, Time reads it, TimeDelta
  // is the local clock minus the API's, fetched once per client.
  base::Status Ping();
  base::Result<std::chrono::system_clock::time_point> Time();
  base::Result<std::chrono::nanoseconds> TimeDelta();

  // Consumer-key requests (apiclient/consumer_key.h).
  CkRequest NewCkRequest();
  CkRequest NewCkRequestWithRedirection(std::string redirection);

 private:
  friend base::Result<std::shared_ptr<class Client>> NewClient(std::string, std::string,
                                                               std::string, std::string);
  base::Status LoadConfig(const std::string& endpoint_name);
  base::Result<std::chrono::system_clock::time_point> FetchApiTime();
  base::Result<std::chrono::nanoseconds> ComputeTimeDelta();
  Exchange Attempt(const Context& ctx, std::string_view method, std::string_view path,
                   RequestBody body, ResponseTarget result, bool need_auth);
};

// A ready client, or the first configuration error. Empty arguments are
// filled from ZELT_* environment variables and the configuration files
// "/etc/zelt.conf", "~/.zelt.conf" and "./zelt.conf"; the endpoint is a
// name of Endpoints or a root URL, "zelt-eu" by default. No network access.
base::Result<std::shared_ptr<Client>> NewClient(std::string endpoint, std::string app_key,
                                                std::string app_secret, std::string consumer_key);

// The clock of request timestamps and clock offsets; nullptr restores the
// system clock. Thread-safe.
void SetClock(std::shared_ptr<base::Clock> clock);
std::shared_ptr<base::Clock> GetClock();

// The endpoint text signed into each request (by default the client's root
// URL); nullptr restores the default. Thread-safe.
using SignatureEndpointFunc = std::function<std::string(const Client&)>;
void SetSignatureEndpoint(SignatureEndpointFunc func);

}  // namespace apiclient

#endif  // ZELT_APICLIENT_ZELT_H_
