// The private contexts of private tabs: each private tab index (0-254) is given a context
// id that the page server keeps the tab's private state under. A new random id (1-254)
// is drawn whenever a page of a tab other than the one assigned last asks for one, so
// that two private tabs in a row never share a context. The table lives in the runtime's
// global record (module NvxPrivateContexts_globalsModule). Main thread only.
#pragma once

#include <cstdint>

struct NvxGlobalsModule;
struct NvxPrivateContexts;

extern const NvxGlobalsModule NvxPrivateContexts_globalsModule;

// 255 slots, all -1. 0; 4; 2 without memory.
int NvxPrivateContexts_create(NvxPrivateContexts** out);
// Null is allowed.
void NvxPrivateContexts_destroy(NvxPrivateContexts* table);
// The context id of the index, drawing a new one when the index differs from the one
// assigned last; -1 without a table (the runtime's) or for index 255.
int32_t NvxPrivateContexts_assign(uint8_t index);
// The context id of the index without drawing; -1 when none was assigned, for 255, or
// without a table.
int32_t NvxPrivateContexts_get(uint8_t index);
