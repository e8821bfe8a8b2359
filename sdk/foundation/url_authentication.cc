/*
 * Builds proxy spaces and compares spaces; a space counts as a proxy's once its proxy type is set,
 * which the factory does after construction.
 */
#include "sdk/foundation/url_authentication.h"

namespace sdk {

URLProtectionSpace URLProtectionSpace::proxy(std::string host, int64_t port, std::string proxyType,
                                             std::optional<std::string> realm, std::string authenticationMethod) {
  // The protocol stays absent here; the proxy type tells what kind of proxy it is.
  URLProtectionSpace space(std::move(host), port, std::nullopt, std::move(realm), std::move(authenticationMethod));
  space.proxyType_ = std::move(proxyType);
  return space;
}

bool URLProtectionSpace::operator==(const URLProtectionSpace& other) const {
  return host_ == other.host_ && port_ == other.port_ && protocol_ == other.protocol_ && realm_ == other.realm_ &&
         authenticationMethod_ == other.authenticationMethod_ && proxyType_ == other.proxyType_;
}

URLAuthenticationChallengeSender::~URLAuthenticationChallengeSender() = default;

}  // namespace sdk
