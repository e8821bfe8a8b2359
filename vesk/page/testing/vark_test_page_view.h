// Test helper: a page view as the render source reads it (vark_render_source.h): an
// object of the runtime's object model whose class table answers getComponent from its
// component array and getPage with its page. Header-only, for tests, benchmarks and
// fuzz targets.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"

struct VarkPage;

namespace vark_test {

struct FakeView {
  VarkPage* page;
  void* components[6];  // by VarkPageViewComponent; type 4 is not a component
};

inline int FakeViewComponent(void* object, int32_t type, void** out) {
  if (type < 0 || type > 5 || type == 4) return NVX_UNSUPPORTED;
  *out = static_cast<FakeView*>(object)->components[type];
  return NVX_OK;
}
inline VarkPage* FakeViewPage(void* object) { return static_cast<FakeView*>(object)->page; }

inline NvxClassSlot* FakeViewClass(void*, NvxClassSlot*) {
  static NvxClassSlot slots[8] = {reinterpret_cast<NvxClassSlot>(NvxObject_destroy),
                                  reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize),
                                  NvxClass_defaultSlot,
                                  NvxClass_defaultSlot,
                                  NvxClass_defaultSlot,
                                  reinterpret_cast<NvxClassSlot>(FakeViewComponent),
                                  NvxClass_defaultSlot,
                                  reinterpret_cast<NvxClassSlot>(FakeViewPage)};
  return slots;
}

// A view of the page without components, or null without memory; destroy it with
// NvxObject_destroy.
inline FakeView* FakeView_create(VarkPage* page) {
  auto* view = static_cast<FakeView*>(NvxObject_create(sizeof(FakeView), NVX_OBJECT_HEADER_SIZE, FakeViewClass));
  if (view) view->page = page;
  return view;
}

}  // namespace vark_test
