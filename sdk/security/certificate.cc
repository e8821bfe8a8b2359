#include "sdk/security/certificate.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace sdk {

std::shared_ptr<SecCertificate> SecCertificate::createWithData(std::string_view der) {
  if (der.empty()) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
  if (!x509) return nullptr;
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_free(x509);  // bytes after the certificate
    return nullptr;
  }
  return std::shared_ptr<SecCertificate>(new SecCertificate(x509, std::string(der)));
}

SecCertificate::~SecCertificate() { X509_free(x509_); }

std::vector<std::shared_ptr<SecCertificate>> SecCertificate::peerChainOf(X509_STORE_CTX* context) {
  std::vector<std::shared_ptr<SecCertificate>> chain;
  bool whole = true;
  auto add = [&chain, &whole](X509* x509) {
    unsigned char* der = nullptr;
    int length = i2d_X509(x509, &der);
    std::shared_ptr<SecCertificate> certificate;
    if (length > 0) certificate = createWithData(std::string_view(reinterpret_cast<char*>(der), size_t(length)));
    OPENSSL_free(der);
    if (certificate) {
      chain.push_back(std::move(certificate));
    } else {
      whole = false;
    }
  };
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (leaf) add(leaf);
  STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(context);
  for (int i = 0; rest && i < sk_X509_num(rest); i++)
    if (sk_X509_value(rest, i) != leaf) add(sk_X509_value(rest, i));
  // A chain with a piece missing would be judged as another chain.
  if (!whole) chain.clear();
  return chain;
}

}  // namespace sdk
