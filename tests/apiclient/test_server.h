// A loopback HTTP(S) server for client tests. It answers every request with
// a handler and records what it received, so tests can check exact bytes,
// headers and how many requests reached a path.
#ifndef ZELT_TESTS_APICLIENT_TEST_SERVER_H_
#define ZELT_TESTS_APICLIENT_TEST_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"

namespace apiclient::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query, or absolute URL via a proxy
  base::HttpHeaders headers;
  std::string body;

  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const { return base::HeaderValue(headers, name); }
};

struct Reply {
  int status = 200;
  std::string body;
  base::HttpHeaders headers;
  // Blanks sent after `body`, 64 KiB at a time (chunked, unless `headers`
  // announce a Content-Length), until they are all out or the client stops
  // reading: an answer too large to build in memory. The count of those
  // written goes to `padding_sent` when given.
  size_t padding = 0;
  std::atomic<size_t>* padding_sent = nullptr;
};

class TestServer {
 public:
  enum class Mode {
    kHttp,
    kHttps,   // certificate for 127.0.0.1 and localhost, signed by TestCaFile()
    kSilent,  // accepts connections and never answers
  };
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  explicit TestServer(Handler handler, Mode mode = Mode::kHttp);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string url() const;
  int port() const { return port_; }

  std::vector<ReceivedRequest> requests() const;
  size_t CountTarget(std::string_view target) const;
  // TLS handshakes that resumed an earlier session rather than verifying
  // the certificate again.
  int resumed_handshakes() const { return resumed_handshakes_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  Mode mode_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> resumed_handshakes_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<std::thread> connections_;
  std::vector<ReceivedRequest> requests_;
  std::shared_ptr<void> tls_context_;
};

// PEM file of the CA that signs the kHttps certificate.
const std::string& TestCaFile();

// A handler that answers "/auth/time" with `api_time` and everything else
// with 200 and `body`.
TestServer::Handler TimeAndBody(int64_t api_time, std::string body = "{}");

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // nullptr unsets
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace apiclient::testing

#endif  // ZELT_TESTS_APICLIENT_TEST_SERVER_H_
