// A laid-out Vark page for the paint benchmarks: the page over the paint tests' fake view,
// its render source with an image cache, and paint parameters with every block shown.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/device/nvx_lru_cache.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/testing/nvx_paint_test_support.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"

struct VarkBenchPage {
  VarkPage* page = nullptr;
  paint_test::FakeView* view = nullptr;
  VarkRenderSource* source = nullptr;
  NvxLruCache* images = nullptr;
  std::vector<uint32_t> areas;
  NvxPaintParameters parameters{};

  // Lays out `document` (its header node first) with the fonts `fonts` gives for `owner`.
  void load(const vark_test::Bytes& document, void* owner, const VarkFontProviderClass* fonts) {
    VarkDocument* d = nullptr;
    VarkDocument_create(&d, document.data(), uint32_t(document.size()), uint32_t(document.size()));
    VarkPage_create(&page);
    VarkPage_setDocument(page, d, -1);
    VarkDocument_release(d);
    VarkPage_update(page);
    VarkPage_setFontProvider(page, owner, fonts);
    view = paint_test::FakeView_create(page);
    NvxLruCache_create(&images, 64, 0, 0);
    view->components[VARK_COMPONENT_IMAGE_CACHE] = images;
    VarkRenderSource_create(&source);
    VarkRenderSource_attach(source, view);
    int32_t count = VarkPage_getBlockCount(page);
    areas.assign(size_t(count) + VARK_BLOCK_OFFSETS_HEADER, VARK_BLOCK_SHOWN);
    VarkPage_calculateOffsets(page, areas.data(), count);
    parameters.noInteraction = 1;
    parameters.areaWords = areas.data() + VARK_BLOCK_OFFSETS_HEADER;
    parameters.areaCount = count;
    parameters.contentHeight = int32_t(areas[0]);
  }
};
