/*
 * Wraps OpenSSL certificates, each object owning one reference that its destructor releases. They
 * come either from DER bytes, which are kept as given, or from a peer's chain, whose encoding
 * waits until data() is called.
 */
#include "sdk/security/certificate.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace sdk {

std::shared_ptr<SecCertificate> SecCertificate::createWithData(std::string_view der) {
  if (der.empty()) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
  if (!x509) return nullptr;
  // d2i_X509 moves p past what it parsed, so p short of the end means extra bytes follow.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_free(x509);  // bytes after the certificate
    return nullptr;
  }
  std::shared_ptr<SecCertificate> certificate(new SecCertificate(x509));
  // Uses up the once_flag, so data() returns these bytes and doesn't encode again.
  std::call_once(certificate->encoded_, [&] { certificate->der_ = std::string(der); });
  return certificate;
}

SecCertificate::~SecCertificate() { X509_free(x509_); }

const std::string& SecCertificate::data() const {
  std::call_once(encoded_, [this] {
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, which must be freed here. If encoding fails,
    // der_ stays empty and is not retried.
    int length = i2d_X509(x509_, &der);
    if (length > 0) der_.assign(reinterpret_cast<char*>(der), size_t(length));
    OPENSSL_free(der);
  });
  return der_;
}

bool SecCertificate::operator==(const SecCertificate& other) const {
  // OpenSSL compares the digests it keeps of both encodings, then the encodings.
  return X509_cmp(x509_, other.x509_) == 0;
}

std::vector<std::shared_ptr<SecCertificate>> SecCertificate::peerChainOf(X509_STORE_CTX* context) {
  std::vector<std::shared_ptr<SecCertificate>> chain;
  bool whole = true;
  auto add = [&chain, &whole](X509* x509) {
    // The context keeps its own reference, so another is taken for the destructor to release.
    if (X509_up_ref(x509) == 1) {
      chain.push_back(std::shared_ptr<SecCertificate>(new SecCertificate(x509)));
    } else {
      whole = false;
    }
  };
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (leaf) add(leaf);
  STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(context);
  // The peer's own certificate can be in this stack too, so it is skipped by pointer to avoid
  // listing it twice.
  for (int i = 0; rest && i < sk_X509_num(rest); i++)
    if (sk_X509_value(rest, i) != leaf) add(sk_X509_value(rest, i));
  // A chain with a piece missing would be judged as another chain.
  if (!whole) chain.clear();
  return chain;
}

}  // namespace sdk
