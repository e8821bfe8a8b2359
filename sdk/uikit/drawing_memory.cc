#include "sdk/uikit/drawing_memory.h"

#include <malloc.h>

namespace sdk {

void KeepDrawingMemory() {
  mallopt(M_MMAP_THRESHOLD, kDrawingBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kDrawingHeapKept);
}

}  // namespace sdk
