// The pages' events as the calls of the program they become, on the real VM and host and
// over real document engines: each event handed to the page client's callback with a
// page shown from a saved page, and what the program's exports (which echo what they
// receive) heard, at once and in later turns.
#include "vesk/natives/nvx_page_events.h"

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/engine/testing/nvx_engine_test_page.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_node.h"

namespace {

using namespace nvx_test;

void DestroyDocument(void* document) { NvxDocumentLite_destroy(static_cast<NvxDocumentLite*>(document)); }
// The engines of these tests report nowhere: the tests hand the events over themselves.
void NoEvents(void*, int32_t, int32_t, void*, _NvxDocumentLite*) {}

class PageEventsTest : public EchoHostTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxPrivateContexts_globalsModule), NVX_OK);
    // The shared page-server connection the engines are made over.
    QuorConnection_installHostServices();
    EchoHostTest::SetUp();
    BootEcho();
    if (HasFatalFailure()) return;
    NvxGraphicsPlatform_setDefaults(&ops_);
    instance()->gContext = NvxBitmapContext_create(&ops_, NVX_PIXEL_BGRX);  // the instance releases it
    ASSERT_NE(instance()->gContext, nullptr);
  }
  void TearDown() override {
    for (NvxObjectWrapper* page : pages_) NvxObjectWrapper_release(page);
    EchoHostTest::TearDown();
    QuorConnectionServices_install(nullptr);
    NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  // A page of its own engine showing the saved page, behind a browser object whose field
  // 1 holds `browser` (the object whose field 0 is the listener; 0 for none). The engine
  // draws its own picture unless the thumbnail size turns it off.
  NvxDocumentLite* MakePage(const vark_test::Bytes& bytes, dovra_ref_t browser, const char* thumbnail = "80") {
    NvxDocumentLite* document = nullptr;
    EXPECT_EQ(NvxDocumentLite_create(&document, NoEvents, nullptr, instance()->fonts, 320, 480), NVX_OK);
    if (!document) return nullptr;
    NvxDocumentLite_setGraphicsContext(document, instance()->gContext);
    EXPECT_EQ(NvxDocumentLite_setThumbnailSize(document, thumbnail), NVX_OK);
    NvxObjectWrapper* wrapper = nullptr;
    EXPECT_EQ(NvxObjectWrapper_create(&wrapper, document, DestroyDocument, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    NvxDocumentLite_setWrapper(document, wrapper);
    pages_.push_back(wrapper);
    dovra_ref_t ref = 0;
    EXPECT_EQ(NvxObjectWrapper_toVM(wrapper, vm(), &ref), nullptr);
    dovra_set_field(vm(), ref, 1, int32_t(browser));
    std::string folder = documents() + "/savedpages";
    std::filesystem::create_directories(folder);
    std::string path = folder + "/page" + std::to_string(pages_.size()) + ".vark";
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(NvxDocumentLite_openURL(document, 0, ("file://" + path).c_str(), nullptr, nullptr), NVX_OK);
    return document;
  }

  // The page the tables of these tests use: its header's numbers and texts, an initial
  // scroll point of (11, 22), and some text for the engine's picture.
  static vark_test::Bytes HeaderPage() {
    vark_test::Header header;
    header.width = 320;
    header.height = 480;
    header.maxAge = 60;
    header.title = "Title";
    header.urlBase = "http://base/";
    header.second = "\x07\x08\x09";
    header.flags = 3;
    vark_test::Writer blocks;
    blocks.u16(0).u8(50).u16(11).u24(22);
    blocks.u24(480).u8(1).u16(0);
    PageBuilder b;
    b.header = vark_test::HeaderNode(header);
    b.fields = {vark_test::M('C', blocks.bytes()), vark_test::T(16, 4, 4, "a page")};
    return b.Build();
  }

  void Event(NvxDocumentLite* document, int32_t event, int32_t code = 0, void* record = nullptr) {
    NvxVMInstance_onDocumentEvent(instance(), event, code, record, document);
  }
  // What one event made the program hear: at once, then in later turns.
  Echoes Heard(NvxDocumentLite* document, int32_t event, int32_t code = 0, void* record = nullptr) {
    RunQueue();
    gEchoes.clear();
    Event(document, event, code, record);
    RunQueue();
    return gEchoes;
  }

  NvxPlatformOps ops_{};
  std::vector<NvxObjectWrapper*> pages_;
};

TEST_F(PageEventsTest, LoadStatesAndTheirErrors) {
  NvxDocumentLite* page = MakePage(HeaderPage(), browser_.ptr);
  ASSERT_NE(page, nullptr);
  struct Case {
    int32_t event, code;
    Echoes heard;
  } cases[] = {
      {0, 0, {"4: 0 listener"}},
      {1, 0, {"4: 1 listener"}},
      {2, 512, {"4: 2 listener"}},  // 512 carries no error either
      {3, 0, {"4: 0 listener"}},
      {4, 0, {"4: 3 listener"}},
      {5, 0, {"4: 3 listener"}},
      {6, 0, {"4: 5 listener"}},
      {7, 0, {"4: 6 listener"}},
      {8, 0, {"4: 7 listener"}},
      {1, 337, {"11: 1 listener", "4: 1 listener"}},
      {2, 338, {"11: 4 listener", "4: 2 listener"}},
      {8, 3, {"11: 3 listener", "4: 7 listener"}},
      {0, -7, {"11: 0 listener", "4: 0 listener"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + "/" + std::to_string(c.code));
    EXPECT_EQ(Heard(page, c.event, c.code), c.heard);
  }
}

TEST_F(PageEventsTest, PageEventsBecomeQueuedCallsOfTheListener) {
  NvxDocumentLite* page = MakePage(HeaderPage(), browser_.ptr);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(NvxDocumentLite_hasThumbnail(page)) << "the engine drew the page's picture";
  NvxAuthenticationRecord given = {{{"user", 4}, {"realm", 5}, {"x", 1}, {"server", 6}}};
  // The server name may come in the third text instead: up to "&", or to the end.
  NvxAuthenticationRecord inQuery = {{{"u", 1}, {"r", 1}, {"a=1&auth_server=host&b=2", 24}, {nullptr, 0}}};
  NvxAuthenticationRecord atEnd = {{{"u", 1}, {"r", 1}, {"a=1&auth_server=last", 20}, {"", 0}}};
  NvxDownloadAttribute attributes[] = {{'x', {"no", 2}}, {'o', {"origin", 6}}, {'o', {"second", 6}}};
  NvxDownloadRecord download = {{{"a", 1}, {"b", 1}, {"c", 1}}, 77, attributes, 3};
  NvxScriptDialogRecord dialog = {2, {{"t1", 2}, {nullptr, 0}, {"t3", 2}, {nullptr, 0}, {nullptr, 0}, {"t6", 2}}};
  int32_t blocks[] = {1, 2};
  uint8_t bytes[] = {5, 6};
  NvxMetaRefreshRecord refresh = {{"http://r/", 9}, 5, 1};
  struct Case {
    const char* name;
    int32_t event, code;
    void* record;
    Echoes heard;
  } cases[] = {
      {"authentication", 11, 0, &given, {"7: \"server\" \"user\" \"realm\" \"x\" listener"}},
      {"server in the query", 11, 0, &inQuery, {"7: \"host\" \"u\" \"r\" \"a=1&auth_server=host&b=2\" listener"}},
      {"server at the end", 11, 0, &atEnd, {"7: \"last\" \"u\" \"r\" \"a=1&auth_server=last\" listener"}},
      {"download", 12, 0, &download, {"8: 0 \"a\" \"b\" \"c\" \"origin\" null L77 listener"}},
      {"no download record", 12, 0, nullptr, {}},
      {"13", 13, 0, nullptr, {}},
      {"dialog", 14, 0, &dialog, {"10: 2 \"t1\" null \"t3\" null null \"t6\" listener"}},
      {"invalidated", 15, 0, nullptr, {"5: listener"}},
      {"content magic", 16, 0, nullptr, {"2: 11 22 listener"}},
      {"header", 17, 0, nullptr, {"1: 320 480 1 1 60 \"Title\" \"http://base/\" b[7,8,9] listener"}},
      {"content blocks", 18, 2, blocks, {"6: i[1,2] listener"}},
      {"cleared speed dials", 24, 2, bytes, {"152: b[5,6]"}},
      {"speed dial usage", 25, 2, bytes, {"153: b[5,6]"}},
      {"thumbnail", 26, 0, nullptr, {"3: listener"}},
      {"meta viewport", 27, 0, nullptr, {"12: listener"}},
      {"meta refresh", 28, 0, &refresh, {"0: 5 1 \"http://r/\" listener"}},
      {"29", 29, 0, nullptr, {}},
      {"speed dial flush", 22, 0, nullptr, {"20:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Heard(page, c.event, c.code, c.record), c.heard);
  }
}

TEST_F(PageEventsTest, EventsForPagesWithoutWhatTheyNeedSendNothing) {
  NvxDownloadAttribute attributes[] = {{'o', {"origin", 6}}};
  NvxDownloadRecord download = {{{"a", 1}, {"b", 1}, {"c", 1}}, 1, attributes, 1};
  NvxDocumentLite* withoutListener = MakePage(HeaderPage(), 0);
  ASSERT_NE(withoutListener, nullptr);
  EXPECT_EQ(Heard(withoutListener, 12, 0, &download), Echoes{});
  NvxDocumentLite* withoutPicture = MakePage(HeaderPage(), browser_.ptr, "-");
  ASSERT_NE(withoutPicture, nullptr);
  ASSERT_FALSE(NvxDocumentLite_hasThumbnail(withoutPicture));
  EXPECT_EQ(Heard(withoutPicture, 26), Echoes{}) << "no thumbnail";
  // A disposed engine has let its page go: no scroll point and no header to read.
  NvxDocumentLite_dispose(withoutPicture);
  EXPECT_EQ(Heard(withoutPicture, 16), Echoes{});
  EXPECT_EQ(Heard(withoutPicture, 17), Echoes{});
  // An engine that has shown no page, so no header to read: nothing either (a saved page
  // without a header is refused before it is shown).
  NvxDocumentLite* fresh = nullptr;
  ASSERT_EQ(NvxDocumentLite_create(&fresh, NoEvents, nullptr, instance()->fonts, 320, 480), NVX_OK);
  EXPECT_EQ(Heard(fresh, 17), Echoes{});
  NvxDocumentLite_destroy(fresh);
}

// A load that fails during a font calculation ends the calculation before the error is
// reported.
TEST_F(PageEventsTest, FontProgressAndAFailedLoadEndTheCalculation) {
  NvxDocumentLite* page = MakePage(HeaderPage(), browser_.ptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Heard(page, 10, 40), Echoes{"13: 100"});
  EXPECT_EQ(NvxVMInstance_getFontProgress(instance()), 40);
  EXPECT_EQ(Heard(page, 10, 100), Echoes{"14:"});
  EXPECT_EQ(Heard(page, 10, 40), Echoes{"13: 100"});
  EXPECT_EQ(Heard(page, 1, 337), (Echoes{"14:", "11: 1 listener", "4: 1 listener"}));
  EXPECT_EQ(Heard(page, 1, 337), (Echoes{"11: 1 listener", "4: 1 listener"}));
}

TEST_F(PageEventsTest, DataUsageFindPositionAndPushSequence) {
  NvxDocumentLite* page = MakePage(HeaderPage(), browser_.ptr);
  NvxDocumentLite* withoutListener = MakePage(HeaderPage(), 0);
  ASSERT_NE(withoutListener, nullptr);
  NvxDataUsageRecord usage = {100, 7};
  EXPECT_EQ(Heard(page, 30, 0, &usage), Echoes{"22: usage{7,0,100,0,7,0,0,0,0,0}"});

  // The find position is the node path in field 2 of the page's browser object, from its
  // third element on.
  int32_t* path = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 5, &headers_.ptr, &path), nullptr);
  for (int32_t i = 0; i < 5; i++) path[i] = i * 10;
  dovra_ref_t browser = NvxObjectWrapper_getHandle(static_cast<NvxObjectWrapper*>(NvxDocumentLite_getWrapper(page)));
  dovra_set_field(vm(), browser, 2, int32_t(headers_.ptr));
  NvxNodePathView view = {nullptr, -1};
  Event(page, 31, 0, &view);
  ASSERT_EQ(view.count, 3);
  EXPECT_EQ(view.elements[0], 20);
  EXPECT_EQ(view.elements[2], 40);
  Event(withoutListener, 31, 0, &view);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(view.elements, nullptr);

  // Only a higher sequence number counts.
  Event(page, 19, 5);
  EXPECT_EQ(instance()->lastLinkEvent, 5);
  Event(page, 19, 3);
  EXPECT_EQ(instance()->lastLinkEvent, 5);
}

// What the page server pushes goes to the instance's dynamic content, which hands it on.
TEST_F(PageEventsTest, PushedConfigurationReachesTheDynamicContent) {
  NvxDocumentLite* page = MakePage(HeaderPage(), browser_.ptr);
  ASSERT_NE(page, nullptr);
  const std::string key = "\x04", data = std::string("\x00\x05hello", 7);
  NvxPushedRecord campaign = {3, reinterpret_cast<const uint8_t*>(key.data()), 1,
                              reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size())};
  _NvxVector* records = nullptr;
  ASSERT_EQ(NvxVector_create(&records, sizeof(NvxPushedRecord), nullptr, 1), NVX_OK);
  ASSERT_EQ(NvxVector_append(records, &campaign), NVX_OK);
  EXPECT_EQ(Heard(page, 20, 0, records), Echoes{"17: \"hello\""});
  NvxVector_destroy(records);

  const uint8_t payload[] = {'p'};
  NvxSpeedDialPushRecord push = {1, payload, 1, {"a", 1}, {"b", 1}, 10};
  _NvxVector* pushes = nullptr;
  ASSERT_EQ(NvxVector_create(&pushes, sizeof(NvxSpeedDialPushRecord), nullptr, 1), NVX_OK);
  ASSERT_EQ(NvxVector_append(pushes, &push), NVX_OK);
  EXPECT_EQ(Heard(page, 21, 0, pushes), Echoes{"19: 10 0 \"a\" \"b\" b[112]"});
  NvxVector_destroy(pushes);

  const uint8_t start[] = {1, 2};
  NvxPushedSpeedDials groups = {start, 2, nullptr, nullptr};
  EXPECT_EQ(Heard(page, 23, 0, &groups), (Echoes{"148: b[1,2]", "151:"}));
}

}  // namespace
