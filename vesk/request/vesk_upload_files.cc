/*
 * Keeps a fixed array of picks, oldest at the front, with copies of the field name and path beside
 * the token. Adding fills the next slot and, when the array is full, drops the front entry first.
 * A lookup walks back from the newest and hands out the kept path itself, not a copy. gCount marks
 * how much of the array is in use.
 */
#include "vesk/request/vesk_upload_files.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_device.h"
#include "sdk/foundation/url_escape.h"

namespace {

struct Pick {
  char* fieldName;
  char* path;
  char token[VESK_UPLOAD_TOKEN_LENGTH + 1];
};

// The oldest pick first.
Pick gPicks[VESK_UPLOAD_FILES_KEPT];
int32_t gCount = 0;

void Forget(Pick* pick) {
  NvxMemory_free(pick->fieldName);
  NvxMemory_free(pick->path);
  *pick = Pick{};
}

// `kept` ends in NUL while `bytes` has just a length; comparing lengths first makes "phot" miss
// "photo".
bool Same(const char* kept, const char* bytes, uint32_t length) {
  return kept && std::strlen(kept) == length && std::memcmp(kept, bytes, length) == 0;
}

}  // namespace

int VeskUploadFiles_add(const char* fieldName, const char* path, char* token) {
  if (!fieldName || !*fieldName || !path || !*path || !token) return NVX_INVALID_ARGUMENT;
  uint8_t random[VESK_UPLOAD_TOKEN_LENGTH / 2];
  if (NvxRandom_fill(random, sizeof(random)) != NVX_OK) return NVX_FAILED;
  Pick pick{};
  pick.fieldName = NvxString_duplicate(fieldName);
  pick.path = NvxString_duplicate(path);
  // One copy may have failed alone, so the other is released before the array is touched.
  if (!pick.fieldName || !pick.path) {
    Forget(&pick);
    return NVX_NO_MEMORY;
  }
  sdk::WriteLowerHex(random, sizeof(random), pick.token);
  pick.token[VESK_UPLOAD_TOKEN_LENGTH] = 0;
  if (gCount == VESK_UPLOAD_FILES_KEPT) {
    Forget(&gPicks[0]);
    std::memmove(&gPicks[0], &gPicks[1], sizeof(Pick) * (VESK_UPLOAD_FILES_KEPT - 1));
    // After the shift the last slot still holds the same pointers as its neighbour; blanking it
    // leaves one owner.
    gPicks[--gCount] = Pick{};
  }
  gPicks[gCount++] = pick;
  std::memcpy(token, pick.token, sizeof(pick.token));
  return NVX_OK;
}

const char* VeskUploadFiles_find(const char* fieldName, uint32_t fieldNameLength, const char* token,
                                 uint32_t tokenLength) {
  if (!fieldName || !token || tokenLength != VESK_UPLOAD_TOKEN_LENGTH) return nullptr;
  for (int32_t i = gCount - 1; i >= 0; --i) {
    const Pick& pick = gPicks[i];
    if (std::memcmp(pick.token, token, tokenLength) == 0 && Same(pick.fieldName, fieldName, fieldNameLength))
      return pick.path;
  }
  return nullptr;
}

void VeskUploadFiles_clear(void) {
  for (int32_t i = 0; i < gCount; ++i) Forget(&gPicks[i]);
  gCount = 0;
}
