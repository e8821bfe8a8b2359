// The private contexts of private browsing. Every page load carries a private value from
// the program: 0 for a normal load, non-zero for a load in private browsing. For a private
// load the page server is sent a small context id (1-254) standing for the value; pages
// that come back carry a context id, which maps back to the value it was issued for.
//
// The table issues an id only when the private value changes (a run of loads with the
// same value shares one id) and never releases one: an id maps to the private value it
// was issued for last, so after 254 changes of the value an id is reused and the pages of
// the value it stood for before map to the new one. The next id is made from a number
// kept in the settings ("General"/"PrivateContext"), written at every issue, so that a new
// run does not start again from the ids of the last one.
//
// One table per process, in the runtime's global record (module
// NvxPrivateContexts_globalsModule). Main thread only.
#pragma once

#include <cstdint>

struct NvxGlobalsModule;

// Id 255 stands for no context and has no slot.
inline constexpr int32_t NVX_PRIVATE_CONTEXT_NONE = 255;
inline constexpr int32_t NVX_PRIVATE_CONTEXT_SLOTS = 255;

struct NvxPrivateContexts {
  uint8_t currentId;     // the id issued last; 0 before the first
  int32_t currentValue;  // the private value the current id was issued for
  // By id: the private value the id was issued for last; -1 for an id never issued. Slot
  // 0 holds 0 (a page of no private context is a normal page).
  int32_t slots[NVX_PRIVATE_CONTEXT_SLOTS];
};

extern const NvxGlobalsModule NvxPrivateContexts_globalsModule;

// The runtime's table; null before the runtime has made one.
NvxPrivateContexts* NvxPrivateContexts_getGlobal(void);

// Current id 0, current value 0, every slot -1 but slot 0 (0). 0; 4 without out; 2
// without memory.
int NvxPrivateContexts_create(NvxPrivateContexts** out);
// Null is allowed.
void NvxPrivateContexts_destroy(NvxPrivateContexts* table);
// The id to send for a load of the private value: a new one (NvxPrivateContexts_nextId)
// when the value differs from the current value, else the current id.
int32_t NvxPrivateContexts_assign(NvxPrivateContexts* table, int32_t value);
// The private value of the id a page carries; -1 for 255, for an id never issued and for
// anything that is no byte.
int32_t NvxPrivateContexts_get(const NvxPrivateContexts* table, int32_t id);
// Issues a new current id: the stored number mod 254 plus one (moved by one when that is
// the current id), or a random id when no number is stored; then stores a random id other
// than the new one for the next time.
void NvxPrivateContexts_nextId(NvxPrivateContexts* table);
// A random id in 1-254 other than the current id: five draws, then (current id mod 254)
// + 1.
uint8_t NvxPrivateContexts_randomId(const NvxPrivateContexts* table);
