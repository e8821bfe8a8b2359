#include "sdk/security/trust.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "sdk/foundation/clock.h"
#include "sdk/security/testing/test_certificates.h"

namespace sdk {
namespace {

using sdk_test::TestCertificates;

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(certs().ok()); }
  void TearDown() override {
    SecTrust::setAdditionalSystemAnchorsForTesting({});
    Clock::useRealTime();
  }
  static const TestCertificates& certs() { return TestCertificates::get(); }

  // The result and status of evaluating the chain for the host, with the test root among
  // the system's roots, or pinned to `anchor` alone.
  static std::pair<SecTrustResultType, int32_t> Evaluate(const std::string& chain, const std::string& host,
                                                         const std::string& anchor = "") {
    std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(certs().chain(chain), host);
    if (!trust) return {kSecTrustResultInvalid, errSecParam};
    if (anchor.empty()) {
      SecTrust::setAdditionalSystemAnchorsForTesting({certs().certificate("root")});
    } else {
      trust->setAnchorCertificates({certs().certificate(anchor)});
    }
    SecTrustResultType result = kSecTrustResultInvalid;
    EXPECT_EQ(trust->evaluate(&result), errSecSuccess);
    int32_t status = 1;
    EXPECT_EQ(trust->evaluateWithError(&status), result == kSecTrustResultUnspecified);
    return {result, status};
  }
};

TEST_F(TrustTest, ChainsAgainstTheSystemRootsAndAgainstAPinnedRoot) {
  struct Case {
    const char* chain;
    const char* host;
    SecTrustResultType result;
    int32_t status;
  };
  const Case cases[] = {
      {"right", "right.test", kSecTrustResultUnspecified, errSecSuccess},
      {"right", "RIGHT.test", kSecTrustResultUnspecified, errSecSuccess},
      {"right", "127.0.0.1", kSecTrustResultUnspecified, errSecSuccess},
      {"right", "", kSecTrustResultUnspecified, errSecSuccess},  // no name to check
      {"right", "wrong.test", kSecTrustResultRecoverableTrustFailure, errSecHostNameMismatch},
      {"right", "127.0.0.2", kSecTrustResultRecoverableTrustFailure, errSecHostNameMismatch},
      {"right", "sub.right.test", kSecTrustResultRecoverableTrustFailure, errSecHostNameMismatch},
      {"wrong", "wrong.test", kSecTrustResultRecoverableTrustFailure, errSecHostNameMismatch},
      {"foreign", "foreign.test", kSecTrustResultRecoverableTrustFailure, errSecCreateChainFailed},
      {"expired", "expired.test", kSecTrustResultRecoverableTrustFailure, errSecCertificateExpired},
      {"notyet", "notyet.test", kSecTrustResultRecoverableTrustFailure, errSecCertificateNotValidYet},
      {"selfsigned", "selfsigned.test", kSecTrustResultRecoverableTrustFailure, errSecNotTrusted},
      // The worst fault names the failure.
      {"expired", "wrong.test", kSecTrustResultRecoverableTrustFailure, errSecCertificateExpired},
      {"foreign", "wrong.test", kSecTrustResultRecoverableTrustFailure, errSecCreateChainFailed},
  };
  for (const Case& c : cases) {
    for (const char* anchor : {"", "root"}) {
      SCOPED_TRACE(std::string(c.chain) + " for '" + c.host + "' " + (*anchor ? "pinned to the root" : "system roots"));
      auto [result, status] = Evaluate(c.chain, c.host, anchor);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(status, c.status);
    }
  }
}

TEST_F(TrustTest, PinnedAnchorsAreTheOnlyOnesThatCount) {
  // The foreign root trusts its own leaf and nothing of the test root.
  EXPECT_EQ(Evaluate("foreign", "foreign.test", "foreign-root").first, kSecTrustResultUnspecified);
  EXPECT_EQ(Evaluate("right", "right.test", "foreign-root").second, errSecCreateChainFailed);
  // A pinned anchor need not be a root: the leaf itself will do.
  EXPECT_EQ(Evaluate("right", "right.test", "right").first, kSecTrustResultUnspecified);
  // The test root added to the system's does not count once anchors are pinned.
  SecTrust::setAdditionalSystemAnchorsForTesting({certs().certificate("root")});
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(certs().chain("right"), "right.test");
  trust->setAnchorCertificates({});
  int32_t status = 0;
  EXPECT_FALSE(trust->evaluateWithError(&status));
  EXPECT_EQ(status, errSecCreateChainFailed);
}

TEST_F(TrustTest, TheSystemRootsComeFromTheSystemFolder) {
  // Some root of the system's bundle that may also serve (its key usage allows it) is
  // trusted as itself; not once anchors are pinned.
  std::vector<std::shared_ptr<SecCertificate>> bundle =
      TestCertificates::certificatesInPemFile("/etc/ssl/certs/ca-certificates.crt");
  if (bundle.empty()) GTEST_SKIP() << "no ca-certificates bundle";
  std::shared_ptr<SecTrust> trusted;
  for (const auto& root : bundle) {
    std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates({root}, "");
    if (trust && trust->evaluateWithError(nullptr)) {
      trusted = trust;
      break;
    }
  }
  ASSERT_TRUE(trusted) << "no root of the bundle is trusted: the system's roots were not read";
  trusted->setAnchorCertificates({certs().certificate("root")});
  EXPECT_FALSE(trusted->evaluateWithError(nullptr));
}

TEST_F(TrustTest, DatesAreCheckedAtTheProcessClock) {
  Clock::useVirtualTime(4102444800.0);  // 2100: every test certificate has run out
  EXPECT_EQ(Evaluate("right", "right.test", "root").second, errSecCertificateExpired);
  Clock::useVirtualTime(1580515200.0 - 86400 * 16);  // mid-January 2020
  // The leaf alone, pinned: its root did not exist then.
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates({certs().certificate("expired")}, "expired.test");
  trust->setAnchorCertificates({certs().certificate("expired")});
  EXPECT_TRUE(trust->evaluateWithError(nullptr));
}

// A peer's chain is taken from a verification context as a handshake has it; its
// certificates stay whole, and judge as before, once the context and OpenSSL's objects
// are gone.
TEST_F(TrustTest, APeersChainOutlivesTheHandshakesObjects) {
  std::vector<std::shared_ptr<SecCertificate>> sent = certs().chain("right");
  ASSERT_EQ(sent.size(), 2u);
  auto decode = [](const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_X509(nullptr, &p, long(der.size()));
  };
  X509* leaf = decode(sent[0]->data());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // As a handshake gives it: the rest of the chain, the leaf among it.
  sk_X509_push(untrusted, leaf);
  sk_X509_push(untrusted, decode(sent[1]->data()));
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  ASSERT_EQ(X509_STORE_CTX_init(context, store, leaf, untrusted), 1);
  std::vector<std::shared_ptr<SecCertificate>> chain = SecCertificate::peerChainOf(context);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  sk_X509_pop_free(untrusted, X509_free);

  ASSERT_EQ(chain.size(), 2u);
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i]->data(), sent[i]->data()) << i;
    EXPECT_TRUE(*chain[i] == *sent[i]) << i;
  }
  EXPECT_FALSE(*chain[0] == *chain[1]);
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(chain, "right.test");
  trust->setAnchorCertificates({certs().certificate("root")});
  EXPECT_TRUE(trust->evaluateWithError(nullptr));
  trust = SecTrust::createWithCertificates(chain, "wrong.test");
  trust->setAnchorCertificates({certs().certificate("root")});
  int32_t status = 0;
  EXPECT_FALSE(trust->evaluateWithError(&status));
  EXPECT_EQ(status, errSecHostNameMismatch);
}

TEST_F(TrustTest, CertificatesAndTrustsRefuseWhatIsNotThere) {
  std::shared_ptr<SecCertificate> right = certs().certificate("right");
  ASSERT_TRUE(right);
  EXPECT_EQ(SecCertificate::createWithData(right->data())->data(), right->data());
  EXPECT_TRUE(*SecCertificate::createWithData(right->data()) == *right);
  EXPECT_FALSE(SecCertificate::createWithData(""));
  EXPECT_FALSE(SecCertificate::createWithData("not a certificate"));
  EXPECT_FALSE(SecCertificate::createWithData(right->data().substr(0, right->data().size() - 1)));
  EXPECT_FALSE(SecCertificate::createWithData(right->data() + "x"));

  EXPECT_FALSE(SecTrust::createWithCertificates({}, "right.test"));
  EXPECT_FALSE(SecTrust::createWithCertificates({right, nullptr}, "right.test"));
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(certs().chain("right"), "right.test");
  EXPECT_EQ(trust->evaluate(nullptr), errSecParam);
  EXPECT_EQ(trust->certificateCount(), 2);
  EXPECT_TRUE(*trust->certificateAtIndex(0) == *right);
  EXPECT_FALSE(trust->certificateAtIndex(2));
  EXPECT_FALSE(trust->certificateAtIndex(-1));
  EXPECT_EQ(trust->hostName(), "right.test");
}

}  // namespace
}  // namespace sdk
