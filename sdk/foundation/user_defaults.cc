#include "sdk/foundation/user_defaults.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"

namespace sdk {
namespace {

std::mutex& StandardMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::shared_ptr<UserDefaults>& StandardSlot() {
  static auto* slot = new std::shared_ptr<UserDefaults>;
  return *slot;
}

// Saves run on a queue of their own so that no change waits for the disk.
std::shared_ptr<DispatchQueue> SaveQueue() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("UserDefaults"));
  return *queue;
}

// Far beyond what settings take; a larger file is damaged.
constexpr size_t kMaxFileBytes = 16 << 20;

std::string PathIn(const std::string& folder, const std::string& domain) {
  if (folder.empty() || domain.empty()) return std::string();
  return folder + "/" + domain + ".plist";
}

// The global domain, shared by every application and searched after the application's
// own: it holds the user's language list, which the platform's locale settings own.
Value GlobalValue(std::string_view key) {
  if (key != kAppleLanguagesKey) return Value();
  Value::Array languages;
  for (std::string& language : Locale::preferredLanguages()) languages.emplace_back(std::move(language));
  return Value(std::move(languages));
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  std::lock_guard<std::mutex> lock(StandardMutex());
  std::shared_ptr<UserDefaults>& slot = StandardSlot();
  if (!slot) slot.reset(new UserDefaults(AppHome::preferences(), AppHome::bundleIdentifier()));
  return slot;
}

void UserDefaults::resetStandard() {
  std::shared_ptr<UserDefaults> old;
  std::lock_guard<std::mutex> lock(StandardMutex());
  old = std::move(StandardSlot());
}

UserDefaults::UserDefaults(std::string folder, std::string domain)
    : folder_(std::move(folder)), domain_(std::move(domain)), path_(PathIn(folder_, domain_)) {
  if (path_.empty()) return;
  FileData::removeTemporaries(path_);
  Value stored;
  std::string why;
  FileData::Status status = PropertyList::load(path_, kMaxFileBytes, &stored, &why);
  if (status == FileData::Status::kRead && !stored.isDictionary()) {
    status = FileData::Status::kFailed;
    why = "holds no dictionary";
  }
  if (status == FileData::Status::kRead) persistent_ = stored;
  // A damaged file is never taken for empty defaults, which the next save would write
  // over it: it goes aside, or, when it cannot (or it only cannot be read for now),
  // nothing is saved and the defaults live in memory for this run.
  if (status == FileData::Status::kFailed) writable_ = FileData::keepAside(path_, why);
}

UserDefaults::~UserDefaults() = default;

Value UserDefaults::objectForKey(std::string_view key) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value& v = persistent_[key];
    if (!v.isNull()) return v;
    const Value& r = registered_[key];
    if (!r.isNull()) return r;
  }
  return GlobalValue(key);
}

Value UserDefaults::persistentObjectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return persistent_[key];
}

bool UserDefaults::setObject(Value value, std::string_view key) {
  if (!value.isNull() && !value.isPropertyList()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull()) {
      persistent_.remove(key);
    } else {
      persistent_.set(std::string(key), std::move(value));
    }
    changes_++;
  }
  scheduleSave();
  postChange();
  return true;
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  Value::Dictionary& registered = registered_.mutableDictionary();
  for (const auto& [key, value] : defaults)
    if (value.isPropertyList()) registered[key] = value;
}

bool UserDefaults::synchronize() { return save(); }

bool UserDefaults::save() {
  std::lock_guard<std::mutex> fileLock(fileMutex_);
  Value snapshot;
  uint64_t changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (changes_ == savedChanges_) return true;
    snapshot = persistent_;
    changes = changes_;
  }
  if (path_.empty() || !writable_) return false;  // the values live in memory only
  if (!PropertyList::writeFile(path_, snapshot, PropertyList::Format::kBinary, 0600)) {
    // The changes stay pending: the next save writes them all.
    Log::write("UserDefaults: the settings could not be saved to %s (%s)", path_.c_str(), strerror(errno));
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (changes > savedChanges_) savedChanges_ = changes;
  return true;
}

void UserDefaults::scheduleSave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (saveScheduled_ || path_.empty()) return;
    saveScheduled_ = true;
  }
  std::weak_ptr<UserDefaults> weak = weak_from_this();
  std::shared_ptr<DispatchQueue> queue = SaveQueue();
  if (!queue) return;
  queue->async([weak] {
    std::shared_ptr<UserDefaults> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->saveScheduled_ = false;
    }
    self->save();
  });
}

void UserDefaults::postChange() {
  NotificationCenter::defaultCenter().post(kUserDefaultsDidChangeNotification,
                                           Value::withObject<UserDefaults>(shared_from_this()));
}

void UserDefaults::removePersistentDomainForName(const std::string& name) {
  if (name != domain_) {
    std::string other = PathIn(folder_, name);
    if (!other.empty() && OwnFolder::isPlainName(name)) OwnFolder::removeFileAt(other);
    return;
  }
  {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    persistent_ = Value::emptyDictionary();
    changes_++;
    savedChanges_ = changes_;
    if (!path_.empty()) OwnFolder::removeFileAt(path_);
  }
  postChange();
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Value::Dictionary merged = registered_.dictionary();
  for (const auto& [key, value] : persistent_.dictionary()) merged[key] = value;
  return merged;
}

}  // namespace sdk
