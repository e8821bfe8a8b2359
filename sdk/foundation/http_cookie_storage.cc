#include "sdk/foundation/http_cookie_storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/http_cookie_storage_format.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"

namespace sdk {
namespace {

struct SharedSlot {
  std::mutex mutex;
  std::shared_ptr<HTTPCookieStorage> storage;
};

SharedSlot& Slot() {
  static SharedSlot* slot = new SharedSlot;  // never destroyed: loads may run at exit
  return *slot;
}

// Saves run on a queue of their own so that no load waits for the disk.
std::shared_ptr<DispatchQueue> SaveQueue() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("HTTPCookieStorage"));
  return *queue;
}

// Makes the folders of the path that are missing, for the owner alone, as folders of the
// program's own: a link in the place of one is put aside, never written into.
bool MakeFolders(const std::string& folder) { return OwnFolder::open(folder) != nullptr; }

}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
  SharedSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.storage) {
    const std::string& library = AppHome::library();
    slot.storage =
        storageWithFile(library.empty() ? std::string() : library + "/" + kCookieFolderName + "/" + kCookieFileName);
  }
  return slot.storage;
}

void HTTPCookieStorage::setSharedHTTPCookieStorage(std::shared_ptr<HTTPCookieStorage> storage) {
  SharedSlot& slot = Slot();
  std::shared_ptr<HTTPCookieStorage> old;
  std::lock_guard<std::mutex> lock(slot.mutex);
  old = std::move(slot.storage);
  slot.storage = std::move(storage);
}

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::storageWithFile(const std::string& path) {
  std::shared_ptr<HTTPCookieStorage> storage(new HTTPCookieStorage(path));
  storage->load();
  return storage;
}

struct HTTPCookieStorage::FileWriter {
  std::mutex mutex;      // held while the file is written
  uint64_t written = 0;  // the change count the file holds
  bool writable = true;  // false while a damaged file that could not be moved is there
  // The storage while it lives, for the queued saves to take their snapshot from. They
  // hold this instead of a reference to the storage: a save that held the last reference
  // would run the storage's final save on the queue, after its owner let it go and went on
  // to read the file or exit.
  std::mutex liveMutex;
  HTTPCookieStorage* live = nullptr;
};

HTTPCookieStorage::HTTPCookieStorage(std::string path)
    : path_(std::move(path)), writer_(std::make_shared<FileWriter>()) {
  writer_->live = this;
}

HTTPCookieStorage::~HTTPCookieStorage() {
  {
    // Waits for a queued save that is taking its snapshot.
    std::lock_guard<std::mutex> lock(writer_->liveMutex);
    writer_->live = nullptr;
  }
  if (path_.empty() || writesSuspended_) return;
  // Waits for a save in progress, then writes what it did not hold.
  Value root;
  uint64_t changes = snapshot(&root);
  write(path_, *writer_, root, changes);
}

void HTTPCookieStorage::load() {
  if (path_.empty()) return;
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path_.substr(0, slash)))
    Log::write("HTTPCookieStorage: cannot make the folder of %s", path_.c_str());
  FileData::removeTemporaries(path_);
  std::string bytes, why;
  FileData::Status status = FileData::read(path_, kCookieFileMaxBytes, &bytes, &why);
  if (status == FileData::Status::kMissing) return;
  Value root;
  if (status == FileData::Status::kRead) {
    root = KeyedUnarchiver::unarchiveObjectWithData(bytes);
    if (!root.isArray()) {
      status = FileData::Status::kFailed;
      why = "is no cookie archive";
    }
  }
  // A damaged file is never taken for an empty storage, which the next save would write
  // over it: it goes aside, or, when it cannot, nothing is saved.
  if (status == FileData::Status::kFailed) {
    writer_->writable = FileData::keepAside(path_, why);
    return;
  }
  double now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Value& properties : root.array()) {
    std::shared_ptr<const HTTPCookie> cookie = HTTPCookie::cookieWithProperties(properties);
    if (!cookie || cookie->isExpired(now) || cookie->isSessionOnly()) continue;
    const Value& created = properties[kCookieCreatedKey];
    std::erase_if(entries_, [&cookie](const Entry& e) { return e.cookie->isSameCookie(*cookie); });
    entries_.push_back(Entry{cookie, created.type() == Value::Type::kDate ? created.date() : now});
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.created < b.created; });
  if (entries_.size() > kCookieStorageMaxCookies)
    entries_.erase(entries_.begin(), entries_.begin() + (entries_.size() - kCookieStorageMaxCookies));
}

std::vector<std::shared_ptr<const HTTPCookie>> HTTPCookieStorage::cookies() const {
  double now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<const HTTPCookie>> out;
  for (const Entry& entry : entries_)
    if (!entry.cookie->isExpired(now)) out.push_back(entry.cookie);
  return out;
}

std::vector<std::shared_ptr<const HTTPCookie>> HTTPCookieStorage::cookiesForURL(const URL& url) const {
  double now = Clock::now();
  std::vector<const Entry*> matching;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_)
    if (entry.cookie->matchesURL(url, now)) matching.push_back(&entry);
  std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie->path().size() != b->cookie->path().size())
      return a->cookie->path().size() > b->cookie->path().size();
    return a->created < b->created;
  });
  std::vector<std::shared_ptr<const HTTPCookie>> out;
  for (const Entry* entry : matching) out.push_back(entry->cookie);
  return out;
}

void HTTPCookieStorage::storeLocked(const std::shared_ptr<const HTTPCookie>& cookie, double now) {
  double created = now;
  bool persistentChanged = !cookie->isSessionOnly();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->cookie->isSameCookie(*cookie)) continue;
    created = it->created;
    persistentChanged = persistentChanged || !it->cookie->isSessionOnly();
    entries_.erase(it);
    break;
  }
  if (!cookie->isExpired(now)) {
    // Kept in age order: a replaced cookie goes back where its age puts it.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), created,
                               [](double c, const Entry& e) { return c < e.created; });
    entries_.insert(at, Entry{cookie, created});
  }
  if (persistentChanged) changes_++;
}

void HTTPCookieStorage::evictLocked(const std::string& domain, double now) {
  size_t before = entries_.size();
  std::erase_if(entries_, [now](const Entry& e) { return e.cookie->isExpired(now); });
  // The oldest of the domain, then the oldest of all, make room.
  size_t ofDomain = 0;
  for (const Entry& e : entries_)
    if (EqualsIgnoringAsciiCase(e.cookie->domain(), domain)) ofDomain++;
  for (auto it = entries_.begin(); ofDomain > kCookieStorageMaxCookiesPerDomain && it != entries_.end();) {
    if (EqualsIgnoringAsciiCase(it->cookie->domain(), domain)) {
      it = entries_.erase(it);
      ofDomain--;
    } else {
      ++it;
    }
  }
  if (entries_.size() > kCookieStorageMaxCookies)
    entries_.erase(entries_.begin(), entries_.begin() + (entries_.size() - kCookieStorageMaxCookies));
  if (entries_.size() != before) changes_++;
}

void HTTPCookieStorage::setCookie(const std::shared_ptr<const HTTPCookie>& cookie) {
  if (!cookie) return;
  double now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (policy_ == kHTTPCookieAcceptPolicyNever) return;
    storeLocked(cookie, now);
    evictLocked(cookie->domain(), now);
  }
  changed();
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&cookie](const Entry& e) { return e.cookie->isSameCookie(cookie); });
    if (it == entries_.end()) return;
    if (!it->cookie->isSessionOnly()) changes_++;
    entries_.erase(it);
  }
  changed();
}

void HTTPCookieStorage::setCookies(const std::vector<std::shared_ptr<const HTTPCookie>>& cookies, const URL& url,
                                   const URL& mainDocumentURL) {
  std::string host = url.host().value_or("");
  double now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (policy_ == kHTTPCookieAcceptPolicyNever) return;
    if (policy_ == kHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain && !mainDocumentURL.isNull() &&
        RegistrableDomain(host) != RegistrableDomain(mainDocumentURL.host().value_or("")))
      return;
    for (const std::shared_ptr<const HTTPCookie>& cookie : cookies) {
      if (!cookie || !IsCookieDomainAcceptable(host, cookie->domain())) continue;
      storeLocked(cookie, now);
      evictLocked(cookie->domain(), now);
    }
  }
  changed();
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
  std::lock_guard<std::mutex> lock(mutex_);
  policy_ = policy;
}

void HTTPCookieStorage::setFileWritesSuspended(bool suspended) {
  if (suspended && !path_.empty() && !fileWritesSuspended()) {
    // The file is to keep what the storage holds now, also what a queued save would have
    // written: that save finds writes suspended and skips.
    Value root;
    uint64_t changes = snapshot(&root);
    write(path_, *writer_, root, changes);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writesSuspended_ = suspended;
  }
  if (!suspended) changed();
}

bool HTTPCookieStorage::fileWritesSuspended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writesSuspended_;
}

void HTTPCookieStorage::changed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty() || writesSuspended_ || saveScheduled_ || changes_ == snapshotChanges_) return;
    saveScheduled_ = true;
  }
  std::shared_ptr<DispatchQueue> queue = SaveQueue();
  if (!queue) return;
  queue->async([path = path_, writer = writer_] {
    Value root;
    uint64_t changes;
    {
      std::lock_guard<std::mutex> live(writer->liveMutex);
      HTTPCookieStorage* self = writer->live;
      if (!self) return;  // its destructor saved
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->saveScheduled_ = false;
        // Suspended after this save was queued: what the storage holds now stays off the
        // disk; resuming queues a new save.
        if (self->writesSuspended_) return;
      }
      changes = self->snapshot(&root);
    }
    write(path, *writer, root, changes);
  });
}

uint64_t HTTPCookieStorage::snapshot(Value* root) {
  *root = Value::emptyArray();
  double now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.cookie->isSessionOnly() || entry.cookie->isExpired(now)) continue;
    Value properties = entry.cookie->properties();
    properties.set(kCookieCreatedKey, Value::withDate(entry.created));
    root->append(std::move(properties));
  }
  snapshotChanges_ = changes_;
  return changes_;
}

bool HTTPCookieStorage::write(const std::string& path, FileWriter& writer, const Value& root, uint64_t changes) {
  std::lock_guard<std::mutex> lock(writer.mutex);
  if (changes <= writer.written) return true;
  if (!writer.writable) return false;
  std::string bytes;
  if (!KeyedArchiver::archivedDataWithRootObject(root, &bytes) ||
      !FileData::writeAtomically(path, bytes.data(), bytes.size(), 0600)) {
    Log::write("HTTPCookieStorage: could not write the cookies to %s", path.c_str());
    return false;
  }
  writer.written = changes;
  return true;
}

}  // namespace sdk
