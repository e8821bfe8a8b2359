// The runtime's jump table (generated from vm_natives.def into nvx_native_jump_table.cc)
// and the default cases it holds for runtime natives whose case is not written yet.
// Internal to the dispatcher and its tests.
#pragma once

#include <cstdint>

#include "runtime/natives/nvx_native_call.h"
#include "runtime/natives/nvx_native_ids.h"

// One entry per id from NVX_NATIVE_RUNTIME_LOWEST to -1 (index id - NVX_NATIVE_RUNTIME_LOWEST).
// run is null for the ids that the VM and the application layer take; the counts are the
// native's int and reference arguments, its receiver included. For a page native (one the
// page client answers, page true) run is its default, which answers while the page client's
// case table holds no case for it.
struct NvxNativeCaseEntry {
  NvxNativeCase run;
  uint8_t intCount;
  uint8_t refCount;
  bool page;
};

extern const NvxNativeCaseEntry kNvxNativeJumpTable[-NVX_NATIVE_RUNTIME_LOWEST];

// What a runtime native answers while its case is not written: nothing, its zero (0, NO,
// null), -1, or a Long of 0 or -1.
void NvxNativeDefault_none(NvxNativeCall* call);
void NvxNativeDefault_zero(NvxNativeCall* call);
void NvxNativeDefault_minusOne(NvxNativeCall* call);
void NvxNativeDefault_null(NvxNativeCall* call);
void NvxNativeDefault_longZero(NvxNativeCall* call);
void NvxNativeDefault_longMinusOne(NvxNativeCall* call);
