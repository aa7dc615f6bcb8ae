/*
 * Makes a CA and server certificates in memory and wraps the latter in TLS contexts. Create must
 * come first: it generates both keys and the CA certificate, which later calls only read.
 * ServerContext then has NewCertificate issue a certificate for a host, signed with the CA key,
 * and caches the finished context under a mutex. OpenSSL failures leave their cause in the
 * library's error queue, from which OpenSslError builds the status text.
 */
#include "zelt-sim/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace zeltsim {
namespace {

using base::Status;

// These deleters let the early returns below release OpenSSL objects without cleanup code.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Reports the oldest queued error, then empties the queue, which is per thread, so that leftovers
// are not taken for the cause of a later failure.
std::string OpenSslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return what + ": " + buf;
}

// The context gives OpenSSL the certificates from which the key identifier extensions are
// computed. X509_add_ext stores a copy, so the extension is freed here whether or not adding it
// worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `subject_cn`, signed by issuer_key; self-signed (the
// CA) when issuer is null, else a server certificate for the names in `san`.
Cert NewCertificate(EVP_PKEY* key, const std::string& subject_cn, X509* issuer,
                    EVP_PKEY* issuer_key, long valid_days, const std::string& san = "") {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);  // tolerate skewed clocks
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_days * 86400);
  // The key has to be set before the extensions, since the "hash" subject key identifier is
  // computed from it.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("zelt-sim"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject_cn.c_str()), -1, -1,
                             0);
  // A self-signed certificate is its own issuer, so its subject name must be complete before it is
  // copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid:always" copies the issuer's subject key identifier and fails if the issuer has none,
    // so the CA certificate needs that extension too.
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, san);
  }
  if (!ok) return nullptr;
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    return nullptr;
  }
  return cert;
}

// The 16 bytes hold either result: inet_pton writes 4 for IPv4 and 16 for IPv6.
bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

struct CertificateAuthority::Keys {
  Pkey ca_key;
  Cert ca_cert;
  Pkey server_key;  // one key for all server certificates keeps start-up fast
};

// Defined here, where Keys is complete, because destroying the unique_ptr needs the full type.
CertificateAuthority::~CertificateAuthority() = default;

base::Result<std::shared_ptr<CertificateAuthority>> CertificateAuthority::Create() {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<CertificateAuthority> ca(new CertificateAuthority());
  ca->keys_ = std::make_unique<Keys>();
  ca->keys_->ca_key.reset(EVP_EC_gen("P-256"));
  ca->keys_->server_key.reset(EVP_EC_gen("P-256"));
  if (!ca->keys_->ca_key || !ca->keys_->server_key) {
    return Status::Error(OpenSslError("generating keys"));
  }
  ca->keys_->ca_cert = NewCertificate(ca->keys_->ca_key.get(), "zelt-sim local CA", nullptr,
                                      nullptr, 7);
  if (!ca->keys_->ca_cert) return Status::Error(OpenSslError("creating the CA certificate"));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca->keys_->ca_cert.get());
  char* data = nullptr;
  // The pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  ca->ca_pem_.assign(data, static_cast<size_t>(size));
  BIO_free(bio);
  return ca;
}

base::Status CertificateAuthority::WritePem(const std::string& path) const {
  // The temporary file sits beside the target because rename cannot cross file systems; the
  // process id keeps simulators that write the same path apart.
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << ca_pem_;
    // Flushing here brings buffered write errors to light before the rename replaces the old file.
    if (!out.flush()) return Status::Error("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return Status::Error("cannot write " + path);
  }
  return {};
}

base::Result<std::shared_ptr<boost::asio::ssl::context>> CertificateAuthority::ServerContext(
    const std::string& host) {
  // Held while the certificate is built, so two connections asking for the same new host end up
  // sharing one context.
  std::lock_guard<std::mutex> lock(mu_);
  auto found = contexts_.find(host);
  if (found != contexts_.end()) return found->second;

  std::string san = IsIpAddress(host) ? "IP:" + host : "DNS:" + host;
  if (host == "localhost") san += ",IP:127.0.0.1,IP:::1";
  Cert cert = NewCertificate(keys_->server_key.get(), host, keys_->ca_cert.get(),
                             keys_->ca_key.get(), 7, san);
  if (!cert) return Status::Error(OpenSslError("creating a certificate for " + host));

  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  ctx->set_options(boost::asio::ssl::context::default_workarounds |
                   boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                   boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1);
  SSL_CTX* native = ctx->native_handle();
  // The context takes its own references to certificate and key, so cert may be freed on return
  // and server_key can serve every host.
  if (SSL_CTX_use_certificate(native, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(native, keys_->server_key.get()) != 1 ||
      SSL_CTX_check_private_key(native) != 1) {
    return Status::Error(OpenSslError("loading the certificate for " + host));
  }
  // Reached only on success, so a host whose setup failed is tried afresh on the next call.
  contexts_[host] = ctx;
  return ctx;
}

}  // namespace zeltsim
