// SecTrust: whether a peer's certificate chain is to be trusted for the host it claims to
// be, as the platform's trust evaluation decides it. A trust is made for a chain (the
// peer's own certificate first, then the certificates it sent to prove it) and the host
// name the peer was reached by; evaluating it builds a path from the peer's certificate
// to an anchor and checks every certificate's signature, dates (at the process clock's
// time, sdk/foundation/clock.h) and use, and the peer's certificate against the host
// name (or, for an address literal, against its IP addresses).
//
// The anchors are the system's roots (Debian's ca-certificates, /etc/ssl/certs) unless
// the caller pins its own: then only those count, and a pinned anchor need not be a root.
//
// Results are the platform's numbers (SecTrustResultType); a chain that is trusted
// evaluates to kSecTrustResultUnspecified (trusted without an explicit choice of the
// user). Why a chain is not trusted is told by a status of the platform's numbering.
//
// Thread-safe: any thread may use a trust; evaluations of one trust are serialized.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/security/certificate.h"

namespace sdk {

enum SecTrustResultType : uint32_t {
  kSecTrustResultInvalid = 0,
  kSecTrustResultProceed = 1,
  kSecTrustResultConfirm = 2,
  kSecTrustResultDeny = 3,
  kSecTrustResultUnspecified = 4,
  kSecTrustResultRecoverableTrustFailure = 5,
  kSecTrustResultFatalTrustFailure = 6,
  kSecTrustResultOtherError = 7,
};

// Statuses of the security framework that trusts report.
enum SecStatus : int32_t {
  errSecSuccess = 0,
  errSecParam = -50,
  errSecAllocate = -108,
  // No path from the chain to an anchor.
  errSecCreateChainFailed = -25318,
  errSecHostNameMismatch = -67602,
  errSecCertificateExpired = -67818,
  errSecCertificateNotValidYet = -67819,
  // The chain is not to be trusted for another reason: the peer's certificate is its own
  // issuer, a signature does not verify, a certificate may not be used this way.
  errSecNotTrusted = -67843,
};

class SecTrust {
 public:
  // A trust for the chain, the peer's certificate first, as a TLS server reached by
  // `hostName` (empty: the name is not checked). Null for an empty chain or a null
  // certificate in it.
  static std::shared_ptr<SecTrust> createWithCertificates(std::vector<std::shared_ptr<SecCertificate>> certificates,
                                                          std::string hostName);

  SecTrust(const SecTrust&) = delete;
  SecTrust& operator=(const SecTrust&) = delete;

  // From now on only these anchors count (an empty list trusts nothing). Null entries
  // are skipped.
  void setAnchorCertificates(std::vector<std::shared_ptr<SecCertificate>> anchors);

  // Evaluates the chain. The status is errSecSuccess when an evaluation took place (the
  // result then says its outcome), errSecParam for a null result, errSecAllocate when
  // memory ran out (the result is then kSecTrustResultOtherError).
  int32_t evaluate(SecTrustResultType* result);
  // Evaluates the chain: whether it is trusted; when not, *error (may be null) says why.
  bool evaluateWithError(int32_t* error);

  int64_t certificateCount() const { return int64_t(certificates_.size()); }
  // The certificate at the index of the chain; null outside it.
  std::shared_ptr<SecCertificate> certificateAtIndex(int64_t index) const;
  const std::string& hostName() const { return hostName_; }

  // Adds these anchors to the system's roots in every evaluation that uses them; empty
  // restores the system's roots alone. For tests, whose servers present certificates of
  // a test root.
  static void setAdditionalSystemAnchorsForTesting(std::vector<std::shared_ptr<SecCertificate>> anchors);
  // A number that changes whenever the system's anchors change: whatever was judged
  // against the earlier anchors (a TLS session kept for resumption) is judged afresh.
  static uint64_t systemAnchorsGeneration();

 private:
  SecTrust(std::vector<std::shared_ptr<SecCertificate>> certificates, std::string hostName)
      : certificates_(std::move(certificates)), hostName_(std::move(hostName)) {}
  // The result and the status of one evaluation.
  SecTrustResultType run(int32_t* status);

  const std::vector<std::shared_ptr<SecCertificate>> certificates_;
  const std::string hostName_;
  std::mutex mutex_;  // guards the anchors and serializes evaluations
  bool pinned_ = false;
  std::vector<std::shared_ptr<SecCertificate>> anchors_;
};

}  // namespace sdk
