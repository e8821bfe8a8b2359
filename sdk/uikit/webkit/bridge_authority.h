// The proxy bridge's certificate authority, made in memory at the start: an EC P-256 key
// and a self-signed CA certificate that are never written anywhere, and leaves for the
// hosts the page engine asks for, signed by it (one leaf key for all, valid from a day
// before now to a week after). The page engine trusts the bridge without them (it talks
// TLS to nothing else); the leaves give it the host's name all the same.
//
// Loading thread only (the bridge's).
#pragma once

#include <map>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace sdk {

class BridgeAuthority {
 public:
  // Null, with `error` set, when OpenSSL cannot make the key or the certificate.
  static std::unique_ptr<BridgeAuthority> create(std::string* error);
  ~BridgeAuthority();
  BridgeAuthority(const BridgeAuthority&) = delete;
  BridgeAuthority& operator=(const BridgeAuthority&) = delete;

  // A server context presenting a leaf for the host (a name or an address literal),
  // made once per host; null when the leaf cannot be made. Owned by the authority.
  SSL_CTX* serverContextFor(const std::string& host);
  // The CA certificate, for tests that check the leaves.
  X509* certificate() const { return certificate_; }

 private:
  BridgeAuthority() = default;

  EVP_PKEY* key_ = nullptr;      // the CA's
  X509* certificate_ = nullptr;  // the CA's
  EVP_PKEY* leafKey_ = nullptr;
  std::map<std::string, SSL_CTX*> contexts_;
};

}  // namespace sdk
