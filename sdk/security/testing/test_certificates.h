// Test helper: the certificates of make_test_certificates.sh (a test root, a foreign root,
// and server leaves for right.test, a wrong name, expired, not yet valid, self-signed and
// foreign-rooted), made with the openssl tool into the build's "test-certificates" folder
// by the first test program that needs them, and used by the others for a day (the test
// programs of a run share them; a lock keeps two programs from making them at once).
// Servers read the PEM files of the folder (sdk/network/testing/http_test_server.py);
// tests take the certificates as objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/security/certificate.h"

namespace sdk_test {

class TestCertificates {
 public:
  // The set, made or found on first use. ok() is false (and the test should fail) when
  // the openssl tool could not make them.
  static const TestCertificates& get();

  bool ok() const { return !folder_.empty(); }
  // The folder holding <name>.pem, <name>.key and <name>-chain.pem.
  const std::string& folder() const { return folder_; }
  // The first certificate of <name>.pem ("root", "foreign-root", "right", ...); null when
  // there is none.
  std::shared_ptr<sdk::SecCertificate> certificate(const std::string& name) const;
  // Every certificate of <name>-chain.pem, the leaf first.
  std::vector<std::shared_ptr<sdk::SecCertificate>> chain(const std::string& name) const;
  // Every certificate of a PEM file, in order.
  static std::vector<std::shared_ptr<sdk::SecCertificate>> certificatesInPemFile(const std::string& path);

 private:
  TestCertificates();
  std::string folder_;
};

}  // namespace sdk_test
