// The engine's calls over a laid-out page: element queries, the context menu and forms.
// Pages are shown as saved pages, so no server is involved.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/engine/testing/nvx_engine_test_page.h"
#include "vesk/engine/vark_thumbnail_renderer.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/request/vesk_upload_files.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_record.h"
#include "vesk/view/vark_page_view.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace {

using namespace vark_test;

// Copies by iterator range, so zero bytes inside the data are kept.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A text of u24 node offset: the data of an 'I' element.
std::string Offset24(uint32_t offset) { return Str(Writer().u24(offset).bytes()); }

using nvx_test::PageBuilder;

// A fixture that gives each test a fresh 320 by 480 document with fonts, settings, a mutex in the
// globals and a bitmap context to draw into. A test builds a page, loads it with Show, then calls
// the engine on document_ and looks at the results or at the events gathered in events_.
class EnginePageTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    // The three modules are registered before the base class sets up and unregistered after it has
    // torn down, in reverse order, so they are in place for as long as the runtime home is.
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxCaseFold_globalsModule), NVX_OK);
    RuntimeHomeTest::SetUp();
    loop_.emplace();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    // The globals only borrow the settings: the fixture destroys them in TearDown and then clears
    // this pointer too.
    NvxGlobals_get()->settings = settings_;
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
    NvxGlobals_get()->mutex = NvxMutex_create();
    NvxGraphicsPlatform_setDefaults(&ops_);
    graphics_ = NvxBitmapContext_create(&ops_, NVX_PIXEL_BGRX);
    ASSERT_NE(graphics_, nullptr);
    // The fixture passes itself as the callback's first argument, which is how the static Record
    // finds its way back to events_.
    ASSERT_EQ(NvxDocumentLite_create(&document_, Record, this, fonts_, 320, 480), NVX_OK);
    NvxDocumentLite_setGraphicsContext(document_, graphics_);
  }
  // Undoes SetUp from the users down to what they use: the document goes before the fonts and the
  // graphics context it was given, and the loop, the settings and the mutex go after it.
  void TearDown() override {
    NvxDocumentLite_destroy(document_);
    NvxFontsCollection_release(fonts_);
    graphics_->release(graphics_);
    NvxGlobals* g = NvxGlobals_get();
    // SetUp makes no session, so one found here was put in the globals while the test ran. It is
    // released here and the pointer cleared, so that the next test does not start with it.
    QuorConnection_release(static_cast<QuorConnection*>(g->session));
    g->session = nullptr;
    // Runs the loop for 20 ms after the document and the session are gone but before loop_ is
    // destroyed, so that work still queued on it gets a turn.
    vesk_test::RuntimeLoop::PumpFor(0.02);
    loop_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    NvxMutex_release(g->mutex);
    g->mutex = nullptr;
    RuntimeHomeTest::TearDown();
    NvxGlobals_unregisterModule(&NvxCaseFold_globalsModule);
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  // Matches the document's callback signature, so it has to be static. Only the event code is
  // kept, in order of arrival; the other arguments are ignored.
  static void Record(void* self, int32_t event, int32_t, void*, NvxDocumentLite*) {
    static_cast<EnginePageTest*>(self)->events_.push_back(event);
  }

  // Shows the page as a saved page.
  void Show(const Bytes& page) {
    std::string folder = documents() + "/savedpages";
    std::filesystem::create_directories(folder);
    // Each call writes to the same p.vark, so a second Show in a test overwrites the first page
    // and loads the new one into the same document.
    WriteFile(folder + "/p.vark", Str(page));
    std::string url = "file://" + folder + "/p.vark";
    ASSERT_EQ(NvxDocumentLite_openURL(document_, 0, url.c_str(), nullptr, nullptr), NVX_OK);
  }

  // Optional so that its life can be shorter than the fixture's: it starts after the base class's
  // SetUp and ends before the base class's TearDown.
  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  NvxFontsCollection* fonts_ = nullptr;
  // Filled with the platform's defaults in SetUp and handed to the bitmap context by address; as a
  // member it outlives that context.
  NvxPlatformOps ops_{};
  NvxGraphicsContext* graphics_ = nullptr;
  NvxDocumentLite* document_ = nullptr;
  // Grows over the whole test. A test that asks about one particular load clears it just before
  // that load.
  std::vector<int32_t> events_;
};

// Engine strings come with a length, so no terminator is relied on. Null becomes "(null)", which
// keeps a missing string apart from an empty one in a comparison.
std::string Text(const char* text, int32_t length) { return text ? std::string(text, size_t(length)) : "(null)"; }

// ---- Element queries and the context menu ----

TEST_F(EnginePageTest, ALongPressOnALinkOverAnImageGivesBothURLsAndTheImageText) {
  PageBuilder b;
  b.elements = {Element(16, 'L', {{10, 10, 100, 20}}, std::string(1, '\0') + "next?a=1"),
                Element(16, 'i', {{10, 10, 100, 20}}, "http://img.example/x.png", "", {{'t', "a picture"}})};
  Show(b.Build());
  VarkContextMenuInfo info{};
  ASSERT_EQ(NvxDocumentLite_getContextMenuInfo(document_, nullptr, 0, 20, 15, &info), NVX_OK);
  EXPECT_EQ(info.flags, NVX_CONTEXT_LINK | NVX_CONTEXT_IMAGE);
  EXPECT_EQ(Text(info.linkURL, info.linkURLLength), "http://example.com/next?a=1") << "the base, then the rest";
  EXPECT_EQ(Text(info.imageURL, info.imageURLLength), "http://img.example/x.png") << "an absolute URL as it is";
  EXPECT_EQ(Text(info.text, info.textLength), "a picture");
  // The info is reset before it is filled again, so nothing from the first query carries over into
  // the checks of the second.
  VarkContextMenuInfo_reset(&info);

  // Away from both: nothing.
  ASSERT_EQ(NvxDocumentLite_getContextMenuInfo(document_, nullptr, 0, 200, 300, &info), NVX_OK);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.linkURL, nullptr);
  // A missing result pointer is refused with a status, apart from the case of a point with nothing
  // under it, which succeeds with flags 0.
  EXPECT_EQ(NvxDocumentLite_getContextMenuInfo(document_, nullptr, 0, 0, 0, nullptr), NVX_INVALID_ARGUMENT);
}

TEST_F(EnginePageTest, ALongPressOnATextFieldInsideALinkGivesTheFieldAlone) {
  PageBuilder b;
  // The link's area encloses the field's, so the point (20, 15) lies in both and the field has to
  // win.
  Bytes link = Element(16, 'L', {{0, 0, 300, 100}}, "http://example.com/link");
  // The field's node follows the elements' 'S' node and the 'L' node.
  Bytes probe = Element(16, 'I', {{10, 10, 100, 20}}, Offset24(0));
  b.fields = {F(16, 10, 10, 'x', 0, "q", "initial")};
  // An element must hold its field's offset, yet that offset depends on the elements' total size.
  // The probe breaks the circle: an offset always takes three bytes, so an element with offset 0
  // is as long as the final one and the offset measured with it stays right.
  int32_t field = b.FieldOffset(0, link.size() + probe.size());
  b.elements = {link, Element(16, 'I', {{10, 10, 100, 20}}, Offset24(uint32_t(field)))};
  Show(b.Build());
  VarkContextMenuInfo info{};
  ASSERT_EQ(NvxDocumentLite_getContextMenuInfo(document_, nullptr, 0, 20, 15, &info), NVX_OK);
  EXPECT_EQ(info.flags, NVX_CONTEXT_TEXT_FIELD);
  // b.ids follows the order of b.elements, so index 1 is the input and index 0 the link around it.
  EXPECT_EQ(info.element, b.ids[1]);
  EXPECT_EQ(info.linkURL, nullptr);
  VarkContextMenuInfo_reset(&info);
  EXPECT_EQ(NvxDocumentLite_getInputType(document_, b.ids[1]), 'x');
}

TEST_F(EnginePageTest, LinkTargetsResolveByTagAndNamedAnchorsReplaceThePagesFragment) {
  PageBuilder b;
  // The page's own URL has a fragment, so the last check can tell replacing "#old" from appending
  // to it.
  b.header = HeaderNode(Header{.pageURL = "http://example.com/page#old"});
  // The data of an 'N' element is its position, x in 16 bits and y in 24, followed by the anchor's
  // name. Here that is (5, 700) and "chapter".
  Bytes place = Writer().u16(5).u24(700).text("chapter").bytes();
  b.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://abs.example/"),
                Element(16, 'N', {{0, 20, 10, 10}}, Str(place)), Element(16, 'A', {{0, 40, 10, 10}}, "#x")};
  Show(b.Build());
  char* target = nullptr;
  // The target is handed over to the caller, who frees it with NvxMemory_free. An element without
  // a target still gives NVX_OK, with a null pointer, so callers have to check both.
  ASSERT_EQ(NvxDocumentLite_getLinkTarget(document_, b.ids[0], &target), NVX_OK);
  EXPECT_STREQ(target, "http://abs.example/");
  NvxMemory_free(target);
  ASSERT_EQ(NvxDocumentLite_getLinkTarget(document_, b.ids[1], &target), NVX_OK);
  EXPECT_STREQ(target, "chapter");
  NvxMemory_free(target);
  ASSERT_EQ(NvxDocumentLite_getLinkTarget(document_, b.ids[2], &target), NVX_OK);
  EXPECT_EQ(target, nullptr) << "an 'A' element has no target";
  int32_t x = 0, y = 0;
  ASSERT_EQ(NvxDocumentLite_getNamedLinkTarget(document_, b.ids[1], &x, &y), NVX_OK);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 700);
  // Only the 'N' element carries a position; asking the 'L' element for one fails.
  EXPECT_EQ(NvxDocumentLite_getNamedLinkTarget(document_, b.ids[0], &x, &y), NVX_FAILED);
  EXPECT_EQ(NvxDocumentLite_getLinkType(document_, b.ids[1]), 'N');

  VarkContextMenuInfo info{};
  // The point (5, 25) falls in the second element's area, y 20 to 30, so the menu is built for the
  // anchor.
  ASSERT_EQ(NvxDocumentLite_getContextMenuInfo(document_, nullptr, 0, 5, 25, &info), NVX_OK);
  EXPECT_EQ(info.flags, NVX_CONTEXT_LINK);
  EXPECT_EQ(Text(info.linkURL, info.linkURLLength), "http://example.com/page#chapter");
  VarkContextMenuInfo_reset(&info);
}

TEST_F(EnginePageTest, ALinkSearchReturnsAnElementWithSeveralAreasOnce) {
  PageBuilder b;
  b.elements = {Element(16, 'L', {{10, 10, 50, 10}, {10, 30, 50, 10}, {10, 50, 50, 10}}, "http://a/"),
                Element(16, 'L', {{100, 10, 50, 10}}, "http://b/")};
  Show(b.Build());
  // Init sets the rectangle to search and Next then walks the hits, returning false at the end.
  // The rectangle 320 by 100 covers all four areas, so the first link could be hit three times.
  ASSERT_EQ(NvxDocumentLite_findLinkAreasInit(document_, nullptr, 0, 0, 0, 320, 100), NVX_OK);
  std::vector<int32_t> found;
  std::vector<int32_t> counts;
  VarkNodeRef ref{};
  int32_t count = 0;
  while (NvxDocumentLite_findLinkAreasNext(document_, nullptr, 0, &ref, &count)) {
    found.push_back(ref.offset);
    counts.push_back(count);
  }
  EXPECT_EQ(found, (std::vector<int32_t>{b.ids[0], b.ids[1]}));
  // The count is the number of areas of the element just returned: three for the first link, one
  // for the second.
  EXPECT_EQ(counts, (std::vector<int32_t>{3, 1}));

  // An area takes four numbers, x, y, width and height, so the first link's three areas need
  // exactly 12.
  int32_t buffer[12];
  int32_t written = 0;
  VarkNodeRef first{NvxDocumentLite_getDocument(document_), b.ids[0]};
  // A limit of -1 asks for all the areas, and written counts areas, not numbers: 3, not 12.
  ASSERT_EQ(NvxDocumentLite_getElementAreas(document_, nullptr, 0, &first, -1, buffer, 12, &written), NVX_OK);
  ASSERT_EQ(written, 3);
  EXPECT_EQ((std::vector<int32_t>(buffer, buffer + 4)), (std::vector<int32_t>{10, 10, 50, 10}));
  // One number short of three whole areas is reported as NVX_NO_MEMORY.
  EXPECT_EQ(NvxDocumentLite_getElementAreas(document_, nullptr, 0, &first, -1, buffer, 11, &written), NVX_NO_MEMORY);
  // With a limit of 2 the needed room shrinks to 8 numbers, although the element has three areas.
  ASSERT_EQ(NvxDocumentLite_getElementAreas(document_, nullptr, 0, &first, 2, buffer, 8, &written), NVX_OK);
  EXPECT_EQ(written, 2);
}

TEST_F(EnginePageTest, ThePageViewShowsTheEnginesPageWithItsFormsAndHighlightsWhileFinding) {
  PageBuilder b;
  b.fields = {T(16, 4, 4, "find the needle here")};
  b.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
  Show(b.Build());
  VarkPageView* view = NvxDocumentLite_getPageView(document_);
  ASSERT_NE(view, nullptr);
  // The view and the document share the same page, form state and selection objects. The pointers
  // are compared because equal copies would drift apart once one side changed.
  EXPECT_EQ(VarkPageView_getPage(view), NvxDocumentLite_getPage(document_));
  void* component = nullptr;
  ASSERT_EQ(VarkPageView_getComponent(view, VARK_VIEW_COMPONENT_FORM_STATE, &component), NVX_OK);
  EXPECT_EQ(component, document_->formState);
  ASSERT_EQ(VarkPageView_getComponent(view, VARK_VIEW_COMPONENT_TEXT_SELECTION, &component), NVX_OK);
  EXPECT_EQ(component, document_->selection);

  // The upper-case query matches the page's lower-case word, so the search ignores case. The match
  // also puts the find index into the view and adds one overlay for the highlights.
  EXPECT_EQ(NvxDocumentLite_findText(document_, "NEEDLE", 0), 1);
  ASSERT_EQ(VarkPageView_getComponent(view, VARK_VIEW_COMPONENT_FIND_INDEX, &component), NVX_OK);
  EXPECT_EQ(component, document_->find);
  EXPECT_EQ(view->overlayCount, 1);
  EXPECT_EQ(NvxDocumentLite_findText(document_, "needle", 1), 1) << "the same query in another case only steps";
  // With a single match a step wraps round to index 0. The overlay count staying at 1 shows that
  // the repeated query did not add a second overlay.
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(document_), 0);
  EXPECT_EQ(view->overlayCount, 1);
  NvxDocumentLite_findTextReset(document_);
  ASSERT_EQ(VarkPageView_getComponent(view, VARK_VIEW_COMPONENT_FIND_INDEX, &component), NVX_OK);
  EXPECT_EQ(component, nullptr);
  EXPECT_EQ(view->overlayCount, 0);
  // Selection mode counts every call.
  NvxDocumentLite_selectionEnable(document_, true);
  NvxDocumentLite_selectionEnable(document_, true);
  // Two enables give two overlays and one disable removes one of them, so each enable needs a
  // disable of its own.
  EXPECT_EQ(view->overlayCount, 2);
  NvxDocumentLite_selectionEnable(document_, false);
  EXPECT_EQ(view->overlayCount, 1);
}

TEST_F(EnginePageTest, TheInitialScrollPointIsReportedOnceUnlessTheProgramAskedOtherwise) {
  struct Row {
    int x, y;
    uint8_t param56;
    int expected;
  };
  // One coordinate other than zero is enough for the event: (0, 700) and (40, 0) both report it.
  // The origin does not, and param56 set to 1 silences a point that would otherwise be reported.
  const Row rows[] = {{0, 700, 0, 1}, {40, 0, 0, 1}, {0, 0, 0, 0}, {0, 700, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y) + " flag " + std::to_string(row.param56));
    Writer blocks;
    // Writes the row's point into the 'C' field, x in 16 bits and y in 24.
    blocks.u16(0).u8(50).u16(uint32_t(row.x)).u24(uint32_t(row.y));
    blocks.u24(1000).u8(1).u16(0);
    PageBuilder b;
    b.fields = {M('C', blocks.bytes()), T(16, 4, 4, "text")};
    b.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
    // A page of its own engine, as the program makes one per page.
    NvxDocumentLite_destroy(document_);
    // The new document takes the old one's place in document_, so TearDown destroys the last of
    // them.
    ASSERT_EQ(NvxDocumentLite_create(&document_, Record, this, fonts_, 320, 480), NVX_OK);
    events_.clear();
    // Has to come before Show: the event is sent during the load, and the count is taken as soon
    // as Show returns.
    NvxDocumentLite_setParam56(document_, row.param56);
    Show(b.Build());
    // Counts rather than searches, so a point reported twice would fail as well.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), NVX_DOCUMENT_EVENT_CONTENT_MAGIC), row.expected);
  }
}

// ---- Thumbnails ----

TEST_F(EnginePageTest, SizeTextsGivePicturesOfTheirSize) {
  // No page has been shown here: the size text alone decides whether there is an image and how
  // large it is.
  VarkThumbnailRenderer* renderer = nullptr;
  ASSERT_EQ(VarkThumbnailRenderer_create(&renderer, NvxDocumentLite_getPageView(document_)), NVX_OK);
  VarkThumbnailRenderer_setGraphicsContext(renderer, graphics_);
  struct Row {
    const char* text;
    int status;
    int32_t width, height;  // of the image, 0 for none
  };
  // One number means a square, so "64" gives 64 by 64, and the separator may be x or X. A zero on
  // either side, a missing width and a null text are all refused.
  const Row rows[] = {
      {"120x90", NVX_OK, 120, 90}, {"64", NVX_OK, 64, 64},      {"32X48", NVX_OK, 32, 48},
      {"0", NVX_FAILED, 0, 0},     {"64x0", NVX_FAILED, 0, 0},  {"123456", NVX_FAILED, 0, 0},
      {"x64", NVX_FAILED, 0, 0},   {nullptr, NVX_FAILED, 0, 0}, {"99999x2", NVX_FAILED, 0, 0},  // past 16 bits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(null)");
    // Starts each row from a valid 8 by 8 image. A null image after a refused text therefore shows
    // that the old image was dropped, not that none had been made.
    ASSERT_EQ(VarkThumbnailRenderer_setSizeText(renderer, "8"), NVX_OK);
    EXPECT_EQ(VarkThumbnailRenderer_setSizeText(renderer, row.text), row.status);
    if (row.width == 0) {
      EXPECT_EQ(renderer->image, nullptr);
    } else {
      ASSERT_NE(renderer->image, nullptr);
      EXPECT_EQ(renderer->image->width, row.width);
      EXPECT_EQ(renderer->image->height, row.height);
    }
  }
  // The renderer works with the document's view and the fixture's graphics context, so it goes
  // before TearDown gets rid of them.
  VarkThumbnailRenderer_destroy(renderer);
}

TEST_F(EnginePageTest, TheClientsPictureIsAPngOfThePageThatMemoryWarningsMayDrop) {
  PageBuilder b;
  b.fields = {B(0, 0, 320, 200, 0xFF2040C0), T(16, 4, 4, "a thumbnail")};
  b.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
  // Set before the page is shown, so that the load itself draws the picture and sends the event
  // checked below.
  ASSERT_EQ(NvxDocumentLite_setThumbnailSize(document_, "40x30"), NVX_OK);
  Show(b.Build());
  EXPECT_NE(std::find(events_.begin(), events_.end(), NVX_DOCUMENT_EVENT_THUMBNAIL), events_.end());
  ASSERT_TRUE(NvxDocumentLite_hasThumbnail(document_));
  int32_t length = 0;
  const uint8_t* png = NvxDocumentLite_getThumbnailData(document_, &length);
  ASSERT_NE(png, nullptr);
  // Width and height take up bytes 16 to 23, after the 8-byte signature and the chunk's length and
  // type of 4 bytes each, so anything shorter could not be read below.
  ASSERT_GT(length, 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");
  // Width and height of the IHDR chunk.
  auto u32 = [&](int at) {
    // PNG stores numbers with the high byte first: the bytes 0, 0, 0, 40 give 40.
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | png[at + 2] << 8 | png[at + 3];
  };
  EXPECT_EQ(u32(16), 40u);
  EXPECT_EQ(u32(20), 30u);

  // Moderate pressure drops the encoded picture but keeps the image: it is encoded again.
  for (int level : {0, 1}) {
    // From here on png must not be read, since the bytes it points to may be gone. The data is
    // asked for anew after each notice.
    NvxMemoryEvents_notify(level);
    EXPECT_NE(NvxDocumentLite_getThumbnailData(document_, &length), nullptr) << level;
  }
  // Freeing everything drops the image: no picture until the next render.
  NvxMemoryEvents_notify(4);
  EXPECT_EQ(NvxDocumentLite_getThumbnailData(document_, &length), nullptr);
  // The length is set to 0 along with the null pointer, not left at the value of the call before.
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(NvxDocumentLite_hasThumbnail(document_));
  // Rendering again is enough to bring the picture back; the size set at the start need not be
  // given a second time.
  ASSERT_EQ(VarkThumbnailRenderer_render(document_->thumbnail), NVX_OK);
  EXPECT_NE(NvxDocumentLite_getThumbnailData(document_, &length), nullptr);
}

TEST_F(EnginePageTest, AServersPictureIsGivenEvenAfterTheClientDrewOne) {
  ASSERT_EQ(NvxDocumentLite_setThumbnailSize(document_, "16"), NVX_OK);
  PageBuilder plain;
  plain.fields = {B(0, 0, 320, 200)};
  plain.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
  Show(plain.Build());
  // Makes sure the client's picture really exists first; otherwise the null check after the second
  // load would prove nothing.
  ASSERT_NE(document_->thumbnail, nullptr);
  ASSERT_TRUE(VarkThumbnailRenderer_hasData(document_->thumbnail));

  PageBuilder server;
  std::string picture = "server picture bytes";
  // The bytes in the 't' field are no image at all, and still come back unchanged: the server's
  // picture is passed on without being decoded or encoded again.
  server.fields = {B(0, 0, 320, 200), M('t', Writer().raw(picture).bytes())};
  server.elements = {Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
  // Drops the events of the first load, which drew the client's picture, so that the thumbnail
  // event found below belongs to the second.
  events_.clear();
  Show(server.Build());
  EXPECT_EQ(document_->thumbnail, nullptr) << "the server's picture replaces the client's";
  EXPECT_NE(std::find(events_.begin(), events_.end(), NVX_DOCUMENT_EVENT_THUMBNAIL), events_.end());
  int32_t length = 0;
  const uint8_t* data = NvxDocumentLite_getThumbnailData(document_, &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(length)), picture);
  EXPECT_TRUE(NvxDocumentLite_hasThumbnail(document_));
}

// ---- Forms ----

class FormPageTest : public EnginePageTest {
 protected:
  // A page of inputs: elements 'I' pointing at the fields, one per field.
  void ShowFields(std::vector<Bytes> fields) {
    // PointAtFields makes the 'I' elements from the fields, so it has to run once the fields are
    // in place. The ids are copied after Build, and ids_[i] then belongs to the i-th field.
    PageBuilder b;
    b.fields = std::move(fields);
    b.trailing = trailing_;
    b.PointAtFields();
    Show(b.Build());
    ids_ = b.ids;
  }
  // The node offset of the trailing data once the fields are known.
  static int32_t TrailingOffset(const std::vector<Bytes>& fields) {
    // Works out the place before the page is built. Elements of type 'I' with one area have the
    // same size whatever offset they hold, so placeholders with offset 0 give the true total.
    // Index fields.size() is one past the last field, where the trailing data comes.
    PageBuilder b;
    b.fields = fields;
    size_t elementsSize = 0;
    for (size_t i = 0; i < fields.size(); ++i) elementsSize += Element(16, 'I', {{0, 0, 100, 20}}, Offset24(0)).size();
    return b.FieldOffset(fields.size(), elementsSize) + 4;
  }
  // Keeps the trailing data in the fixture, where the other overload picks it up; a later call
  // with fields alone would use it again.
  void ShowFields(std::vector<Bytes> fields, const Bytes& trailing) {
    trailing_ = trailing;
    ShowFields(std::move(fields));
  }
  // Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. If the
  // call fails without setting the text, the result is "(null)".
  std::string Current(int32_t element) {
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(NvxDocumentLite_getCurrentFormValue(document_, element, &text, &length), NVX_OK);
    return Text(text, length);
  }
  // Walks the form's variables the way a submit does. The iterator starts at index -1 and carries
  // the position between calls; the walk ends at a status other than NVX_OK or at a null name.
  // Names and values are copied as they come, and the iterator is cleared at the end.
  std::vector<std::pair<std::string, std::string>> Submit() {
    std::vector<std::pair<std::string, std::string>> variables;
    VarkFormVariable it{};
    it.index = -1;
    while (NvxDocumentLite_nextFormSubmitVariable(document_, &it) == NVX_OK && it.name)
      variables.emplace_back(Text(it.name, it.nameLength), Text(it.value, it.valueLength));
    VarkFormVariable_clear(&it);
    return variables;
  }
  std::vector<int32_t> ids_;
  Bytes trailing_;
};

TEST_F(FormPageTest, ACheckboxFlipsAndTwoSetsReturnItToItsInitialState) {
  // The number after the type holds the field's flags: 2 makes the second box start out checked.
  ShowFields({F(16, 0, 0, 'c', 0, "plain", "on"), F(16, 0, 30, 'c', 2, "checked", "on")});
  // A checkbox's current value is its state, "0" or "1", and not the "on" it was declared with.
  EXPECT_EQ(Current(ids_[0]), "0");
  EXPECT_EQ(Current(ids_[1]), "1");
  // Setting a checkbox flips it whatever text is given: the same "on" checks the first box and
  // unchecks the second.
  for (int32_t id : ids_) ASSERT_EQ(NvxDocumentLite_setFormValue(document_, id, "on", -1), NVX_OK);
  EXPECT_EQ(Current(ids_[0]), "1");
  EXPECT_EQ(Current(ids_[1]), "0");
  for (int32_t id : ids_) ASSERT_EQ(NvxDocumentLite_setFormValue(document_, id, "on", -1), NVX_OK);
  EXPECT_EQ(Current(ids_[0]), "0");
  EXPECT_EQ(Current(ids_[1]), "1");
}

TEST_F(FormPageTest, RadiosOfAGroupKeepOneCheckedValue) {
  ShowFields({F(16, 0, 0, 'r', 2, "size", "small"), F(16, 0, 30, 'r', 0, "size", "large"),
              F(16, 0, 60, 'r', 0, "size", "huge")});
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[1], "large", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[2], "huge", -1), NVX_OK);
  // Three radios share the name "size", so they submit a single variable, with the value set last.
  // "large" was replaced by "huge", not kept beside it.
  EXPECT_EQ(Submit(), (std::vector<std::pair<std::string, std::string>>{{"size", "huge"}}));
  // The initially checked radio again: the group returns to where it started.
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[0], "small", -1), NVX_OK);
  // The form state holds what differs from the page as loaded. With "small" checked again nothing
  // differs, so there is nothing to submit and no field is counted.
  EXPECT_TRUE(Submit().empty());
  EXPECT_EQ(NvxDocumentLite_countFormFields(document_->formState), 0);
}

TEST_F(FormPageTest, AMultipleSelectTakesTokensAndSubmitsThemJoined) {
  // Flag 4 marks a select that takes several choices.
  ShowFields({F(16, 0, 0, 's', 4, "pick", ""), F(16, 0, 30, 's', 4, "one", ""), F(16, 0, 60, 'x', 0, "q", "")});
  // "%00" separates the tokens of a multiple select, so this sets the two choices a and b. They
  // are submitted joined in the same way, and a single choice has no separator.
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[0], "a%00b", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[1], "only", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[2], "x y&z", -1), NVX_OK);  // "&" is escaped
  // The text field's "x y&z" comes out as "x y%26z": the ampersand is escaped while the space
  // stays as it is. The separator in "a%00b" is not escaped a second time.
  EXPECT_EQ(Submit(),
            (std::vector<std::pair<std::string, std::string>>{{"pick", "a%00b"}, {"one", "only"}, {"q", "x y%26z"}}));
}

TEST_F(FormPageTest, ASelectsOptionsShowItsDefaultChoicesThenTheUsers) {
  // The option list is a count in 24 bits, then a value and a label for each option: r is Red, g
  // is Green, b is Blue.
  Bytes list = Writer().u24(3).text("r").text("Red").text("g").text("Green").text("b").text("Blue").bytes();
  // The same field with 0 for the list's offset, used only to measure. It must be as long as the
  // real one, or the offset worked out from it would miss the list. The default choices g and b
  // are split by a zero byte, hence the explicit length of 3.
  std::vector<Bytes> probe = {F(16, 0, 0, 's', 4, "colour", std::string("g\0b", 3), 0)};
  uint32_t at = uint32_t(TrailingOffset(probe));
  ShowFields({F(16, 0, 0, 's', 4, "colour", std::string("g\0b", 3), at)}, list);
  NvxSelectOptions* options = nullptr;
  ASSERT_EQ(NvxDocumentLite_getSelectOptions(document_, ids_[0], &options), NVX_OK);
  ASSERT_NE(options, nullptr);
  ASSERT_EQ(options->count, 3);
  EXPECT_EQ(options->multiple, 1);
  std::vector<std::string> labels;
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < options->count; ++i) {
    labels.push_back(Text(reinterpret_cast<const char*>(options->labels[i].bytes), options->labels[i].length));
    chosen.push_back(options->chosen[i]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Red", "Green", "Blue"}));
  EXPECT_EQ(chosen, (std::vector<int32_t>{0, 1, 1}));
  // The choices are held as "b%00g", with b first although the page names g first. The first
  // chosen value is therefore b, which is option 2.
  EXPECT_EQ(options->focused, 2) << "the last option of the first chosen value";
  // A single free releases the options with their labels, which is why the labels were copied into
  // strings first.
  NvxMemory_free(options);
  // The defaults are now the state: they are submitted.
  EXPECT_EQ(Submit(), (std::vector<std::pair<std::string, std::string>>{{"colour", "b%00g"}}));

  // Setting a value replaces the whole choice instead of adding to it: g and b are dropped and r
  // alone is left, so the focus moves to option 0.
  ASSERT_EQ(NvxDocumentLite_setFormValue(document_, ids_[0], "r", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_getSelectOptions(document_, ids_[0], &options), NVX_OK);
  EXPECT_EQ((std::vector<int32_t>{options->chosen[0], options->chosen[1], options->chosen[2]}),
            (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(options->focused, 0);
  NvxMemory_free(options);
}

TEST_F(FormPageTest, APickedFileBecomesATokenOfThatFieldNeverAPath) {
  ShowFields({F(16, 0, 0, 'f', 0, "1:iFphoto", ""), F(16, 0, 30, 'x', 0, "q", "")});
  // Without a pending file input the answer is dropped.
  EXPECT_EQ(NvxDocumentLite_photoPicked(document_, "1:iFphoto", "picked.jpg"), NVX_OK);
  // The answer was accepted with NVX_OK although it was dropped, so only the count of fields shows
  // that nothing was set.
  EXPECT_EQ(NvxDocumentLite_countFormFields(document_->formState), 0);
  // Asking for the type of a file input also makes it the pending one, which the next picked photo
  // is matched against. This call is a needed step, not just a check.
  ASSERT_EQ(NvxDocumentLite_getInputType(document_, ids_[0]), 'f');
  // Another field's answer clears the pending input and sets nothing.
  EXPECT_EQ(NvxDocumentLite_photoPicked(document_, "2:iFother", "picked.jpg"), NVX_OK);
  EXPECT_EQ(NvxDocumentLite_countFormFields(document_->formState), 0);
  // The other field's answer used up the pending input, so the field has to be asked for again
  // before its own answer can count.
  ASSERT_EQ(NvxDocumentLite_getInputType(document_, ids_[0]), 'f');
  ASSERT_EQ(NvxDocumentLite_photoPicked(document_, "1:iFphoto", "picked.jpg"), NVX_OK);
  std::string token = Current(ids_[0]);
  EXPECT_EQ(token.size(), size_t(VESK_UPLOAD_TOKEN_LENGTH));
  EXPECT_EQ(token.find("picked"), std::string::npos);
  // The path is looked up by field name and token together; 9 is the length of "1:iFphoto".
  const char* path = VeskUploadFiles_find("1:iFphoto", 9, token.data(), uint32_t(token.size()));
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "picked.jpg");
  // The right token under another field's name finds nothing, so a token is of use only for the
  // field it was made for.
  EXPECT_EQ(VeskUploadFiles_find("q", 1, token.data(), uint32_t(token.size())), nullptr);
  EXPECT_EQ(Submit(), (std::vector<std::pair<std::string, std::string>>{{"1:iFphoto", token}}));
  // The table of picked files does not belong to the document, so it is emptied here to keep this
  // entry from reaching other tests.
  VeskUploadFiles_clear();
}

TEST_F(FormPageTest, AutoCompleteValuesWaitForTheLoadAndSkipExcludedNames) {
  // Two descriptors as the server pushes them: the second excludes "note".
  struct Descriptor {
    const char* user;
    const char* password;
    std::vector<std::string> excluded;
  };
  const Descriptor descriptors[] = {{"login", "pass", {}}, {"other", "secret", {"note"}}};
  for (const Descriptor& d : descriptors) {
    NvxVector* list = nullptr;
    ASSERT_EQ(NvxVector_create(&list, sizeof(VarkText), nullptr, 2), NVX_OK);
    for (const std::string& name : d.excluded) {
      // A VarkText only points at the bytes, so the names in d.excluded must stay alive while the
      // list is used.
      VarkText t{reinterpret_cast<const uint8_t*>(name.data()), uint16_t(name.size())};
      ASSERT_EQ(NvxVector_append(list, &t), NVX_OK);
    }
    VarkFormFillRecord record{};
    record.texts[0] = VarkText{reinterpret_cast<const uint8_t*>(d.user), uint16_t(std::strlen(d.user))};
    record.texts[1] = VarkText{reinterpret_cast<const uint8_t*>(d.password), uint16_t(std::strlen(d.password))};
    record.list = list;
    ASSERT_EQ(NvxDocumentLite_addFormFillDescriptor(document_, &record), NVX_OK);
    // The list goes as soon as the descriptor is added, while the excluded names matter later,
    // when the page has loaded. This works only if the document does not rely on the caller's list
    // after the call.
    NvxVector_destroy(list);
  }
  // "0" is the user field's value, "1" the password field's.
  const char pairs[] =
      "0\0alice\0"
      "1\0hunter2\0note\0remember";
  // The literal is broken before "1" because \0 followed by a digit would be read as one octal
  // escape. sizeof counts the literal's own terminator, which ends "remember". The buffer comes
  // from NvxMemory_alloc and is not freed here once the values have been created from it.
  char* buffer = static_cast<char*>(NvxMemory_alloc(sizeof(pairs)));
  std::memcpy(buffer, pairs, sizeof(pairs));
  VarkAutoCompleteValues* values = nullptr;
  // 3 is the number of pairs: "0" with alice, "1" with hunter2, and "note" with remember.
  ASSERT_EQ(VarkAutoCompleteValues_create(&values, buffer, 3), NVX_OK);
  // Given before the page is there: they wait for the load to end.
  ASSERT_EQ(NvxDocumentLite_applyAutoCompleteValues(document_, values), NVX_OK);
  EXPECT_EQ(document_->pendingAutoComplete, values);
  ShowFields({F(16, 0, 0, 'x', 0, "login", ""), F(16, 0, 30, 'p', 0, "pass", ""), F(16, 0, 60, 'x', 0, "note", "")});
  // The end of the load applies the values and clears the pointer, so they are not applied again
  // to a later page.
  EXPECT_EQ(document_->pendingAutoComplete, nullptr);
  // Key "0" leads through the first descriptor's user name to the field "login", and key "1"
  // through its password name to "pass". The second descriptor's "other" and "secret" match no
  // field on this page.
  EXPECT_EQ(Current(ids_[0]), "alice");
  EXPECT_EQ(Current(ids_[1]), "hunter2");
  EXPECT_EQ(Current(ids_[2]), "remember") << "excluded by one descriptor, filled through the other";
}

}  // namespace
