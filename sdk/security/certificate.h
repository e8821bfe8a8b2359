// SecCertificate: one X.509 certificate, made from its DER bytes, as the platform's
// security framework keeps certificates: the pieces of a peer's chain, and the anchors a
// caller pins (sdk/security/trust.h).
//
// A certificate does not change once made; any thread may use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace sdk {

class SecCertificate {
 public:
  // The certificate of the DER bytes; null when they are not exactly one DER certificate.
  static std::shared_ptr<SecCertificate> createWithData(std::string_view der);

  SecCertificate(const SecCertificate&) = delete;
  SecCertificate& operator=(const SecCertificate&) = delete;
  ~SecCertificate();

  // The chain a TLS peer presented, from OpenSSL's verification context during the
  // handshake: the peer's certificate first, then the others it sent. Empty when one of
  // them cannot be copied.
  static std::vector<std::shared_ptr<SecCertificate>> peerChainOf(X509_STORE_CTX* context);

  // The DER bytes.
  const std::string& data() const { return der_; }

  bool operator==(const SecCertificate& other) const { return der_ == other.der_; }

 private:
  friend class SecTrust;
  SecCertificate(X509* x509, std::string der) : x509_(x509), der_(std::move(der)) {}

  X509* const x509_;
  const std::string der_;
};

}  // namespace sdk
