#include "vesk/natives/nvx_page_natives.h"

#include "runtime/natives/nvx_native_dispatch.h"

void NvxPageNatives_install(void) { NvxRuntime_setPageCases(kNvxPageNativeCases); }
