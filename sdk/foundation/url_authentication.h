// Authentication in the URL loading system: the protection space a server or proxy asks
// credentials for, the credential a user gives, the challenge a loader raises, and the
// sender that takes the answer to a challenge back to the loader that raised it.
//
// Spaces and credentials are plain values; a challenge does not change once made and is
// shared as std::shared_ptr<const URLAuthenticationChallenge>. Any thread may read them.
// A sender's answers may come from any thread; each sender says where it acts on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url_response.h"

namespace sdk {

class SecTrust;  // sdk/security/trust.h

// Authentication methods of a protection space.
inline constexpr char kURLAuthenticationMethodDefault[] = "NSURLAuthenticationMethodDefault";
inline constexpr char kURLAuthenticationMethodHTTPBasic[] = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr char kURLAuthenticationMethodHTTPDigest[] = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr char kURLAuthenticationMethodServerTrust[] = "NSURLAuthenticationMethodServerTrust";
inline constexpr char kURLAuthenticationMethodClientCertificate[] = "NSURLAuthenticationMethodClientCertificate";
// Proxy types of a proxy's protection space.
inline constexpr char kURLProtectionSpaceHTTPProxy[] = "http";
inline constexpr char kURLProtectionSpaceHTTPSProxy[] = "https";

class URLProtectionSpace {
 public:
  // A server's space: host, port, protocol ("http", "https"; may be absent), realm (may
  // be absent) and authentication method.
  URLProtectionSpace(std::string host, int64_t port, std::optional<std::string> protocol,
                     std::optional<std::string> realm, std::string authenticationMethod)
      : host_(std::move(host)),
        port_(port),
        protocol_(std::move(protocol)),
        realm_(std::move(realm)),
        authenticationMethod_(std::move(authenticationMethod)) {}
  // A proxy's space; proxyType is one of the kURLProtectionSpace...Proxy names.
  static URLProtectionSpace proxy(std::string host, int64_t port, std::string proxyType,
                                  std::optional<std::string> realm, std::string authenticationMethod);

  const std::string& host() const { return host_; }
  int64_t port() const { return port_; }
  const std::optional<std::string>& protocol() const { return protocol_; }
  const std::optional<std::string>& realm() const { return realm_; }
  const std::string& authenticationMethod() const { return authenticationMethod_; }
  const std::optional<std::string>& proxyType() const { return proxyType_; }
  bool isProxy() const { return proxyType_.has_value(); }
  // The peer's trust, for a space of kURLAuthenticationMethodServerTrust; null otherwise.
  const std::shared_ptr<SecTrust>& serverTrust() const { return serverTrust_; }
  void setServerTrust(std::shared_ptr<SecTrust> trust) { serverTrust_ = std::move(trust); }

  // Equal when host, port, protocol, realm, method and proxy type are (absent equals
  // absent only); the server trust does not count.
  bool operator==(const URLProtectionSpace& other) const;
  bool operator!=(const URLProtectionSpace& other) const { return !(*this == other); }

 private:
  std::string host_;
  int64_t port_;
  std::optional<std::string> protocol_;
  std::optional<std::string> realm_;
  std::string authenticationMethod_;
  std::optional<std::string> proxyType_;
  std::shared_ptr<SecTrust> serverTrust_;
};

// How long a credential is to be kept by whoever stores it.
enum URLCredentialPersistence : int64_t {
  kURLCredentialPersistenceNone = 0,
  kURLCredentialPersistenceForSession = 1,
  kURLCredentialPersistencePermanent = 2,
};

class URLCredential {
 public:
  URLCredential(std::string user, std::string password, URLCredentialPersistence persistence)
      : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}
  // The answer to a server-trust challenge that accepts the peer's trust.
  static URLCredential credentialForTrust(std::shared_ptr<SecTrust> trust) {
    URLCredential credential("", "", kURLCredentialPersistenceForSession);
    credential.serverTrust_ = std::move(trust);
    return credential;
  }

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  bool hasPassword() const { return !password_.empty(); }
  URLCredentialPersistence persistence() const { return persistence_; }
  // The trust a server-trust credential accepts; null for a password credential.
  const std::shared_ptr<SecTrust>& serverTrust() const { return serverTrust_; }

  bool operator==(const URLCredential& other) const {
    return user_ == other.user_ && password_ == other.password_ && persistence_ == other.persistence_ &&
           serverTrust_ == other.serverTrust_;
  }

 private:
  std::string user_;
  std::string password_;
  URLCredentialPersistence persistence_;
  std::shared_ptr<SecTrust> serverTrust_;
};

class URLAuthenticationChallenge;

// Takes the answer to a challenge back to the loader that raised it. Exactly one answer is
// expected per challenge.
class URLAuthenticationChallengeSender {
 public:
  virtual ~URLAuthenticationChallengeSender();
  // Try again with the credential.
  virtual void useCredential(const URLCredential& credential,
                             const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
  // Go on without a credential (an HTTP loader then delivers the refusal and its body).
  virtual void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
  // Give the load up.
  virtual void cancelAuthenticationChallenge(const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
  // Do what the loader does when nobody answers.
  virtual void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
  // Refuse this space and let the loader try the next one it knows.
  virtual void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) = 0;
};

class URLAuthenticationChallenge {
 public:
  URLAuthenticationChallenge(URLProtectionSpace protectionSpace, std::optional<URLCredential> proposedCredential,
                             int64_t previousFailureCount, std::shared_ptr<const URLResponse> failureResponse,
                             std::optional<Error> error, std::shared_ptr<URLAuthenticationChallengeSender> sender)
      : protectionSpace_(std::move(protectionSpace)),
        proposedCredential_(std::move(proposedCredential)),
        previousFailureCount_(previousFailureCount),
        failureResponse_(std::move(failureResponse)),
        error_(std::move(error)),
        sender_(std::move(sender)) {}
  // The same challenge answered through another sender.
  URLAuthenticationChallenge(const URLAuthenticationChallenge& challenge,
                             std::shared_ptr<URLAuthenticationChallengeSender> sender)
      : URLAuthenticationChallenge(challenge) {
    sender_ = std::move(sender);
  }

  const URLProtectionSpace& protectionSpace() const { return protectionSpace_; }
  const std::optional<URLCredential>& proposedCredential() const { return proposedCredential_; }
  // How many answers for this space failed before.
  int64_t previousFailureCount() const { return previousFailureCount_; }
  // The response that asked for credentials (the 401 or 407), or null.
  const std::shared_ptr<const URLResponse>& failureResponse() const { return failureResponse_; }
  const std::optional<Error>& error() const { return error_; }
  const std::shared_ptr<URLAuthenticationChallengeSender>& sender() const { return sender_; }

 private:
  URLAuthenticationChallenge(const URLAuthenticationChallenge&) = default;

  URLProtectionSpace protectionSpace_;
  std::optional<URLCredential> proposedCredential_;
  int64_t previousFailureCount_;
  std::shared_ptr<const URLResponse> failureResponse_;
  std::optional<Error> error_;
  std::shared_ptr<URLAuthenticationChallengeSender> sender_;
};

}  // namespace sdk
