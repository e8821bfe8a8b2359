#include "runtime/io/nvx_path.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/io/nvx_path_impl.h"
#include "sdk/foundation/url_escape.h"

// ---- Lexical helpers ----

size_t NvxPathImpl_percentDecode(const char* in, char* out) {
  std::string decoded = sdk::PercentDecode(in, sdk::PercentDecodeRule::kKeepStray).value_or(std::string());
  memcpy(out, decoded.data(), decoded.size());
  out[decoded.size()] = 0;
  return decoded.size();
}

long NvxPathImpl_percentDecodeStrict(const char* in, size_t length, char* out) {
  std::optional<std::string> decoded =
      sdk::PercentDecode(std::string_view(in, length), sdk::PercentDecodeRule::kRefuseStray);
  // A NUL, written or escaped, would end the path early.
  if (!decoded || decoded->find('\0') != std::string::npos) return -1;
  memcpy(out, decoded->data(), decoded->size());
  out[decoded->size()] = 0;
  return long(decoded->size());
}

bool NvxPathImpl_hasDotSegment(const char* path) {
  for (const char* p = path; *p;) {
    const char* end = strchr(p, '/');
    size_t n = end ? size_t(end - p) : strlen(p);
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

bool NvxPathImpl_normalize(char* path) {
  const bool absolute = path[0] == '/';
  const size_t base = absolute ? 1 : 0;
  char* out = path;  // never runs ahead of p: components are only dropped or moved back
  const char* p = path;
  size_t len = base;
  int depth = 0;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != '/') ++p;
    size_t n = size_t(p - start);
    if (n == 1 && start[0] == '.') continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (depth == 0) {
        if (!absolute) return false;
        continue;  // ".." at the root stays there
      }
      while (len > base && out[len - 1] != '/') --len;
      if (len > base) --len;
      --depth;
      continue;
    }
    if (depth > 0) out[len++] = '/';
    memmove(out + len, start, n);
    len += n;
    ++depth;
  }
  out[len] = 0;
  return true;
}

bool NvxPathImpl_isInside(const char* path, const char* folder, size_t folderLength) {
  if (folderLength == 0) return false;
  if (folderLength == 1 && folder[0] == '/') return path[0] == '/';
  return strncmp(path, folder, folderLength) == 0 && (path[folderLength] == 0 || path[folderLength] == '/');
}

// ---- Per-thread path buffers ----

namespace {

constexpr size_t kBufferSize = 1025;

struct ThreadPathBuffer {
  char buffer[kBufferSize];  // first, so that the buffer's address is the record's
  bool inUse;
};

// A base folder a test's reset replaced.
struct RetiredBase {
  char* base;
  RetiredBase* next;
};

std::atomic<char*> g_base{nullptr};  // ends with one "/"; set once, never freed
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_keyMade = false;

void FreeThreadBuffer(void* record) { NvxMemory_free(record); }

void MakeKey() { g_keyMade = NvxThreadKey_create(&g_key, FreeThreadBuffer) == 0; }

ThreadPathBuffer* ThreadBuffer() {
  NvxThread_once(&g_keyOnce, MakeKey);
  if (!g_keyMade) return nullptr;
  auto* record = static_cast<ThreadPathBuffer*>(NvxThreadKey_get(g_key));
  if (!record) {
    record = static_cast<ThreadPathBuffer*>(NvxMemory_calloc(1, sizeof(ThreadPathBuffer)));
    if (!record) return nullptr;
    if (NvxThreadKey_set(g_key, record) != 0) {
      NvxMemory_free(record);
      return nullptr;
    }
  }
  return record;
}

}  // namespace

void NvxPath_setBaseDirectory(const char* folder) {
  if (!folder || g_base.load(std::memory_order_acquire)) return;
  size_t n = strlen(folder);
  while (n > 0 && folder[n - 1] == '/') --n;
  char* base = static_cast<char*>(NvxMemory_alloc(n + 2));
  if (!base) return;
  memcpy(base, folder, n);
  base[n] = '/';
  base[n + 1] = 0;
  char* expected = nullptr;
  if (!g_base.compare_exchange_strong(expected, base, std::memory_order_acq_rel)) NvxMemory_free(base);
}

void NvxPath_resetBaseDirectoryForTesting() {
  // A thread of the test that is still mapping may hold the old base: it is kept, reachable,
  // for the rest of the process (tests make a few).
  static std::atomic<RetiredBase*> retired{nullptr};
  char* old = g_base.exchange(nullptr, std::memory_order_acq_rel);
  if (!old) return;
  auto* entry = static_cast<RetiredBase*>(NvxMemory_alloc(sizeof(RetiredBase)));
  if (!entry) return;
  entry->base = old;
  entry->next = retired.load(std::memory_order_acquire);
  while (!retired.compare_exchange_weak(entry->next, entry, std::memory_order_acq_rel)) {
  }
}

char* NvxPath_map(const char* path) {
  const char* base = g_base.load(std::memory_order_acquire);
  if (!path || !base) return nullptr;
  if (path[0] == '/') ++path;
  // Below the base folder, further leading "/" characters only repeat the separator; the
  // rest is normalised as a relative path, so ".." can never climb above the base.
  while (*path == '/') ++path;
  size_t baseLength = strlen(base), pathLength = strlen(path);

  // The path is checked and normalised in place behind the base: in the thread's buffer
  // when the path fits there as given (neither form below is longer), else in an
  // allocation.
  ThreadPathBuffer* record = ThreadBuffer();
  char* buffer = record && !record->inUse ? record->buffer : nullptr;  // free to take
  char* out = buffer && baseLength + pathLength + 1 <= kBufferSize
                  ? buffer
                  : static_cast<char*>(NvxMemory_alloc(baseLength + pathLength + 1));
  if (!out) return nullptr;
  char* rest = out + baseLength;
  // The path as given and its percent-decoded form (as the platform file layer would see
  // it) must both stay below the base folder.
  NvxPathImpl_percentDecode(path, rest);
  bool contained = NvxPathImpl_normalize(rest);
  if (contained) {
    memcpy(rest, path, pathLength + 1);
    contained = NvxPathImpl_normalize(rest);
  }
  if (!contained) {
    if (out != buffer) NvxMemory_free(out);
    return nullptr;
  }
  // A long path that normalises to a short one still ends in the thread's buffer.
  size_t restLength = strlen(rest);
  if (out != buffer && buffer && baseLength + restLength + 1 <= kBufferSize) {
    memcpy(buffer + baseLength, rest, restLength + 1);
    NvxMemory_free(out);
    out = buffer;
  }
  memcpy(out, base, baseLength);
  if (out == buffer) record->inUse = true;
  return out;
}

void NvxPath_release(char* mapped) {
  if (!mapped) return;
  auto* record = g_keyMade ? static_cast<ThreadPathBuffer*>(NvxThreadKey_get(g_key)) : nullptr;
  if (record && mapped == record->buffer) {
    record->inUse = false;
    return;
  }
  NvxMemory_free(mapped);
}
