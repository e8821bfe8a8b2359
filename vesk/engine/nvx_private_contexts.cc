/*
 * Maps private values to small ids and back. Assigning a value that differs from the current one
 * picks a new id, makes it current and records the value in its slot; lookups only read the slots.
 * The pick starts from a number in the settings and leaves a fresh random one there for the next
 * pick.
 */
#include "vesk/engine/nvx_private_contexts.h"

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;

namespace {

// Ids run from 1 to this.
constexpr uint32_t kLastId = 254;
constexpr int kRandomDraws = 5;

int Init(NvxGlobals* globals) { return NvxPrivateContexts_create(&globals->privateContexts); }
void Shutdown(NvxGlobals* globals) {
  NvxPrivateContexts_destroy(globals->privateContexts);
  globals->privateContexts = nullptr;
}

}  // namespace

const NvxGlobalsModule NvxPrivateContexts_globalsModule = {"private contexts", NVX_STAGE_PRIVATE_CONTEXTS, Init,
                                                           Shutdown};

NvxPrivateContexts* NvxPrivateContexts_getGlobal(void) {
  return NvxGlobals_get() ? NvxGlobals_get()->privateContexts : nullptr;
}

int NvxPrivateContexts_create(NvxPrivateContexts** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  auto* table = static_cast<NvxPrivateContexts*>(NvxMemory_calloc(1, sizeof(NvxPrivateContexts)));
  if (!table) return NVX_NO_MEMORY;
  // The zeroed memory will not do here: 0 is the value of a normal page, so unissued ids need -1.
  for (int32_t& slot : table->slots) slot = -1;
  table->slots[0] = 0;
  *out = table;
  return NVX_OK;
}

void NvxPrivateContexts_destroy(NvxPrivateContexts* table) { NvxMemory_free(table); }

int32_t NvxPrivateContexts_assign(NvxPrivateContexts* table, int32_t value) {
  if (!table) return -1;
  // Only the current value is compared, so the values 7, 9, 7 cause three issues. A first load
  // with 0 matches the starting value and keeps id 0.
  if (value != table->currentValue) {
    table->currentValue = value;
    NvxPrivateContexts_nextId(table);
    // The slot index is the id just chosen, so this must follow the call above.
    table->slots[table->currentId] = value;
  }
  return table->currentId;
}

int32_t NvxPrivateContexts_get(const NvxPrivateContexts* table, int32_t id) {
  if (!table || id < 0 || id >= NVX_PRIVATE_CONTEXT_SLOTS) return -1;
  return table->slots[id];
}

uint8_t NvxPrivateContexts_randomId(const NvxPrivateContexts* table) {
  for (int i = 0; i < kRandomDraws; i++) {
    uint8_t draw = 0;
    if (NvxRandom_fill(&draw, 1) != NVX_OK) break;
    if (draw >= 1 && draw <= kLastId && draw != table->currentId) return draw;
  }
  // Still differs from the current id: 0 gives 1, 253 gives 254 and 254 gives 1.
  return uint8_t(table->currentId % kLastId + 1);
}

void NvxPrivateContexts_nextId(NvxPrivateContexts* table) {
  if (!table) return;
  NvxSettings* settings = NvxSettings_get();
  uint32_t stored = 0;
  uint8_t id;
  if (NvxSettings_getUInt(settings, ini::kGeneralSection, ini::kPrivateContextKey, &stored) != NVX_OK) {
    id = NvxPrivateContexts_randomId(table);
  } else {
    id = uint8_t(stored % kLastId + 1);
    // The last id moves down because one more would be 255, which has no slot.
    if (id == table->currentId) id = id == kLastId ? uint8_t(kLastId - 1) : uint8_t(id + 1);
  }
  // Must come before the store below, whose random draw avoids whatever id is current.
  table->currentId = id;
  // The store saves it with the rest of the settings; a store that cannot take it only
  // makes the next run draw at random.
  NvxSettings_setUInt(settings, ini::kGeneralSection, ini::kPrivateContextKey, NvxPrivateContexts_randomId(table));
}
