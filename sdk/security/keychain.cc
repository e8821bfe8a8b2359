#include "sdk/security/keychain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/value.h"

namespace sdk {
namespace {

// The file: a binary property list, an array of one dictionary per item.
constexpr char kClassKey[] = "class";
constexpr char kServiceKey[] = "service";
constexpr char kAccountKey[] = "account";
constexpr char kTypeKey[] = "type";
constexpr char kDataKey[] = "data";

std::mutex& SharedMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::shared_ptr<Keychain>& SharedSlot() {
  static auto* slot = new std::shared_ptr<Keychain>;
  return *slot;
}

bool Matches(const KeychainQuery& q, const KeychainItem& item) {
  return q.itemClass == item.itemClass && (!q.service || *q.service == item.service) &&
         (!q.account || *q.account == item.account) && (!q.type || *q.type == item.type);
}

bool SameName(const KeychainItem& a, const KeychainItem& b) {
  return a.itemClass == b.itemClass && a.service == b.service && a.account == b.account && a.type == b.type;
}

// Far beyond what the application's secrets take; a larger file is damaged.
constexpr size_t kMaxFileBytes = 16 << 20;

// The items of the file. A file that cannot be read or holds no item list is kept aside
// (never taken for an empty keychain, which the next change would write over it); false
// when it could not be moved, so that nothing may be written in its place.
bool Load(const std::string& path, std::vector<KeychainItem>* items) {
  if (path.empty()) return true;
  // A crash in the middle of a write leaves a temporary copy of every item, deleted ones
  // included.
  FileData::removeTemporaries(path);
  Value list;
  std::string why;
  FileData::Status status = PropertyList::load(path, kMaxFileBytes, &list, &why);
  if (status == FileData::Status::kMissing) return true;
  if (status == FileData::Status::kRead && !list.isArray()) {
    status = FileData::Status::kFailed;
    why = "holds no list of items";
  }
  if (status == FileData::Status::kFailed) return FileData::keepAside(path, why);
  for (const Value& v : list.array()) {
    int64_t itemClass = v[kClassKey].integerValue();
    if (itemClass != int64_t(KeychainClass::kGenericPassword) && itemClass != int64_t(KeychainClass::kInternetPassword))
      continue;
    KeychainItem item;
    item.itemClass = KeychainClass(itemClass);
    item.service = v[kServiceKey].string();
    item.account = v[kAccountKey].string();
    item.type = uint32_t(v[kTypeKey].integerValue());
    item.data = v[kDataKey].data();
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
  std::lock_guard<std::mutex> lock(SharedMutex());
  std::shared_ptr<Keychain>& slot = SharedSlot();
  if (!slot) {
    std::string folder = AppHome::library().empty() ? std::string() : AppHome::library() + "/Keychains";
    std::string path;
    // A folder of the program's own, whose mode is set through its descriptor: a link in
    // its place is put aside, never followed.
    if (!folder.empty()) {
      if (std::unique_ptr<OwnFolder> own = OwnFolder::open(folder)) own->setMode(0700);
      path = folder + "/keychain.plist";
    }
    slot.reset(new Keychain(path));
  }
  return slot;
}

void Keychain::resetShared() {
  std::shared_ptr<Keychain> old;
  std::lock_guard<std::mutex> lock(SharedMutex());
  old = std::move(SharedSlot());
}

Keychain::Keychain(std::string path) : path_(std::move(path)) { writable_ = Load(path_, &items_); }

bool Keychain::store(const std::vector<KeychainItem>& items) const {
  if (!writable_) return false;
  if (path_.empty()) return true;
  Value list = Value::emptyArray();
  for (const KeychainItem& item : items) {
    Value v = Value::emptyDictionary();
    v.set(kClassKey, Value(int64_t(item.itemClass)));
    v.set(kServiceKey, Value(item.service));
    v.set(kAccountKey, Value(item.account));
    v.set(kTypeKey, Value(int64_t(item.type)));
    v.set(kDataKey, Value::withData(item.data));
    list.append(std::move(v));
  }
  if (PropertyList::writeFile(path_, list, PropertyList::Format::kBinary, 0600)) return true;
  // The change is refused: the items and the file stay as they were.
  Log::write("Keychain: the items could not be saved to %s (%s)", path_.c_str(), strerror(errno));
  return false;
}

int Keychain::add(const KeychainItem& item) {
  // Attributes are stored as property-list strings.
  if (!Value(item.service).isPropertyList() || !Value(item.account).isPropertyList()) return kKeychainParamError;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const KeychainItem& existing : items_)
    if (SameName(existing, item)) return kKeychainDuplicateItem;
  std::vector<KeychainItem> next = items_;
  next.push_back(item);
  if (!store(next)) return kKeychainIoError;
  items_ = std::move(next);
  return kKeychainSuccess;
}

int Keychain::copyMatching(const KeychainQuery& query, std::vector<KeychainItem>* out) const {
  std::vector<KeychainItem> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const KeychainItem& item : items_)
      if (Matches(query, item)) found.push_back(item);
  }
  if (found.empty()) return kKeychainItemNotFound;
  if (out) *out = std::move(found);
  return kKeychainSuccess;
}

int Keychain::update(const KeychainQuery& query, const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KeychainItem> next = items_;
  bool any = false;
  for (KeychainItem& item : next) {
    if (!Matches(query, item)) continue;
    item.data = data;
    any = true;
  }
  if (!any) return kKeychainItemNotFound;
  if (!store(next)) return kKeychainIoError;
  items_ = std::move(next);
  return kKeychainSuccess;
}

int Keychain::remove(const KeychainQuery& query) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<KeychainItem> next;
  for (const KeychainItem& item : items_)
    if (!Matches(query, item)) next.push_back(item);
  if (next.size() == items_.size()) return kKeychainItemNotFound;
  if (!store(next)) return kKeychainIoError;
  items_ = std::move(next);
  return kKeychainSuccess;
}

}  // namespace sdk
