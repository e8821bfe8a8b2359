// UUIDs as the platform makes them: random (version 4, RFC 4122 variant), written as 36
// upper-case characters ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
//
// Thread-safe.
#pragma once

#include <string>

namespace sdk {

class UUID {
 public:
  UUID() = delete;

  // A new UUID's text; "" when the system gives no random bytes.
  static std::string UUIDString();
};

}  // namespace sdk
