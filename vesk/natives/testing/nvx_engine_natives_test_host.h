// Test support for the page client's natives over the real document engine: the runtime
// host booted with the page client's natives installed, a program that forwards to the
// natives under test, and a laid-out page shown behind a browser object that the program's
// own loadDocument made. Pages are shown as saved pages, so no server is involved.
// Header-only; for the tests of vesk/natives.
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
#include "runtime/natives/testing/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/testing/nvx_engine_test_page.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/testing/vark_test_writer.h"

namespace nvx_test {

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
    // connection the runtime releases at its end); the page client's natives are
    // installed for every test of the program.
    QuorConnection_installHostServices();
    NativeArgsTest::SetUp();
  }
  void TearDown() override {
    NativeArgsTest::TearDown();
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
