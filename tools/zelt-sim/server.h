// The network side: one loopback listener that speaks plain HTTP and
// HTTPS (told apart by the first byte a client sends) and also acts as an
// HTTPS proxy. A CONNECT to one of the API's real host names is answered,
// TLS is terminated with a certificate for that host from our CA, and the
// requests inside are served as if by the real API, so a client runs
// unmodified with HTTPS_PROXY pointing here. Each connection is served on
// a thread of its own, taken from those that wait for work, so that the
// simulator keeps up with clients that open a connection per request.
#ifndef ZELTSIM_SERVER_H_
#define ZELTSIM_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/status.h"
#include "zelt-sim/simulator.h"
#include "zelt-sim/tls.h"

namespace zeltsim {

// The host names a CONNECT may ask for: those of the API's endpoints.
const std::vector<std::string>& ApiHostNames();

class Server {
 public:
  Server(Simulator& sim, std::shared_ptr<CertificateAuthority> ca);
  ~Server();

  // Binds 127.0.0.1:port; port 0 picks a free one.
  base::Status Listen(uint16_t port);
  uint16_t port() const { return port_; }

  // Serves until Stop(), SIGINT or SIGTERM; returns once every connection
  // has ended.
  void Run();
  // Thread-safe; also ends connections that are open.
  void Stop();

 private:
  struct Origin;
  void Accept();
  void Work();
  void Serve(boost::asio::ip::tcp::socket socket);
  template <class Stream>
  void ServeHttp(Stream& stream, boost::asio::ip::tcp::socket& raw, const Origin& origin);
  template <class Stream>
  void ServeTunnel(Stream& stream, boost::asio::ip::tcp::socket& raw, const Origin& origin,
                   const std::string& target, unsigned version);
  void SetOrigin(SimRequest& req, const Origin& origin) const;
  bool Track(int fd);
  void Untrack(int fd);

  Simulator& sim_;
  std::shared_ptr<CertificateAuthority> ca_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  uint16_t port_ = 0;

  std::mutex mu_;
  std::condition_variable idle_;  // active_ reached 0
  std::condition_variable work_;  // a connection is pending, or stopped_
  std::deque<boost::asio::ip::tcp::socket> pending_;
  std::set<int> open_fds_;
  int active_ = 0;   // connection threads alive
  int waiting_ = 0;  // of those, the ones waiting for a connection
  bool stopped_ = false;
};

}  // namespace zeltsim

#endif  // ZELTSIM_SERVER_H_
