#include "sdk/security/certificate.h"

#include <openssl/x509.h>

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

}  // namespace sdk
