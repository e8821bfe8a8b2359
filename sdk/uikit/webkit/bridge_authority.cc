/*
 * Builds X.509 certificates with OpenSSL and wraps them in TLS server contexts. create() generates
 * two P-256 keys and a self-signed CA certificate; serverContextFor() then signs a leaf for the
 * host with the CA key, pairs it with the shared leaf key and keeps the finished context in
 * contexts_. CA and leaves come out of the same helper, told apart by the issuer and the ca flag.
 * The object owns the keys, the CA certificate and the cached contexts until eviction or its
 * destructor frees them.
 */
#include "sdk/uikit/webkit/bridge_authority.h"

#include <arpa/inet.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace sdk {
namespace {

constexpr long kDay = 24 * 60 * 60;

// A certificate of the key, signed by the issuer's key (itself when null), for the name.
X509* MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                      const std::string& subjectAltName) {
  X509* cert = X509_new();
  if (!cert) return nullptr;
  // The version field counts from zero: 2 means X.509 v3, which the extensions below require.
  bool ok = X509_set_version(cert, 2) == 1;
  unsigned char serial[16];
  ok = ok && RAND_bytes(serial, sizeof serial) == 1;
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
  ok = ok && number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -kDay) && X509_gmtime_adj(X509_getm_notAfter(cert), 7 * kDay);
  ok = ok && X509_set_pubkey(cert, key) == 1;
  X509_NAME* name = X509_get_subject_name(cert);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
  // When self-signed, the issuer is the subject name filled in just above, so this has to follow
  // the CN entry.
  ok = ok && X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name) == 1;
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  auto extend = [&](int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    bool added = extension && X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
  };
  ok = ok && extend(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  ok = ok && extend(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (!subjectAltName.empty()) ok = ok && extend(NID_subject_alt_name, subjectAltName);
  // The signature covers the fields and extensions, so it comes after all of them.
  ok = ok && X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::unique_ptr<BridgeAuthority> BridgeAuthority::create(std::string* error) {
  std::unique_ptr<BridgeAuthority> authority(new BridgeAuthority());
  authority->key_ = EVP_EC_gen("P-256");
  authority->leafKey_ = EVP_EC_gen("P-256");
  // A failed key leaves certificate_ null, so the one check below covers all three failures, and
  // the destructor frees whichever key was made.
  if (authority->key_ && authority->leafKey_)
    authority->certificate_ = MakeCertificate(authority->key_, "Page engine bridge", nullptr, nullptr, true, "");
  if (!authority->certificate_) {
    if (error) *error = "the bridge's certificate authority could not be made (OpenSSL)";
    return nullptr;
  }
  return authority;
}

BridgeAuthority::~BridgeAuthority() {
  for (auto& [host, context] : contexts_) SSL_CTX_free(context);
  X509_free(certificate_);
  EVP_PKEY_free(key_);
  EVP_PKEY_free(leafKey_);
}

SSL_CTX* BridgeAuthority::serverContextFor(const std::string& host) {
  if (auto it = contexts_.find(host); it != contexts_.end()) return it->second;
  if (host.empty() || host.size() > 253) return nullptr;
  std::string altName = (IsAddress(host) ? "IP:" : "DNS:") + host;
  // X.509 caps a common name at 64 characters; a longer host gets a fixed one and is named by the
  // subject alternative name alone.
  X509* leaf = MakeCertificate(leafKey_, host.size() <= 64 ? host : "bridge", certificate_, key_, false, altName);
  if (!leaf) return nullptr;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  bool ok = context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
            SSL_CTX_use_certificate(context, leaf) == 1 && SSL_CTX_use_PrivateKey(context, leafKey_) == 1 &&
            SSL_CTX_add1_chain_cert(context, certificate_) == 1;
  // The context took its own reference to the leaf, so this one is dropped on success and failure
  // alike.
  X509_free(leaf);
  if (!ok) {
    SSL_CTX_free(context);
    return nullptr;
  }
  // Bounded: a page cannot make the bridge keep a context per name it invents.
  if (contexts_.size() >= 512) {
    // The first entry in name order goes, not the oldest. Only the authority's reference is
    // dropped: a connection already created from the context holds its own.
    SSL_CTX_free(contexts_.begin()->second);
    contexts_.erase(contexts_.begin());
  }
  contexts_[host] = context;
  return context;
}

}  // namespace sdk
