// The disk cache's database: its tables, the statements the disk storage runs, and what
// a row holds. One file per cache, in the Caches folder under the bundle identifier.
//
// Table "cache": one row per cached response.
//   id          the row id
//   url         the cache key's absolute string (UTF-8), unique
//   crc         CRC-32 (zlib, started from 0) of the url's bytes, as a signed 32-bit
//               number, unique: a new URL with the crc of a stored one replaces its row
//   response    a keyed archive (sdk/foundation/keyed_archive.h) holding the response
//               under "r" and the cached response's user info under "i"
//   data        the body
//   dataLength  the body's length in bytes; a storage's usage is their sum
//   access      the time of the last store or lookup (SQLite's CURRENT_TIMESTAMP, to the
//               second); eviction takes the oldest first
// Table "sync": the crcs of the cached URLs the compressing proxy is known to hold.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvo::disk_storage_format {

inline constexpr char kCreateCacheTable[] =
    "CREATE TABLE IF NOT EXISTS cache ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "url TEXT UNIQUE, "
    "crc INTEGER UNIQUE, "
    "response BLOB, "
    "data BLOB, "
    "dataLength INTEGER, "
    "access TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";
inline constexpr char kCreateAccessIndex[] = "CREATE INDEX IF NOT EXISTS cache_access_idx ON cache(access ASC)";
inline constexpr char kCreateSyncTable[] = "CREATE TABLE IF NOT EXISTS sync (crc INTEGER PRIMARY KEY)";

inline constexpr char kJournalModeWAL[] = "PRAGMA journal_mode=WAL";
inline constexpr char kQueryOnly[] = "PRAGMA query_only=ON";
inline constexpr char kJournalModeDelete[] = "PRAGMA journal_mode=DELETE";
// A commit reaches the log without waiting for the disk: a cache may lose its last
// writes to a power cut, never its consistency.
inline constexpr char kSynchronousNormal[] = "PRAGMA synchronous=NORMAL";

inline constexpr char kFindIdSizeCrc[] = "SELECT id,dataLength,crc FROM cache WHERE url=?";
inline constexpr char kTouch[] = "UPDATE cache SET access=CURRENT_TIMESTAMP WHERE id=?";
inline constexpr char kRemove[] = "DELETE FROM cache WHERE id=?";
inline constexpr char kRemoveAll[] = "DELETE FROM cache";
inline constexpr char kStoreNew[] =
    "INSERT OR REPLACE INTO cache (url,crc,response,data,dataLength) VALUES (?,?,?,?,?)";
inline constexpr char kStoreUpdate[] =
    "UPDATE cache SET response=?,data=?,dataLength=?,access=CURRENT_TIMESTAMP WHERE id=?";
inline constexpr char kAddSync[] = "INSERT OR REPLACE INTO sync (crc) VALUES (?)";
inline constexpr char kRemoveSync[] = "DELETE FROM sync WHERE crc=?";
inline constexpr char kClearSync[] = "DELETE FROM sync";
inline constexpr char kClean[] = "SELECT id,dataLength,crc FROM cache ORDER BY access ASC";
inline constexpr char kVacuum[] = "VACUUM";
inline constexpr char kFind[] = "SELECT id,response,data FROM cache WHERE url=?";
// What the delta's initialisation and the usage at open read.
inline constexpr char kAllSyncCrcs[] = "SELECT crc FROM sync";
inline constexpr char kAllCacheCrcs[] = "SELECT crc FROM cache";
inline constexpr char kTotalLength[] = "SELECT total(dataLength) FROM cache";

// Keys of the response archive.
inline constexpr char kResponseKey[] = "r";
inline constexpr char kUserInfoKey[] = "i";

// The crc of a cache key's absolute string.
int32_t urlCrc(std::string_view url);

}  // namespace zarvo::disk_storage_format
