// The throwaway identity of one plugin process for mutual TLS with the
// host: a fresh ECDSA P-256 key and a self-signed certificate for
// "localhost" that serves as both server and client identity.
#ifndef ZELT_FRAMEWORK_SERVER_CERTIFICATE_H_
#define ZELT_FRAMEWORK_SERVER_CERTIFICATE_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace framework {

struct Certificate {
  std::string key_pem;   // private: never logged
  std::string cert_pem;
  std::string cert_der;
};

base::Result<Certificate> GenerateCertificate();

// Standard base64 without padding, as the handshake line carries the
// certificate.
std::string Base64NoPadding(std::string_view bytes);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_CERTIFICATE_H_
