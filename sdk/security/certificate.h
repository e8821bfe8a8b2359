// SecCertificate: one X.509 certificate, made from its DER bytes, as the platform's
// security framework keeps certificates: the pieces of a peer's chain, and the anchors a
// caller pins (sdk/security/trust.h).
//
// A certificate does not change once made; any thread may use it.
#pragma once

#include <memory>
#include <mutex>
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
  // handshake: the peer's certificate first, then the others it sent. The certificates
  // share OpenSSL's objects (each holds a reference of its own), so they outlive the
  // context and the connection. Empty when one of them cannot be taken.
  static std::vector<std::shared_ptr<SecCertificate>> peerChainOf(X509_STORE_CTX* context);

  // The DER bytes; a certificate taken from a peer's chain encodes them on first use.
  const std::string& data() const;

  // The same certificate (the same DER bytes).
  bool operator==(const SecCertificate& other) const;

 private:
  friend class SecTrust;
  // Takes over one reference to `x509`.
  explicit SecCertificate(X509* x509) : x509_(x509) {}

  X509* const x509_;
  mutable std::once_flag encoded_;
  mutable std::string der_;
};

}  // namespace sdk
