#include "zelt-sim/server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <openssl/crypto.h>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace zeltsim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kBodyLimit = 64u << 20;
constexpr int kIdleSeconds = 120;  // a silent client is dropped after this
// How long a connection thread with nothing to do waits for the next one.
constexpr auto kWorkerIdle = std::chrono::seconds(10);

void SetSocketOptions(tcp::socket& socket) {
  timeval tv{kIdleSeconds, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Every write is a whole answer, handshake flight or tunnel reply: send it
  // now. With Nagle's algorithm a small write that follows another waits for
  // the client's delayed acknowledgement, some 40 ms on every exchange.
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

http::response<http::string_body> Message(const SimResponse& resp, unsigned version,
                                          bool keep_alive) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(resp.status));
  res.set(http::field::server, "zelt-sim");
  res.set(http::field::content_type, resp.content_type);
  for (const auto& [name, value] : resp.headers) res.insert(name, value);
  // HTTP allows no body with these (an injected 204, say); sending one
  // would be a protocol error.
  if (resp.status != 204 && resp.status != 304) res.body() = resp.body;
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

template <class Stream>
void WriteResponse(Stream& stream, const SimResponse& resp, unsigned version, bool keep_alive,
                   beast::error_code& ec) {
  http::response<http::string_body> res = Message(resp, version, keep_alive);
  http::write(stream, res, ec);
}

// The header announces the whole body; only its first `cut` bytes follow.
template <class Stream>
void WriteCutResponse(Stream& stream, const SimResponse& resp, unsigned version, size_t cut,
                      beast::error_code& ec) {
  http::response<http::string_body> res = Message(resp, version, /*keep_alive=*/false);
  http::response_serializer<http::string_body> serializer(res);
  http::write_header(stream, serializer, ec);
  if (!ec) asio::write(stream, asio::buffer(res.body().data(), std::min(cut, res.body().size())), ec);
}

// The request as the simulator sees it, without where it came from.
SimRequest FromMessage(http::request<http::string_body>& msg) {
  SimRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg) {
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  req.body = std::move(msg.body());
  return req;
}

bool AllowedProxyTarget(const std::string& target, std::string* host) {
  size_t colon = target.rfind(':');
  if (colon == std::string::npos || target.substr(colon + 1) != "443") return false;
  *host = target.substr(0, colon);
  for (const std::string& allowed : ApiHostNames()) {
    if (allowed == *host) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& ApiHostNames() {
  static const std::vector<std::string> hosts = {
      "eu.api.zelt.com",   "ca.api.zelt.com",   "api.us.zelt.com",   "eu.api.tarnel.com",
      "ca.api.tarnel.com", "eu.api.mivora.com", "ca.api.mivora.com", "ca.api.pellic.com"};
  return hosts;
}

struct Server::Origin {
  std::string scheme;      // "http" or "https"
  std::string proxy_host;  // set inside a CONNECT tunnel
  bool peer_is_loopback = false;
};

Server::Server(Simulator& sim, std::shared_ptr<CertificateAuthority> ca)
    : sim_(sim), ca_(std::move(ca)), acceptor_(io_), signals_(io_, SIGINT, SIGTERM) {}

Server::~Server() = default;

base::Status Server::Listen(uint16_t port) {
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return base::Status::Error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                               ec.message());
  }
  port_ = acceptor_.local_endpoint().port();
  return {};
}

void Server::Run() {
  signals_.async_wait([this](const beast::error_code& ec, int) {
    if (!ec) Stop();
  });
  Accept();
  io_.run();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void Server::Stop() {
  sim_.Stop();
  asio::post(io_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    signals_.cancel(ignored);
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    // Unblocks the connection threads; they end on their own, and so do
    // the waiting ones.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    work_.notify_all();
  });
}

void Server::Accept() {
  acceptor_.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
    if (ec) {
      if (acceptor_.is_open()) Accept();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_.push_back(std::move(socket));
      // Waiting threads that have not woken yet may already be promised
      // to earlier connections.
      if (pending_.size() <= static_cast<size_t>(waiting_)) {
        work_.notify_one();
      } else {
        ++active_;
        std::thread([this] { Work(); }).detach();
      }
    }
    Accept();
  });
}

// A connection thread serves one connection after another. Starting and
// ending a thread per connection cost more than the TLS handshake: each
// stack unmapped stops every CPU the process runs on to flush its TLB.
void Server::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    ++waiting_;
    const bool got = work_.wait_for(lock, kWorkerIdle, [this] { return stopped_ || !pending_.empty(); });
    --waiting_;
    if (!got || pending_.empty()) break;  // idle too long, or stopped
    tcp::socket socket = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    Serve(std::move(socket));
    lock.lock();
  }
  lock.unlock();
  // Frees this thread's OpenSSL state now: the process may exit right
  // after the last connection, before thread-exit handlers run.
  OPENSSL_thread_stop();
  lock.lock();
  if (--active_ == 0) idle_.notify_all();
}

bool Server::Track(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return false;
  open_fds_.insert(fd);
  return true;
}

void Server::Untrack(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  open_fds_.erase(fd);
}

void Server::Serve(tcp::socket socket) {
  int fd = socket.native_handle();
  if (!Track(fd)) return;
  SetSocketOptions(socket);
  beast::error_code ec;
  Origin origin;
  tcp::endpoint peer = socket.remote_endpoint(ec);
  origin.peer_is_loopback = !ec && peer.address().is_loopback();

  // Whatever goes wrong on one connection ends that connection only.
  try {
    unsigned char first = 0;
    size_t peeked = socket.receive(asio::buffer(&first, 1), tcp::socket::message_peek, ec);
    if (!ec && peeked == 1) {
      if (first == 0x16) {  // a TLS handshake record: HTTPS straight to us
        auto ctx = ca_->ServerContext("localhost");
        if (ctx.ok()) {
          asio::ssl::stream<tcp::socket&> tls(socket, **ctx);
          tls.handshake(asio::ssl::stream_base::server, ec);
          if (!ec) sim_.CountHandshake(SSL_session_reused(tls.native_handle()) == 1);
          origin.scheme = "https";
          if (!ec) ServeHttp(tls, socket, origin);
          if (!ec) SSL_shutdown(tls.native_handle());
        }
      } else {
        origin.scheme = "http";
        ServeHttp(socket, socket, origin);
      }
    }
  } catch (const std::exception&) {
  }
  Untrack(fd);
  socket.close(ec);
}

// The origin the client addressed, over which it signed: the CONNECT host
// inside a tunnel, else the Host header.
void Server::SetOrigin(SimRequest& req, const Origin& origin) const {
  req.peer_is_loopback = origin.peer_is_loopback;
  req.via_proxy = !origin.proxy_host.empty();
  if (req.via_proxy) {
    req.origin = "https://" + origin.proxy_host;
  } else {
    std::string host = req.Header("Host");
    req.origin = origin.scheme + "://" + (host.empty() ? "127.0.0.1:" + std::to_string(port_) : host);
  }
}

// A CONNECT: the proxy tunnel to one of the API's host names, whose TLS we
// end with a certificate for that name.
template <class Stream>
void Server::ServeTunnel(Stream& stream, tcp::socket& raw, const Origin& origin,
                         const std::string& target, unsigned version) {
  beast::error_code ec;
  std::string host;
  bool allowed = origin.scheme == "http" && origin.proxy_host.empty() &&
                 AllowedProxyTarget(target, &host);
  if (!allowed) {
    WriteResponse(stream,
                  ErrorReply(403, "CONNECT is only served for the API's host names on "
                                  "port 443, not " + target),
                  version, false, ec);
    return;
  }
  // No Content-Length on a 2xx CONNECT answer: the tunnel starts here.
  asio::write(raw, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
  auto ctx = ca_->ServerContext(host);
  if (ec || !ctx.ok()) return;
  asio::ssl::stream<tcp::socket&> tls(raw, **ctx);
  tls.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  sim_.CountHandshake(SSL_session_reused(tls.native_handle()) == 1);
  Origin tunnel{"https", host, origin.peer_is_loopback};
  ServeHttp(tls, raw, tunnel);
  SSL_shutdown(tls.native_handle());
}

template <class Stream>
void Server::ServeHttp(Stream& stream, tcp::socket& raw, const Origin& origin) {
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    parser.header_limit(64 * 1024);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    if (!ec && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      // Clients hold the body back until told to go on (or a timer runs out).
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      http::write(stream, go_on, ec);
    }
    if (!ec && !parser.is_done()) http::read(stream, buffer, parser, ec);
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated) {
      return;
    }
    if (ec) {
      // Not HTTP we can read: answer in the API's error shape if the peer
      // is still there, then give up on the connection.
      beast::error_code ignored;
      WriteResponse(stream, WithQueryId(ErrorReply(400, "Malformed HTTP request: " + ec.message())),
                    11, false, ignored);
      return;
    }
    http::request<http::string_body>& msg = parser.get();

    if (msg.method() == http::verb::connect) {
      ServeTunnel(stream, raw, origin, std::string(msg.target()), msg.version());
      return;
    }

    SimRequest req = FromMessage(msg);
    SetOrigin(req, origin);

    SimResponse resp = sim_.Handle(req);
    if (resp.drop_connection) return;
    if (resp.cut_body_at) {
      WriteCutResponse(stream, resp, msg.version(), *resp.cut_body_at, ec);
      return;
    }
    bool keep_alive = msg.keep_alive() && !resp.shutdown_after;
    WriteResponse(stream, resp, msg.version(), keep_alive, ec);
    if (resp.shutdown_after) Stop();
    if (ec || !keep_alive) return;
  }
}

}  // namespace zeltsim
