// The simulator's own certificate authority. It is generated at start (an
// EC P-256 key, valid for a few days), written out as PEM for clients to
// trust, and signs one server certificate per host name on demand, so a
// client that verifies TLS sees the real API host names.
#ifndef ZELTSIM_TLS_H_
#define ZELTSIM_TLS_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "base/status.h"

namespace zeltsim {

class CertificateAuthority {
 public:
  static base::Result<std::shared_ptr<CertificateAuthority>> Create();
  ~CertificateAuthority();

  const std::string& certificate_pem() const { return ca_pem_; }
  // Writes the CA certificate (never its key) to `path`, atomically.
  base::Status WritePem(const std::string& path) const;

  // A TLS server context presenting a certificate for `host` (a DNS name
  // or an IP address), built once per host.
  base::Result<std::shared_ptr<boost::asio::ssl::context>> ServerContext(const std::string& host);

 private:
  struct Keys;
  CertificateAuthority() = default;

  std::unique_ptr<Keys> keys_;
  std::string ca_pem_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<boost::asio::ssl::context>> contexts_;
};

}  // namespace zeltsim

#endif  // ZELTSIM_TLS_H_
