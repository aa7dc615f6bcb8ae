// Test harness for zelt-sim: starts the real binary on a free port with a
// fixture, waits for its ready file, and talks to it with libcurl. Signing
// is computed here with OpenSSL, independently of the simulator's code, so
// the tests check the simulator against the wire format itself.
#ifndef ZELT_TESTS_SIM_SIM_HARNESS_H_
#define ZELT_TESTS_SIM_SIM_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace zeltsim::testing {

using Json = nlohmann::json;

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::string body;
  bool send_body = false;  // also for GET; POST/PUT always send `body`
  std::vector<std::string> headers;  // "Name: value"
  std::string proxy;                 // e.g. "http://127.0.0.1:1234"; empty: direct
  std::string ca_file;               // verify TLS against this CA
  long timeout_ms = 15000;
  // Send "Expect: 100-continue" and hold the body until the server agrees.
  bool expect_continue = false;
};

struct HttpReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  Json json() const { return Json::parse(body, nullptr, false); }
};

HttpReply Perform(const HttpCall& call);

struct Credentials {
  std::string application_key;
  std::string application_secret;
  std::string consumer_key;
};

// "$1$" + hex SHA-1 of "secret+consumer+METHOD+URL+BODY+TIMESTAMP".
std::string Signature(const Credentials& creds, const std::string& method, const std::string& url,
                      const std::string& body, int64_t timestamp);

// Adds the application key and, when `timestamp` is given, the signature
// headers to `call` for its method, URL and body.
void Sign(HttpCall& call, const Credentials& creds, int64_t timestamp);

int64_t UnixNow();

// A running zelt-sim process, stopped with SIGTERM when destroyed.
class SimProcess {
 public:
  // Starts the binary with `fixtures`; returns null (and prints why) on failure.
  static std::unique_ptr<SimProcess> Start(const Json& fixtures);
  ~SimProcess();

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_path() const { return ca_path_; }
  const std::string& journal_path() const { return journal_path_; }
  pid_t pid() const { return pid_; }

  // Sends SIGTERM and waits; returns the exit status (or -1).
  int Terminate();
  // Waits for the process to end on its own within `ms`; exit status or -1.
  int WaitForExit(int ms);

  // Signed call under /1.0 with these credentials, direct plain HTTP.
  HttpReply Api(const Credentials& creds, const std::string& method, const std::string& path,
                const std::string& body = "");
  // Control API call ("/_sim/...").
  HttpReply Control(const std::string& method, const std::string& path,
                    const std::string& body = "");

 private:
  SimProcess() = default;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string ca_path_;
  std::string journal_path_;
};

// A small fixture with one account (the credentials below) and one of each
// kind of object; tests add what they need on top.
Json BaseFixtures();
Credentials BaseCredentials();

}  // namespace zeltsim::testing

#endif  // ZELT_TESTS_SIM_SIM_HARNESS_H_
