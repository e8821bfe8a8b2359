// Credentials: the HTTP authentication credentials the user gave in this run, by
// protection space, kept apart for normal and private browsing. Nothing reaches a disk.
//
// Thread rules: any thread (the loading threads answer challenges, the main thread's
// login dialog applies answers).
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sdk/foundation/url_authentication.h"

namespace zarvo {

// What is kept for a protection space: a credential, or the marker that the user declined
// to give one (the protocols then do not ask again).
struct StoredCredential {
  std::optional<sdk::URLCredential> credential;  // empty: declined
  bool isDeclined() const { return !credential; }
  bool operator==(const StoredCredential& other) const = default;
};

class Credentials {
 public:
  Credentials() = default;
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // Keeps the entry for the space in the current table (the private one in private
  // mode), in place of what an equal space held.
  void applyCredential(StoredCredential credential, const sdk::URLProtectionSpace& space);
  // A kept space of the current table that matches: equal port, authentication method,
  // host, protocol, proxy type and realm (absent matching absent only).
  std::optional<sdk::URLProtectionSpace> findUsedProtectionSpace(const sdk::URLProtectionSpace& space) const;
  // What the current table keeps for the matching space; nothing when none matches.
  std::optional<StoredCredential> findCredentialsForProtectionSpace(const sdk::URLProtectionSpace& space) const;
  void dropCredentialForProtectionSpace(const sdk::URLProtectionSpace& space);
  // true empties both tables, false only the current one.
  void clear(bool both);
  void clearIncognito();

  bool incognito() const;
  void setIncognito(bool incognito);

 private:
  using Table = std::vector<std::pair<sdk::URLProtectionSpace, StoredCredential>>;
  Table& current() { return incognito_ ? icreds_ : creds_; }
  const Table& current() const { return incognito_ ? icreds_ : creds_; }
  static Table::const_iterator find(const Table& table, const sdk::URLProtectionSpace& space);

  mutable std::mutex mutex_;  // guards all below
  Table creds_;
  Table icreds_;
  bool incognito_ = false;
};

}  // namespace zarvo
