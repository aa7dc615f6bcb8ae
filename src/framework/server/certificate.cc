#include "framework/server/certificate.h"

#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace framework {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Valid a little before now (clock skew with the host) and for 30 years.
constexpr long kBackdateSeconds = 30;
constexpr long kLifetimeSeconds = 30L * 365 * 24 * 3600;

base::Status OpenSslError(const char* what) {
  return base::Status::Error(std::string("generating the TLS certificate: ") + what + " failed");
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// The key's SubjectPublicKeyInfo, filled in field by field: X509_set_pubkey
// goes through OpenSSL's encoder and decoder, whose first use builds tables
// of every algorithm, a sixth of all the work before the handshake line.
bool SetPublicKey(X509* cert, EVP_PKEY* key) {
  unsigned char* point = nullptr;
  const size_t size = EVP_PKEY_get1_encoded_public_key(key, &point);
  if (size == 0) return false;
  // On success the certificate owns the point.
  if (X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), OBJ_nid2obj(NID_X9_62_id_ecPublicKey), V_ASN1_OBJECT,
                             OBJ_nid2obj(NID_X9_62_prime256v1), point, static_cast<int>(size)) != 1) {
    OPENSSL_free(point);
    return false;
  }
  return true;
}

// The private key as PEM of the ECPrivateKey structure (RFC 5915), whose
// DER for P-256 is a fixed frame around the secret scalar and the public
// point; PEM_write_bio_PrivateKey would build OpenSSL's encoder tables.
bool WritePrivateKey(BIO* out, EVP_PKEY* key) {
  static constexpr unsigned char kHead[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
  static constexpr unsigned char kCurve[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,
                                             0xa1, 0x44, 0x03, 0x42, 0x00};
  constexpr size_t kScalar = 32, kPoint = 65;
  unsigned char der[sizeof kHead + kScalar + sizeof kCurve + kPoint];
  BIGNUM* secret = nullptr;
  unsigned char* point = nullptr;
  bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &secret) == 1 &&
            BN_bn2binpad(secret, der + sizeof kHead, kScalar) == kScalar &&
            EVP_PKEY_get1_encoded_public_key(key, &point) == kPoint;
  if (ok) {
    std::memcpy(der, kHead, sizeof kHead);
    std::memcpy(der + sizeof kHead + kScalar, kCurve, sizeof kCurve);
    std::memcpy(der + sizeof kHead + kScalar + sizeof kCurve, point, kPoint);
    ok = PEM_write_bio(out, "EC PRIVATE KEY", "", der, sizeof der) > 0;
  }
  OPENSSL_cleanse(der, sizeof der);
  BN_clear_free(secret);
  OPENSSL_free(point);
  return ok;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace

base::Result<Certificate> GenerateCertificate() {
  // P-256 rather than the P-521 of the hosts' own certificates: the hosts
  // accept any ECDSA curve, and P-256 has OpenSSL's fast implementation,
  // which takes the key and signature from some 5 ms to well under one
  // before the handshake line.
  PKey key(EVP_EC_gen("P-256"));
  if (!key) return OpenSslError("key generation");

  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) return OpenSslError("certificate allocation");

  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return OpenSslError("serial number");
  serial_bytes[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
    return OpenSslError("serial number");
  }

  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kLifetimeSeconds)) {
    return OpenSslError("validity");
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                 -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1) {
    return OpenSslError("subject");
  }
  if (!SetPublicKey(cert.get(), key.get())) return OpenSslError("public key");

  if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign") ||
      !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth") ||
      !AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost") ||
      !AddExtension(cert.get(), NID_subject_key_identifier, "hash")) {
    return OpenSslError("extensions");
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return OpenSslError("signing");

  Certificate out;
  Bio key_bio(BIO_new(BIO_s_mem()));
  if (!key_bio || !WritePrivateKey(key_bio.get(), key.get())) {
    return OpenSslError("key encoding");
  }
  out.key_pem = BioText(key_bio.get());

  Bio cert_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) return OpenSslError("certificate encoding");
  out.cert_pem = BioText(cert_bio.get());

  int der_size = i2d_X509(cert.get(), nullptr);
  if (der_size <= 0) return OpenSslError("certificate encoding");
  out.cert_der.resize(static_cast<size_t>(der_size));
  auto* der = reinterpret_cast<unsigned char*>(out.cert_der.data());
  if (i2d_X509(cert.get(), &der) != der_size) return OpenSslError("certificate encoding");
  return out;
}

std::string Base64NoPadding(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

}  // namespace framework
