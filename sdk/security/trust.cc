/*
 * Decides whether a server's certificate chain leads to an accepted anchor, is in date and fits
 * the host name. Both evaluate methods go through run, which picks a store (the object's own
 * anchors once set, otherwise one system store shared by the process), lets OpenSSL verify the
 * chain, and turns the faults gathered by the callback into one result and status. The object's
 * mutex covers its anchors and the whole evaluation; the shared store has a mutex of its own,
 * taken second.
 */
#include "sdk/security/trust.h"

#include <atomic>
#include <ctime>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/url.h"

namespace sdk {
namespace {

constexpr char kSystemRootsFolder[] = "/etc/ssl/certs";

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::shared_ptr<X509_STORE>;

// A store of the system's roots (looked up in the hashed folder when first needed) and of
// the extra anchors.
Store MakeSystemStore(const std::vector<X509*>& extra) {
  Store store(X509_STORE_new(), StoreFree());
  if (!store) return nullptr;
  X509_STORE_load_path(store.get(), kSystemRootsFolder);  // a missing folder leaves no roots
  for (X509* x509 : extra) X509_STORE_add_cert(store.get(), x509);
  return store;
}

// The store is built on first use and replaced as a whole. Evaluations copy the shared pointer
// under the mutex, so one already under way keeps its store alive after a replacement.
struct SystemStoreSlot {
  std::mutex mutex;
  Store store;
};

SystemStoreSlot& SystemStore() {
  static SystemStoreSlot* slot = new SystemStoreSlot;  // never destroyed: evaluations may run at exit
  return *slot;
}

// Goes up by one with each replacement of the system store, so a caller can compare two readings
// to learn whether earlier verdicts rest on other anchors.
std::atomic<uint64_t> g_anchorsGeneration{0};

// What an evaluation met, gathered by the verification callback so that the worst fault
// decides (OpenSSL stops at the first otherwise).
struct Faults {
  bool fatal = false;
  bool noPath = false;
  bool selfSigned = false;
  bool expired = false;
  bool notYetValid = false;
  bool nameMismatch = false;
  bool any() const { return fatal || noPath || selfSigned || expired || notYetValid || nameMismatch; }
};

// OpenSSL calls this with ok 0 for each fault. Since it returns 1 every time, X509_verify_cert may
// report success for a faulty chain, and run must look at the faults as well.
int CollectFault(int ok, X509_STORE_CTX* context) {
  if (ok) return 1;
  auto* faults = static_cast<Faults*>(X509_STORE_CTX_get_app_data(context));
  switch (X509_STORE_CTX_get_error(context)) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    // The chain does end in a self-signed certificate, but one that is not among the anchors, so
    // it counts as having no path. A lone self-signed leaf is told apart below.
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: faults->noPath = true; break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: faults->selfSigned = true; break;
    case X509_V_ERR_CERT_HAS_EXPIRED: faults->expired = true; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: faults->notYetValid = true; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: faults->nameMismatch = true; break;
    // Whatever has no case of its own, a bad signature for example, counts as fatal, so an
    // unfamiliar error is never passed over.
    default: faults->fatal = true; break;
  }
  return 1;  // go on, to meet every fault
}

}  // namespace

std::shared_ptr<SecTrust> SecTrust::createWithCertificates(std::vector<std::shared_ptr<SecCertificate>> certificates,
                                                           std::string hostName) {
  if (certificates.empty()) return nullptr;
  for (const auto& certificate : certificates)
    if (!certificate) return nullptr;
  return std::shared_ptr<SecTrust>(new SecTrust(std::move(certificates), std::move(hostName)));
}

void SecTrust::setAnchorCertificates(std::vector<std::shared_ptr<SecCertificate>> anchors) {
  // run dereferences each anchor, so nulls must not get into the list.
  std::erase(anchors, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  anchors_ = std::move(anchors);
  // Set even for an empty list: evaluation then has no anchors at all rather than falling back to
  // the system's.
  pinned_ = true;
}

std::shared_ptr<SecCertificate> SecTrust::certificateAtIndex(int64_t index) const {
  if (index < 0 || index >= certificateCount()) return nullptr;
  return certificates_[size_t(index)];
}

void SecTrust::setAdditionalSystemAnchorsForTesting(std::vector<std::shared_ptr<SecCertificate>> anchors) {
  std::vector<X509*> x509s;
  for (const auto& anchor : anchors)
    if (anchor) x509s.push_back(anchor->x509_);
  // Built before the lock is taken, so evaluations are not held up meanwhile. The store takes its
  // own references to the certificates, so the raw pointers need to last only for this call.
  Store store = MakeSystemStore(x509s);
  SystemStoreSlot& slot = SystemStore();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.store = std::move(store);
  g_anchorsGeneration++;
}

uint64_t SecTrust::systemAnchorsGeneration() { return g_anchorsGeneration.load(); }

// A chain that is not trusted still returns errSecSuccess here: the verdict is in *result, and the
// return value tells only whether the evaluation could be carried out.
int32_t SecTrust::evaluate(SecTrustResultType* result) {
  if (!result) return errSecParam;
  int32_t status = errSecSuccess;
  *result = run(&status);
  return *result == kSecTrustResultOtherError ? status : errSecSuccess;
}

bool SecTrust::evaluateWithError(int32_t* error) {
  int32_t status = errSecSuccess;
  SecTrustResultType result = run(&status);
  if (error) *error = status;
  return result == kSecTrustResultUnspecified || result == kSecTrustResultProceed;
}

SecTrustResultType SecTrust::run(int32_t* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Store store;
  if (pinned_) {
    store.reset(X509_STORE_new(), StoreFree());
    for (const auto& anchor : anchors_)
      if (store) X509_STORE_add_cert(store.get(), anchor->x509_);
  } else {
    SystemStoreSlot& slot = SystemStore();
    std::lock_guard<std::mutex> slotLock(slot.mutex);
    if (!slot.store) slot.store = MakeSystemStore({});
    store = slot.store;
  }
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  bool ready = store && untrusted && context;
  // Certificate 0 is the one being judged; the others are merely offered as links towards an
  // anchor and give no trust themselves.
  for (size_t i = 1; ready && i < certificates_.size(); i++)
    ready = sk_X509_push(untrusted, certificates_[i]->x509_) > 0;
  ready = ready && X509_STORE_CTX_init(context, store.get(), certificates_[0]->x509_, untrusted) == 1;
  Faults faults;
  int verified = 0;
  if (ready) {
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_time(param, time_t(Clock::now()));
    // Lets a chain end at a given anchor that is not self-signed, such as an intermediate;
    // otherwise OpenSSL would go on looking for a root.
    if (pinned_) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (!hostName_.empty()) {
      // Addresses are compared with a certificate's IP entries and names with its DNS names, so
      // each needs its own setter.
      if (IsIPAddressLiteral(hostName_)) {
        ready = X509_VERIFY_PARAM_set1_ip_asc(param, hostName_.c_str()) == 1;
      } else {
        // Refuses a wildcard that is only part of a label, such as "w*.right.test"; "*.right.test"
        // still matches.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ready = X509_VERIFY_PARAM_set1_host(param, hostName_.c_str(), hostName_.size()) == 1;
      }
      // A name that cannot be set (a NUL inside, say) matches no certificate.
      if (!ready) {
        faults.nameMismatch = true;
        // ready goes back to true because the verdict is a name mismatch, not the allocation
        // failure that a false value reports below.
        ready = true;
      }
    }
    X509_STORE_CTX_set_app_data(context, &faults);
    X509_STORE_CTX_set_verify_cb(context, CollectFault);
    verified = X509_verify_cert(context);
  }
  X509_STORE_CTX_free(context);
  sk_X509_free(untrusted);  // the certificates stay ours

  if (!ready) {
    *status = errSecAllocate;
    return kSecTrustResultOtherError;
  }
  // Both conditions are needed: the callback lets verification go on past faults, and verification
  // can also fail without reporting one, which the next test treats as fatal.
  if (verified == 1 && !faults.any()) {
    *status = errSecSuccess;
    return kSecTrustResultUnspecified;
  }
  // The worst fault names the failure: a chain that cannot be trusted at all before one
  // out of date, before one for another name.
  if (faults.fatal || (!faults.any() && verified != 1)) {
    *status = errSecNotTrusted;
    return kSecTrustResultFatalTrustFailure;
  }
  // The order of the tests sets the status: a chain both expired and made for another name gives
  // errSecCertificateExpired, and one that also lacks a path gives errSecCreateChainFailed.
  if (faults.noPath) {
    *status = errSecCreateChainFailed;
  } else if (faults.selfSigned) {
    *status = errSecNotTrusted;
  } else if (faults.expired) {
    *status = errSecCertificateExpired;
  } else if (faults.notYetValid) {
    *status = errSecCertificateNotValidYet;
  } else {
    *status = errSecHostNameMismatch;
  }
  return kSecTrustResultRecoverableTrustFailure;
}

}  // namespace sdk
