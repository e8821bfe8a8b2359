// Test support for the browser natives over the real document engine: the runtime host
// booted with the engine's page-engine table installed, a program that forwards to the
// natives under test, and a laid-out page shown behind a browser object that the program's
// own loadDocument made. Pages are shown as saved pages, so no server is involved.
// Header-only; for the tests of vesk/engine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_test_writer.h"

namespace nvx_test {

// A page of element records (in an 'S' node, listed by an 'L' node) and form fields;
// element ids and field offsets are node offsets.
struct PageBuilder {
  vark_test::Bytes header = vark_test::HeaderNode(vark_test::Header{});
  std::vector<vark_test::Bytes> elements;
  std::vector<vark_test::Bytes> fields;
  vark_test::Bytes trailing;  // data after the fields, in an 'S' node (option lists)

  // Element ids in the order added.
  std::vector<int32_t> ids;

  int32_t ElementsStart() const { return int32_t(header.size()) + 4; }

  vark_test::Bytes Build() {
    using vark_test::Bytes;
    Bytes all;
    for (const Bytes& e : elements) all.insert(all.end(), e.begin(), e.end());
    int32_t first = ElementsStart();
    ids.clear();
    int32_t at = first;
    for (const Bytes& e : elements) {
      ids.push_back(at);
      at += int32_t(e.size());
    }
    Bytes nodes = vark_test::Join(
        {header, vark_test::S(all), vark_test::L(uint32_t(first), uint32_t(ids.empty() ? first : ids.back()))});
    for (const Bytes& f : fields) nodes.insert(nodes.end(), f.begin(), f.end());
    if (!trailing.empty()) {
      Bytes data = vark_test::S(trailing);
      nodes.insert(nodes.end(), data.begin(), data.end());
    }
    return vark_test::Document({}, nodes);
  }
  // Makes the elements one 'I' element per field, pointing at it (the i-th 100x20 at
  // y = 30 i): after Build(), ids are the fields' element ids in field order.
  void PointAtFields() {
    auto input = [](size_t i, uint32_t field) {
      vark_test::Bytes offset = vark_test::Writer().u24(field).bytes();
      return vark_test::Element(16, 'I', {{0, int(30 * i), 100, 20}}, std::string(offset.begin(), offset.end()));
    };
    size_t elementsSize = 0;
    for (size_t i = 0; i < fields.size(); ++i) elementsSize += input(i, 0).size();
    elements.clear();
    for (size_t i = 0; i < fields.size(); ++i) elements.push_back(input(i, uint32_t(FieldOffset(i, elementsSize))));
  }
  // The node offset the next field will have, once the elements are known.
  int32_t FieldOffset(size_t index, size_t elementsSize) const {
    int32_t at = int32_t(header.size()) + 4 + int32_t(elementsSize) + int32_t(vark_test::L(0, 0).size());
    for (size_t i = 0; i < index; ++i) at += int32_t(fields[i].size());
    return at;
  }
};

// The runtime host with the real engine behind the natives. Boot with BootEngine, then
// ShowPage; Browser() is the page's browser object wherever the collector has moved it.
class EngineNativesTest : public NativeArgsTest {
 protected:
  // The program's int static the saved-page resync (export 21) sets to 1.
  static constexpr int32_t kResyncStatic = 14;

  void SetUp() override {
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxPrivateContexts_globalsModule), NVX_OK);
    // As the application does: the page client's connection services (whose shared
    // connection the runtime releases at its end) and the engine's table.
    QuorConnection_installHostServices();
    NativeArgsTest::SetUp();
    NvxDocumentLite_installServices();
  }
  void TearDown() override {
    NativeArgsTest::TearDown();
    NvxPageEngineServices_install(nullptr);
    QuorConnectionServices_install(nullptr);
    NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  // Boots a program that forwards to loadDocument and to these natives (export 500 - id),
  // keeps the browser object in a static of its own (exports 110 and 111) next to the
  // general one of Keep (exports 100-102), and answers the saved-page resync (export 21).
  // `more` is further program text. The instance gets a graphics context for thumbnails.
  void BootEngine(const std::vector<int32_t>& ids, const std::string& more = "") {
    std::string body = std::string(kKeepExports) + more;
    // The host sets int statics 0-12 at boot and loadDocument reads 13.
    for (int i = 0; i <= kResyncStatic; i++) body += ".intstatic S" + std::to_string(i) + "\n";
    body += ".refstatic BROWSER\n";
    body += ".func keepBrowser refs=1 export=110\n    load_ref_local_0 store_ref_static BROWSER return\n";
    body += ".func browser export=111\n    load_ref_static BROWSER return_ref\n";
    body += ".func sync export=21\n    push_1 store_int_static S" + std::to_string(kResyncStatic) + " return\n";
    std::vector<int32_t> all = {-16};
    for (int32_t id : ids)
      if (id != -16) all.push_back(id);
    for (int32_t id : all) body += ForwardSource(*FindNative(id), 500 - id);
    Boot(body);
    if (HasFatalFailure()) return;
    NvxGraphicsPlatform_setDefaults(&ops_);
    instance()->gContext = NvxBitmapContext_create(&ops_, NVX_PIXEL_BGRX);  // the instance releases it
    ASSERT_NE(instance()->gContext, nullptr);
  }

  // The 25 arguments of loadDocument for a URL, in declared order: the listener and the
  // previous page null, a 320x480 view, font size slot 0, open mode 0.
  static std::vector<Arg> LoadArgs(const std::string& url) {
    return {Null(), Null(), I(0), S(url), Null(), Null(), I(320), I(480), S("80"), I(0), I(0), I(0), I(0),
            I(0),   I(0),   I(0), I(0),   I(0),   I(0),   I(0),   Null(), I(0),    I(0), I(0), I(0)};
  }

  // Writes the page as the saved page `name` and loads it with loadDocument; the browser
  // object is kept (Browser()). The saved page loads before loadDocument returns.
  void ShowPage(const vark_test::Bytes& page, const std::string& name = "page.vark") {
    std::string folder = documents() + "/savedpages";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + name, std::string(page.begin(), page.end()));
    CallResult r = Native(-16, LoadArgs("file://" + folder + "/" + name));
    ASSERT_EQ(r.exception, 0) << r.message;
    ASSERT_EQ(r.kind, 2);
    ASSERT_NE(r.value, 0);
    ASSERT_EQ(Call(110, {}, {dovra_ref_t(r.value)}).exception, 0);
    ASSERT_NE(Document(), nullptr);
    ASSERT_NE(NvxDocumentLite_getDocument(Document()), nullptr) << "the saved page did not load";
  }

  // The browser object of the page shown last.
  Arg Browser() { return R(dovra_ref_t(Call(111).value)); }
  // The document engine behind it.
  NvxDocumentLite* Document() {
    return static_cast<NvxDocumentLite*>(NvxNative_getRecord(vm(), Browser().ref, NVX_CLASS_SLOT_VMNativeVARKBrowser));
  }
  // Whether the program received the saved-page resync since the last ClearResync.
  bool Resynced() { return dovra_get_int_static(vm(), kResyncStatic) == 1; }
  void ClearResync() { dovra_set_int_static(vm(), kResyncStatic, 0); }

  NvxPlatformOps ops_{};
};

}  // namespace nvx_test
