#include "vesk/engine/nvx_private_contexts.h"

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"

constexpr int32_t kSlots = 255;

struct NvxPrivateContexts {
  int16_t ids[kSlots];
  int32_t lastIndex;  // -1 before the first assignment
};

namespace {

NvxPrivateContexts* Table() { return NvxGlobals_get() ? NvxGlobals_get()->privateContexts : nullptr; }

int Init(NvxGlobals* globals) { return NvxPrivateContexts_create(&globals->privateContexts); }
void Shutdown(NvxGlobals* globals) {
  NvxPrivateContexts_destroy(globals->privateContexts);
  globals->privateContexts = nullptr;
}

}  // namespace

const NvxGlobalsModule NvxPrivateContexts_globalsModule = {"private contexts", NVX_STAGE_PRIVATE_CONTEXTS, Init,
                                                           Shutdown};

int NvxPrivateContexts_create(NvxPrivateContexts** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  auto* table = static_cast<NvxPrivateContexts*>(NvxMemory_alloc(sizeof(NvxPrivateContexts)));
  if (!table) return NVX_NO_MEMORY;
  for (int16_t& id : table->ids) id = -1;
  table->lastIndex = -1;
  *out = table;
  return NVX_OK;
}

void NvxPrivateContexts_destroy(NvxPrivateContexts* table) { NvxMemory_free(table); }

int32_t NvxPrivateContexts_assign(uint8_t index) {
  NvxPrivateContexts* table = Table();
  if (!table || index >= kSlots) return -1;
  if (int32_t(index) != table->lastIndex || table->ids[index] < 0) {
    uint8_t random = 0;
    if (NvxRandom_fill(&random, 1) != NVX_OK) return -1;
    table->ids[index] = int16_t(1 + random % 254);
    table->lastIndex = index;
  }
  return table->ids[index];
}

int32_t NvxPrivateContexts_get(uint8_t index) {
  NvxPrivateContexts* table = Table();
  if (!table || index >= kSlots) return -1;
  return table->ids[index];
}
