// User defaults: the application's settings store. Values are property-list Values under
// string keys, searched in two domains: the persistent domain (the application's own
// values, kept in "<home>/Library/Preferences/<bundle identifier>.plist") and the
// registration domain (defaults given by registerDefaults, kept in memory only), then the
// global domain, which holds the user's language list under kAppleLanguagesKey (the
// locale's preferred languages, sdk/foundation/locale.h; an application may override it
// in its own domain).
//
// Changes are visible at once to every thread. They reach the file when synchronize()
// is called, and otherwise shortly after the change, written on a background queue.
// Every change of the persistent domain posts kUserDefaultsDidChangeNotification
// through the default notification center, on the thread that made the change, with the
// defaults object (Value::withObject<UserDefaults>) as the notification's object.
//
// A file that does not read as a dictionary is kept aside ("<file>.damaged", logged) and
// the defaults start empty; when it cannot be moved, or cannot be read at all for now (its
// permissions, a failing disk), it is left as it is, logged, and synchronize() fails
// rather than write over it: the values of that run live in memory only.
//
// Thread-safe: any thread may read and write.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sdk/foundation/value.h"

namespace sdk {

inline constexpr char kUserDefaultsDidChangeNotification[] = "NSUserDefaultsDidChangeNotification";
inline constexpr char kAppleLanguagesKey[] = "AppleLanguages";

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
 public:
  // The application's standard defaults, bound to the application's home and bundle
  // identifier (sdk/foundation/app_home.h) when first asked for.
  static std::shared_ptr<UserDefaults> standard();
  // Forgets the standard defaults (what they hold in memory, registered defaults
  // included), so that the next standard() reads the file of the current home again.
  // For tests that change the home; unsaved changes are lost.
  static void resetStandard();

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;
  ~UserDefaults();

  // The value of the key, from the persistent domain, else the registration domain,
  // else the global domain; null when none has it.
  Value objectForKey(std::string_view key) const;
  // The value the persistent domain alone holds for the key (one the application stored,
  // never a registered default); null when it holds none.
  Value persistentObjectForKey(std::string_view key) const;
  // Typed getters read numbers and strings as Value does; absent keys give false, 0,
  // an empty string, array, dictionary or data.
  bool boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
  int64_t integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
  double doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }
  std::string stringForKey(std::string_view key) const { return objectForKey(key).string(); }
  Value::Array arrayForKey(std::string_view key) const { return objectForKey(key).array(); }
  Value::Dictionary dictionaryForKey(std::string_view key) const { return objectForKey(key).dictionary(); }
  Value::Data dataForKey(std::string_view key) const { return objectForKey(key).data(); }

  // Stores the value in the persistent domain; a null value removes the key. False (and
  // nothing changed) when the value cannot go into a property list.
  bool setObject(Value value, std::string_view key);
  void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
  void setInteger(int64_t value, std::string_view key) { setObject(Value(value), key); }
  void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
  void setString(std::string value, std::string_view key) { setObject(Value(std::move(value)), key); }
  void removeObjectForKey(std::string_view key) { setObject(Value(), key); }

  // Adds the entries to the registration domain (replacing equal keys); not persisted,
  // posts nothing. Entries that cannot go into a property list are skipped.
  void registerDefaults(const Value::Dictionary& defaults);

  // Writes unsaved changes to the file now. True when the file holds every change made
  // so far (or nothing had changed); false when writing failed (the changes stay
  // pending).
  bool synchronize();

  // Removes a persistent domain: for this application's own domain (its bundle
  // identifier) every persistent value and the file go, and a change is posted; for
  // another name, that domain's file in the preferences folder goes.
  void removePersistentDomainForName(const std::string& name);

  // The application's two domains merged, persistent values over registered ones.
  Value::Dictionary dictionaryRepresentation() const;

 private:
  UserDefaults(std::string folder, std::string domain);
  void scheduleSave();
  bool save();
  void postChange();

  const std::string folder_;
  const std::string domain_;
  const std::string path_;
  bool writable_ = true;  // false while a damaged file that could not be moved is there

  mutable std::mutex mutex_;
  Value persistent_ = Value::emptyDictionary();
  Value registered_ = Value::emptyDictionary();
  uint64_t changes_ = 0;       // counts changes of the persistent domain
  uint64_t savedChanges_ = 0;  // the count the file holds
  bool saveScheduled_ = false;
  std::mutex fileMutex_;  // orders writers of the file; taken before mutex_
};

}  // namespace sdk
