/*
 * Keeps two lists of protection spaces with their entries; the incognito flag picks the one that
 * lookups, stores and drops work on. Public methods take the mutex once, then call private helpers
 * that do not lock. Switching the mode erases nothing, so a list's entries are back when its mode
 * returns, unless cleared meanwhile.
 */
#include "net/cache/credentials.h"

#include <algorithm>

namespace zarvo {

// Linear search; the caller must hold mutex_ for as long as it uses the iterator.
Credentials::Table::const_iterator Credentials::find(const Table& table, const sdk::URLProtectionSpace& space) {
  // Spaces are equal exactly when the six properties that matter are.
  return std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == space; });
}

void Credentials::applyCredential(StoredCredential credential, const sdk::URLProtectionSpace& space) {
  std::lock_guard<std::mutex> lock(mutex_);
  Table& table = current();
  auto found = find(table, space);
  // The iterator is const, so the entry is overwritten through its index; replacing in place keeps
  // one entry per space.
  if (found != table.end())
    table[found - table.begin()] = {space, std::move(credential)};
  else
    table.emplace_back(space, std::move(credential));
}

std::optional<sdk::URLProtectionSpace> Credentials::findUsedProtectionSpace(
    const sdk::URLProtectionSpace& space) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = find(current(), space);
  if (found == current().end()) return std::nullopt;
  return found->first;
}

std::optional<StoredCredential> Credentials::findCredentialsForProtectionSpace(
    const sdk::URLProtectionSpace& space) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = find(current(), space);
  if (found == current().end()) return std::nullopt;
  return found->second;
}

void Credentials::dropCredentialForProtectionSpace(const sdk::URLProtectionSpace& space) {
  std::lock_guard<std::mutex> lock(mutex_);
  Table& table = current();
  auto found = find(table, space);
  if (found != table.end()) table.erase(found);
}

void Credentials::clear(bool both) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (both) {
    creds_.clear();
    icreds_.clear();
  } else {
    current().clear();
  }
}

// Works in either mode, whereas clear(false) would empty the normal list while incognito_ is
// false.
void Credentials::clearIncognito() {
  std::lock_guard<std::mutex> lock(mutex_);
  icreds_.clear();
}

bool Credentials::incognito() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return incognito_;
}

void Credentials::setIncognito(bool incognito) {
  std::lock_guard<std::mutex> lock(mutex_);
  incognito_ = incognito;
}

}  // namespace zarvo
