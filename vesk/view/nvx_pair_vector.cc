/*
 * Wraps the runtime's generic vector in one zero-filled heap block whose element size is fixed to
 * a pair; create and destroy bracket the block's life.
 */
#include "vesk/view/nvx_pair_vector.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

constexpr uint16_t kInitialRoom = 4;

}  // namespace

int NvxPairVector_create(NvxPairVector** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<NvxPairVector*>(NvxMemory_calloc(1, sizeof(NvxPairVector)));
  if (!*out) return NVX_NO_MEMORY;
  int status = NvxVector_init(&(*out)->items, sizeof(NvxPair), nullptr, nullptr, 0, kInitialRoom);
  // A failed init frees the block and nulls the out slot, so the caller has nothing to destroy.
  if (status != NVX_OK) {
    NvxMemory_free(*out);
    *out = nullptr;
  }
  return status;
}

void NvxPairVector_forEach(NvxPairVector* vector, NvxPairFunction function, void* data) {
  if (!vector || !function) return;
  // The count is read once, so pairs the callback appends are not visited, and the callback must
  // not remove any.
  uint16_t count = NvxVector_count(&vector->items);
  for (uint16_t i = 0; i < count; i++) function(static_cast<NvxPair*>(NvxVector_at(&vector->items, i)), data);
}

void NvxPairVector_clear(NvxPairVector* vector) {
  if (vector) NvxVector_clear(&vector->items);
}

void NvxPairVector_destroy(NvxPairVector* vector) {
  if (!vector) return;
  NvxVector_deinit(&vector->items);
  NvxMemory_free(vector);
}
