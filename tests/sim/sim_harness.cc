/*
 * Runs zelt-sim as a child process and sends it signed or plain HTTP requests through libcurl.
 * SimProcess::Start writes the fixtures to a temporary directory, forks, and polls for the ready
 * file to learn the port. Api and Control then build an HttpCall, which Perform turns into one
 * transfer on a curl handle of its own. The child's pid is the shared state that decides who still
 * has to stop and reap it: -1 means there is nothing left to do.
 */
#include "sim_harness.h"

#include <openssl/sha.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace zeltsim::testing {
namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning less than the size
// received would make it abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  size_t colon = line.find(':');
  // Status lines such as "HTTP/1.1 200 OK" and the blank line at the end have no colon and are
  // skipped. Only the first colon splits, so values may contain more; a repeated name keeps its
  // last value.
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

std::string Hex(const unsigned char* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    // High half first: the byte 0x2f gives "2", then "f".
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 15]);
  }
  return out;
}

}  // namespace

// The outcome of the transfer is in reply.code and the HTTP status in reply.status, which stays 0
// if no response arrived. Callers that expect a connection to fail must therefore look at code.
HttpReply Perform(const HttpCall& call) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.send_body || call.method == "POST" || call.method == "PUT") {
    // libcurl does not copy this buffer, so call.body has to outlive the transfer. Setting it also
    // selects POST, and the custom request set above keeps the real verb on the wire.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  // A bare "Expect:" removes the header that libcurl may add by itself for larger bodies, so that
  // the handshake takes place only in calls that ask for it.
  curl_slist* headers =
      curl_slist_append(nullptr, call.expect_continue ? "Expect: 100-continue" : "Expect:");
  // By default libcurl sends the body after about a second without an interim answer. Ten minutes
  // is beyond the call's own timeout, so a missing answer shows up as a failed transfer.
  if (call.expect_continue) curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 600000L);
  for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // An explicit empty proxy keeps the environment's proxy settings out.
  curl_easy_setopt(curl, CURLOPT_PROXY, call.proxy.c_str());
  if (!call.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeout_ms);
  // Tests call this from several threads, where timeouts based on signals would be unsafe.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The list must live until the transfer is over, because the handle refers to it without
  // copying.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

std::string Signature(const Credentials& creds, const std::string& method, const std::string& url,
                      const std::string& body, int64_t timestamp) {
  // Order and separators are part of the signature. An empty body still leaves its place, as in
  // "...+GET+URL++1700000000".
  std::string text = creds.application_secret + "+" + creds.consumer_key + "+" + method + "+" +
                     url + "+" + body + "+" + std::to_string(timestamp);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "$1$" + Hex(digest, sizeof digest);
}

// Signs the call as it stands, so method, URL and body must be final before this; changing one of
// them afterwards makes the signature wrong.
void Sign(HttpCall& call, const Credentials& creds, int64_t timestamp) {
  call.headers.push_back("X-Zelt-Application: " + creds.application_key);
  call.headers.push_back("X-Zelt-Timestamp: " + std::to_string(timestamp));
  call.headers.push_back("X-Zelt-Consumer: " + creds.consumer_key);
  call.headers.push_back("X-Zelt-Signature: " +
                         Signature(creds, call.method, call.url, call.body, timestamp));
}

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<SimProcess> SimProcess::Start(const Json& fixtures) {
  std::unique_ptr<SimProcess> sim(new SimProcess());
  char dir_template[] = "/tmp/zelt-sim-test-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return nullptr;
  sim->dir_ = dir_template;
  std::string fixture_path = sim->dir_ + "/fixtures.json";
  std::string ready_path = sim->dir_ + "/ready.json";
  sim->ca_path_ = sim->dir_ + "/ca.pem";
  sim->journal_path_ = sim->dir_ + "/journal.jsonl";
  std::ofstream(fixture_path) << fixtures.dump(2);

  pid_t pid = fork();
  if (pid == 0) {
    // A test binary that crashes must not leave its simulator running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after the prctl call. One that died before
    // it shows as the child having been handed to process 1.
    if (getppid() == 1) _exit(127);
    // Port 0 lets the system pick a free port, so tests can run side by side; the ready file
    // reports which one it was.
    execl(ZELT_SIM_BINARY, ZELT_SIM_BINARY, "--port", "0", "--fixtures", fixture_path.c_str(),
          "--ready-file", ready_path.c_str(), "--ca-out", sim->ca_path_.c_str(), "--journal",
          sim->journal_path_.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  sim->pid_ = pid;
  // Start-up takes milliseconds; the bound only guards against a hang.
  for (int i = 0; i < 2000; ++i) {
    std::ifstream ready(ready_path);
    if (ready) {
      // With exceptions off, a file caught half written parses to a discarded value, which is no
      // object, and the loop simply tries again.
      Json info = Json::parse(ready, nullptr, false);
      if (info.is_object() && info.contains("port")) {
        sim->port_ = info["port"].get<int>();
        return sim;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::cerr << "zelt-sim exited at start-up with status " << status << "\n";
      // waitpid has already reaped the child, so its number may be reused; clearing it keeps the
      // destructor from signalling a stranger.
      sim->pid_ = -1;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::cerr << "zelt-sim did not become ready\n";
  // After 2000 rounds of 5 ms, about ten seconds. pid_ is still set here, so destroying sim stops
  // the hanging child and removes the directory.
  return nullptr;
}

// Checks before it sleeps, so even ms = 0 looks once. The result -1 stands for a timeout, for
// death by a signal and for a process already reaped; after a timeout pid_ stays set, which
// Terminate uses to tell the cases apart.
int SimProcess::WaitForExit(int ms) {
  if (pid_ <= 0) return -1;
  for (int waited = 0; waited <= ms; waited += 5) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

int SimProcess::Terminate() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = WaitForExit(10000);
  // Still set after ten seconds means SIGTERM had no effect, so the child is killed and reaped,
  // and the -1 from the wait is returned.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return status;
}

// The process goes first, since it could still write to its journal in the directory. The error
// code keeps a failed removal from throwing out of the destructor.
SimProcess::~SimProcess() {
  Terminate();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

HttpReply SimProcess::Api(const Credentials& creds, const std::string& method,
                          const std::string& path, const std::string& body) {
  HttpCall call;
  call.method = method;
  call.url = url() + "/1.0" + path;
  call.body = body;
  call.send_body = !body.empty();
  if (!body.empty()) call.headers.push_back("Content-Type: application/json;charset=utf-8");
  Sign(call, creds, UnixNow());
  return Perform(call);
}

// Unlike Api, this adds neither the /1.0 prefix nor a signature.
HttpReply SimProcess::Control(const std::string& method, const std::string& path,
                              const std::string& body) {
  HttpCall call;
  call.method = method;
  call.url = url() + path;
  call.body = body;
  call.send_body = !body.empty();
  return Perform(call);
}

// These values must match the account in BaseFixtures, or signed calls would not belong to a known
// consumer.
Credentials BaseCredentials() { return {"test-app-key", "test-app-secret", "test-consumer-key"}; }

// Tests count on these contents: two regions in p1, a single record in example.org, and zones gra
// and rbx on lb-1. Adding to them changes the expected numbers.
Json BaseFixtures() {
  return Json::parse(R"({
    "settings": {"polls": 1, "timestampWindowSeconds": 30},
    "accounts": [{"applicationKey": "test-app-key", "applicationSecret": "test-app-secret",
                  "consumerKey": "test-consumer-key"}],
    "zones": [{"name": "example.org", "records": [
        {"id": 12, "fieldType": "A", "subDomain": "www", "target": "192.0.2.1", "ttl": 60}]}],
    "ipBlocks": [{"block": "192.0.2.0/24"}],
    "ipLoadbalancing": [{"serviceName": "lb-1", "zone": ["gra", "rbx"], "offer": "lb1",
                         "ipLoadbalancing": "198.51.100.1", "state": "ok",
                         "metricsToken": "lb-token"}],
    "cloudProjects": [{"id": "p1", "regions": [{"name": "GRA1"}, {"name": "BHS3"}]}],
    "nexal": [{"name": "pn-1"}],
    "paymentMeans": {
      "bankAccounts": [{"id": 1, "description": "Main", "state": "valid"},
                       {"id": 2, "description": "Other", "state": "pendingValidation"}],
      "creditCards": [{"id": 7, "description": "Card", "state": "valid"}]}
  })");
}

}  // namespace zeltsim::testing
