// The keychain: small secrets (passwords, keys, tokens) kept for the application across
// launches, as items with attributes and data. An item has a class (generic or internet
// password), a service (for internet passwords: the server), an account, a 32-bit type
// number and its data bytes; class, service, account and type together name it, so no
// two items share all four.
//
// The items live in one file in the home's Library ("Library/Keychains/keychain.plist"),
// readable by the owner alone (the folder 0700, the file 0600). Every change rewrites the
// file atomically before it is reported done: a change whose write fails is undone and
// reported as kKeychainIoError, so a failed write never loses an item that was there.
// The file is not encrypted: its protection is the owner-only permissions of the home.
// A file that does not read as an item list is kept aside as "keychain.plist.damaged"
// (logged), and the keychain starts empty; when it cannot be moved, or cannot be read at
// all for now, every change fails with kKeychainIoError rather than write over it.
//
// Thread-safe: any thread may call any method.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

enum KeychainStatus : int {
  kKeychainSuccess = 0,
  kKeychainIoError = -36,
  kKeychainParamError = -50,
  kKeychainDuplicateItem = -25299,
  kKeychainItemNotFound = -25300,
};

enum class KeychainClass { kGenericPassword = 0, kInternetPassword = 1 };

struct KeychainItem {
  KeychainClass itemClass = KeychainClass::kGenericPassword;
  std::string service;
  std::string account;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// Matches the items of its class whose attributes equal every attribute it sets.
struct KeychainQuery {
  KeychainClass itemClass = KeychainClass::kGenericPassword;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<uint32_t> type;
};

class Keychain {
 public:
  // The application's keychain, bound to the application's home when first asked for.
  static std::shared_ptr<Keychain> shared();
  // Forgets the shared keychain so that the next shared() reads the file of the current
  // home again. For tests that change the home or check what reached the file.
  static void resetShared();

  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Adds the item. kKeychainDuplicateItem when an item of the same class, service,
  // account and type exists; kKeychainParamError when the service or account is not
  // UTF-8 text; kKeychainIoError when it could not be stored.
  int add(const KeychainItem& item);
  // Copies every matching item, in the order they were added, into *out (which may be
  // null to test for presence). kKeychainItemNotFound when none matches.
  int copyMatching(const KeychainQuery& query, std::vector<KeychainItem>* out) const;
  // Replaces the data of every matching item. kKeychainItemNotFound when none matches.
  int update(const KeychainQuery& query, const std::vector<uint8_t>& data);
  // Deletes every matching item. kKeychainItemNotFound when none matches.
  int remove(const KeychainQuery& query);

 private:
  explicit Keychain(std::string path);
  bool store(const std::vector<KeychainItem>& items) const;

  const std::string path_;  // empty without a home: items live in memory only
  bool writable_ = true;    // false while a damaged file that could not be moved is there
  mutable std::mutex mutex_;
  std::vector<KeychainItem> items_;
};

}  // namespace sdk
