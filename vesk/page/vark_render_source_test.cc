/*
 * Calls a render source's function pointers the way a painter would, against a laid-out page, a
 * fake page view and a scripted image decoder. The fixture builds the page, the view, the detached
 * source and a listener for memory pressure. A test then loads a document, puts the find index,
 * selection, form state or image cache into the view's component slots, and attaches. Attaching is
 * what picks those components up, so the slots must be filled before it. What the callbacks return
 * is checked against the numbers used to build the page, and some tests detach and check what is
 * left.
 */
#include "vesk/page/vark_render_source.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/testing/vark_test_page_view.h"
#include "vesk/page/testing/vark_text_test_page.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_form_state.h"

namespace {

using namespace vark_test;

// A graphics context whose decoder is scripted.
struct Decoder {
  // Must stay the first member: Decode and Accepts get a pointer to this context and cast it back
  // to the whole Decoder.
  NvxGraphicsContext context;
  int calls = 0;
  int failWith = NVX_OK;  // every decode fails with this when set
  int32_t width = 10, height = 10;
  // Makes Accepts turn down whatever picture it is asked about.
  bool refuse = false;
};

// Counts the call before it can fail, so calls includes failed attempts and the tests can count
// retries. The file's bytes are ignored: the picture's size comes from width and height, which
// lets a one-letter file decode to a huge picture.
NvxImage* Decode(NvxGraphicsContext* context, const uint8_t*, int32_t, int32_t, int32_t* status) {
  auto* d = reinterpret_cast<Decoder*>(context);
  d->calls++;
  if (d->failWith != NVX_OK) {
    *status = d->failWith;
    return nullptr;
  }
  *status = NVX_OK;
  return NvxImage_createFilled(d->width, d->height, NVX_PIXEL_ARGB);
}

bool Accepts(NvxGraphicsContext* context, NvxImage*) { return !reinterpret_cast<Decoder*>(context)->refuse; }

class RenderSourceTest : public TextPageTest {
 protected:
  // The memory events module is registered before the base set-up and unregistered after the base
  // tear-down, so the two nest. The globals are first touched once the base set-up has run.
  void SetUp() override {
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    TextPageTest::SetUp();
    // Attaching takes this mutex and fails with NVX_FAILED while the pointer is null, so it has to
    // exist before a test attaches.
    NvxGlobals_get()->mutex = NvxMutex_create();
    ASSERT_EQ(NvxMemoryEvents_addListener(OnMemory, &pressure_), NVX_OK);
    view_ = FakeView_create(page_);
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(VarkRenderSource_create(&source_), NVX_OK);
    decoder_.context.decodeImage = Decode;
    decoder_.context.acceptsImage = Accepts;
    // Scaled copies of images are drawn by the drawing contexts' renderer.
    NvxImage_setSubImageRenderer(NvxBitmapContext_renderSubImage);
  }
  // The source goes first, because destroying it detaches it, which needs the global mutex and may
  // drop references to the page and components. The mutex is released and its pointer cleared only
  // after that. cache_ is still null here in tests that load no pictures.
  void TearDown() override {
    VarkRenderSource_destroy(source_);
    NvxObject_destroy(view_);
    NvxLruCache_release(cache_);
    NvxMemoryEvents_removeListener(OnMemory, &pressure_);
    NvxMutex_release(NvxGlobals_get()->mutex);
    NvxGlobals_get()->mutex = nullptr;
    TextPageTest::TearDown();
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
  }
  static void OnMemory(void* userData, int32_t event, void* data) {
    // The data is read as an int for pressure events only; other events are passed over with their
    // data untouched.
    if (event == NVX_MEMORY_EVENT_PRESSURE)
      static_cast<std::vector<int>*>(userData)->push_back(*static_cast<int*>(data));
  }

  // A page with an image node whose data is "PNGDATA", at position image_.
  void LoadImagePage() {
    Bytes header = HeaderNode(Header{});
    // The offset counts from the start of the nodes, not of the document: the header node, one
    // image node, then four bytes into what S writes. The I(16, 0, 0, 0) node is built just to
    // measure it, so an image node's size must not depend on its field values.
    int32_t dataOffset = int32_t(header.size() + I(16, 0, 0, 0).size()) + 4;
    Bytes nodes = Join({header, I(16, 0, 40, uint32_t(dataOffset)), S(Writer().text("PNGDATA").bytes())});
    VarkDocument* d = Doc(Document({}, nodes));
    ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
    ASSERT_EQ(VarkPage_update(page_), NVX_OK);
    // Unlike the data offset above, a position given to the source includes the start of the nodes
    // section.
    image_ = VarkDocument_getNodesStart(d) + int32_t(header.size());
    ASSERT_EQ(NvxLruCache_create(&cache_, 16, 0, 0), NVX_OK);
    view_->components[VARK_COMPONENT_IMAGE_CACHE] = cache_;
    ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  }
  // The key is 77 in every call, so calls within a test share cache entries: a picture decoded by
  // one can be returned or scaled by the next.
  NvxImage* Image(int32_t boundW, int32_t boundH, int32_t wantW, int32_t wantH, int32_t flags, int32_t* via) {
    return source_->getImage(&decoder_.context, source_, image_, 77, boundW, boundH, wantW, wantH, flags, via);
  }

  FakeView* view_ = nullptr;
  VarkRenderSource* source_ = nullptr;
  NvxLruCache* cache_ = nullptr;
  Decoder decoder_;
  // The numbers carried by the pressure events, in the order they arrived.
  std::vector<int> pressure_;
  int32_t image_ = 0;
};

TEST_F(RenderSourceTest, BeforeTheHeaderArrivesThereIsNothingToPaint) {
  Bytes all = Document({}, Join({HeaderNode(Header{}), TextNode({0, 0, 30, 16, "abc"}, 0, 0)}));
  VarkDocument* d = nullptr;
  // Hands over just the first 12 bytes while announcing the full size, so the document exists but
  // its header node has not arrived.
  ASSERT_EQ(VarkDocument_create(&d, all.data(), 12, uint32_t(all.size())), NVX_OK);
  Keep(d);
  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  EXPECT_EQ(source_->contentStart, 0);
  // Having a document and being ready to paint are separate answers: attaching succeeds and
  // hasDocument is true, yet refresh says no until the header node is there.
  EXPECT_FALSE(source_->refresh(source_));
  EXPECT_TRUE(source_->hasDocument(source_));

  // Once the rest has arrived the refresh reads the new progress.
  ASSERT_EQ(VarkDocument_append(d, all.data() + 12, uint32_t(all.size()) - 12), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  // Attaches again with no detach in between, after the update has laid out the new bytes.
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  EXPECT_TRUE(source_->refresh(source_));
  int32_t headerLength = int32_t(HeaderNode(Header{}).size());
  EXPECT_EQ(source_->contentStart, VarkDocument_getNodesStart(d) + headerLength);
  EXPECT_EQ(source_->nodesReceived, VarkDocument_getNodesReceived(d));
  EXPECT_EQ(source_->maskCharacter, '*');
  EXPECT_EQ(source_->pageWidth, 320);

  int32_t start = -1, height = -1, anchor = -1, word = -1;
  ASSERT_TRUE(source_->getBlock(source_, 0, &start, &height, &anchor, &word));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(word, 0);
  source_->setBlockWord(source_, 0, 9);
  source_->setBlockWord(source_, 5, 9);  // outside: ignored
  // Outputs the caller does not want may be null.
  ASSERT_TRUE(source_->getBlock(source_, 0, nullptr, nullptr, nullptr, &word));
  EXPECT_EQ(word, 9);
  EXPECT_FALSE(source_->getBlock(source_, 1, &start, &height, &anchor, &word));
  uint32_t slot[4];
  // The anchor value from getBlock is a word index into the anchor table. The first word found
  // there is the position of the block's text node, which directly follows the header.
  ASSERT_TRUE(source_->getAnchor(source_, anchor, slot));
  EXPECT_EQ(int32_t(slot[0]), VarkDocument_getNodesStart(d) + headerLength);
  // Starting at the table's last word leaves one word, too few for an anchor, so the call must
  // refuse instead of reading on.
  EXPECT_FALSE(source_->getAnchor(source_, source_->blocks->anchorWords - 1, slot));  // past the table

  // Detaching empties the source without freeing it: these callbacks stay callable and answer null
  // or false.
  VarkRenderSource_detach(source_);
  EXPECT_EQ(VarkRenderSource_getPage(source_), nullptr);
  EXPECT_FALSE(source_->hasDocument(source_));
  EXPECT_FALSE(source_->refresh(source_));
}

TEST_F(RenderSourceTest, FindHighlightsComeOnlyForTextNodesOfTheIndex) {
  Load({{0, 0, 200, 16, "one two"}, {0, 20, 30, 16, "two"}});
  VarkFindInPage* find = nullptr;
  ASSERT_EQ(VarkFindInPage_create(&find), NVX_OK);
  int32_t result = 0;
  ASSERT_EQ(VarkFindInPage_findText(find, page_, "two", VARK_FIND_NEXT, &result), NVX_OK);
  view_->components[VARK_COMPONENT_FIND_INDEX] = find;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  VarkFindInPage_release(find);  // the source's highlighter keeps it

  VarkRenderNodeBox* box = source_->findHighlightBegin(source_, offsets_[0]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width, 200u);
  EXPECT_EQ(box->height, 16u);
  // The box belongs to the caller and is independent of the walk: it is released before the first
  // findHighlightNext, which still finds the spans of the node given to findHighlightBegin.
  source_->release(box);
  VarkRenderSpan span;
  ASSERT_TRUE(source_->findHighlightNext(source_, &span));
  EXPECT_EQ(span.kind, 1);
  // "two" starts at byte 4 of "one two" and is 3 bytes long. Characters are 10 wide on the test
  // page, so the piece begins at x = 4 * 10 = 40 within the node.
  EXPECT_EQ(span.start, 4);
  EXPECT_EQ(span.length, 3);
  EXPECT_EQ(span.rect.x, 40);
  EXPECT_FALSE(source_->findHighlightNext(source_, &span));
  box = source_->findHighlightBegin(source_, offsets_[1]);
  ASSERT_NE(box, nullptr);
  source_->release(box);
  ASSERT_TRUE(source_->findHighlightNext(source_, &span));
  // The search made the first node's match the current one, so this second match has kind 0.
  EXPECT_EQ(span.kind, 0);

  // Another tag gives nothing: here the header node.
  EXPECT_EQ(source_->findHighlightBegin(source_, VarkDocument_getNodesStart(VarkPage_getDocument(page_))), nullptr);
  VarkRenderSource_detach(source_);
  EXPECT_EQ(source_->findHighlightBegin(source_, offsets_[0]), nullptr);
}

TEST_F(RenderSourceTest, SelectionAndFormValuesReachThePainter) {
  Load({{0, 0, 50, 16, "hello"}, {0, 20, 50, 16, "world"}});
  _NvxTextSelection* selection = nullptr;
  ASSERT_EQ(NvxTextSelection_create(&selection, page_), NVX_OK);
  NvxTextSelection_setMode(selection, true);
  // The start is set below the end on purpose, as in a selection dragged upwards. At 10 per
  // character, x = 31 falls after 3 characters of "world" and x = 11 after 1 of "hello". The query
  // must still give ranges in text order: [1, 5) in the first node and [0, 3) in the second.
  ASSERT_EQ(NvxTextSelection_setStart(selection, nullptr, 0, 31, 25), NVX_OK);  // after "wor"
  ASSERT_EQ(NvxTextSelection_setEnd(selection, nullptr, 0, 11, 5), NVX_OK);     // after "h"
  VarkFormState* form = nullptr;
  ASSERT_EQ(VarkFormState_create(&form), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(form, 500, "by key", -1), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(form, 600, "by name", -1), NVX_OK);
  ASSERT_EQ(VarkFormState_setName(form, "q", 1, 600), NVX_OK);
  view_->components[VARK_COMPONENT_TEXT_SELECTION] = selection;
  view_->components[VARK_COMPONENT_FORM_STATE] = form;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);

  int32_t start = -1, end = -1, caret = 0;
  ASSERT_TRUE(source_->selectionQuery(source_, offsets_[0], 5, &start, &end, &caret));
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(caret, -1);  // the caret is not shown
  ASSERT_TRUE(source_->selectionQuery(source_, offsets_[1], 5, &start, &end, &caret));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3);
  // No text node lies at this position, so there is neither a selection nor a caret to report.
  EXPECT_FALSE(source_->selectionQuery(source_, offsets_[1] + 100, 5, &start, &end, &caret));
  // A shown caret is reported in the node of the end anchor only.
  NvxTextSelection_showCaret(selection, true);
  ASSERT_TRUE(source_->selectionQuery(source_, offsets_[0], 5, &start, &end, &caret));
  EXPECT_EQ(caret, 1);
  ASSERT_TRUE(source_->selectionQuery(source_, offsets_[1], 5, &start, &end, &caret));
  EXPECT_EQ(caret, -1);

  int32_t length = 0;
  // No entry is named "unknown", so the lookup falls back to the position, 500. In the next read
  // the name "q" leads to 600 and wins over the same position.
  EXPECT_STREQ(source_->formValue(source_, 500, "unknown", 7, 0, &length), "by key");
  EXPECT_EQ(length, 6);
  EXPECT_STREQ(source_->formValue(source_, 500, "q", 1, 0, &length), "by name");
  // The painter is done with the texts it read: the main thread may change the state again.
  source_->formNothing(source_);
  // Nothing was stored under position 123, so the result rests on the name: "q" is known, and
  // without a name there is nothing to toggle.
  EXPECT_TRUE(source_->formToggle(source_, 123, "q", 1));
  EXPECT_FALSE(source_->formToggle(source_, 123, nullptr, 0));

  NvxTextSelection_release(selection);
  VarkFormState_release(form);
  VarkRenderSource_detach(source_);  // the last references go with the source's
  // These two pointers are themselves null once detached, unlike findHighlightBegin, so a caller
  // has to test them before calling.
  EXPECT_EQ(source_->selectionQuery, nullptr);
  EXPECT_EQ(source_->formValue, nullptr);
}

TEST_F(RenderSourceTest, ADecodeThatRunsOutOfMemoryIsRetriedAfterAskingForMemory) {
  LoadImagePage();
  decoder_.failWith = NVX_NO_MEMORY;
  int32_t via = -1;
  EXPECT_EQ(Image(-1, -1, 0, 0, 0, &via), nullptr);
  // One decode, a pressure event numbered 0, and a second decode. With the retry flag below, an
  // event numbered 1 and a third decode follow.
  EXPECT_EQ(decoder_.calls, 2);
  EXPECT_EQ(pressure_, (std::vector<int>{0}));

  decoder_.calls = 0;
  pressure_.clear();
  EXPECT_EQ(Image(-1, -1, 0, 0, VARK_IMAGE_RETRY_TWICE, &via), nullptr);
  EXPECT_EQ(decoder_.calls, 3);
  EXPECT_EQ(pressure_, (std::vector<int>{0, 1}));

  // Other failures are not retried.
  decoder_.calls = 0;
  decoder_.failWith = NVX_FAILED;
  EXPECT_EQ(Image(-1, -1, 0, 0, 0, &via), nullptr);
  EXPECT_EQ(decoder_.calls, 1);
}

// A page of small files that decode to huge pictures: the pictures that fit the page's
// budget of decoded bytes are drawn, the others are placeholders (no picture), decoded at
// most once; a file whose header announces a picture past the budget is never decoded.
TEST_F(RenderSourceTest, PicturesPastThePagesBudgetOfDecodedBytesAreLeftAsPlaceholders) {
  // The explicit lengths keep the zero bytes, at which a plain literal would end. At 4 bytes a
  // pixel, 8192 x 8192 needs 256 MiB, far past the 48 MiB budget.
  std::string pngHeader = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                          std::string("\0\0\x20\0\0\0\x20\0", 8);  // 8192 x 8192
  std::vector<std::string> files = {"a", "b", "c", "d", "e", pngHeader};
  Bytes header = HeaderNode(Header{});
  int32_t imageSize = int32_t(I(16, 0, 0, 0).size());
  Bytes images, texts;
  // The texts follow all six image nodes, so the first offset skips every node; the loop then
  // moves it on by the length of each text.
  uint32_t dataOffset = uint32_t(header.size()) + uint32_t(imageSize * files.size()) + 4;
  for (size_t i = 0; i < files.size(); ++i) {
    Bytes image = I(16, 0, int(40 * i), dataOffset);
    images.insert(images.end(), image.begin(), image.end());
    Bytes text = Writer().text(files[i]).bytes();
    texts.insert(texts.end(), text.begin(), text.end());
    dataOffset += uint32_t(text.size());
  }
  VarkDocument* d = Doc(Document({}, Join({header, images, S(texts)})));
  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  ASSERT_EQ(NvxLruCache_create(&cache_, 16, 0, 0), NVX_OK);
  view_->components[VARK_COMPONENT_IMAGE_CACHE] = cache_;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  // 16 MiB each: three fit the page's 48 MiB.
  decoder_.width = decoder_.height = 2048;
  auto picture = [&](size_t i) {
    int32_t position = VarkDocument_getNodesStart(d) + int32_t(header.size()) + imageSize * int32_t(i);
    int32_t via = 0;
    // Each picture has its own key, 100 + i, so none can be answered from another's cache entry.
    return source_->getImage(&decoder_.context, source_, position, uint32_t(100 + i), -1, -1, 0, 0, 0, &via);
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    NvxImage* image = picture(i);
    EXPECT_EQ(image != nullptr, i < 3);
    if (image) NvxImage_release(image);
  }
  // Pictures 3 and 4 were decoded and then refused: three take 48 MiB and a fourth would make 64.
  // Asking for picture 3 again must not decode it, so the refusal has to be remembered.
  EXPECT_EQ(decoder_.calls, 5);
  EXPECT_LE(page_->imageBytes, VARK_PAGE_IMAGE_BUDGET);
  EXPECT_EQ(picture(3), nullptr);
  EXPECT_EQ(picture(5), nullptr);
  EXPECT_EQ(decoder_.calls, 5) << "refused pictures and a header past the budget are not decoded";
  // A picture already drawn is still drawn.
  NvxImage* first = picture(0);
  EXPECT_NE(first, nullptr);
  if (first) NvxImage_release(first);

  // The next document of the page starts with the whole budget.
  ASSERT_EQ(VarkPage_setDocument(page_, Doc(Document({}, Join({header, images, S(texts)}))), -1), NVX_OK);
  EXPECT_EQ(page_->imageBytes, 0u);
}

TEST_F(RenderSourceTest, ImagesComeFromTheCacheAtTheWantedSize) {
  LoadImagePage();
  int32_t via = -1;
  NvxImage* image = Image(-1, -1, 0, 0, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 10);
  EXPECT_EQ(via, 0);
  NvxImage_release(image);
  EXPECT_EQ(decoder_.calls, 1);

  // A cached size that fits the bound is used as it is.
  image = Image(20, 20, 5, 5, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 10);
  EXPECT_EQ(via, 1);
  NvxImage_release(image);
  // One that does not is scaled to the wanted size and cached at it.
  image = Image(4, 4, 5, 5, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->height, 5);
  NvxImage_release(image);
  EXPECT_EQ(NvxLruCache_get(cache_, 77, 5, 5, nullptr), 1);
  // The 5 x 5 copy was made from the cached picture, without a new decode.
  EXPECT_EQ(decoder_.calls, 1);

  // An image the painter's context refuses is dropped and decoded again.
  decoder_.refuse = true;
  // The context still refuses pictures here, yet the fresh decode is handed out: the refusal
  // applies to the cached picture, not to the one that replaces it.
  image = Image(-1, -1, 0, 0, 0, &via);
  ASSERT_NE(image, nullptr);
  NvxImage_release(image);
  EXPECT_EQ(decoder_.calls, 2);

  // A decoded image smaller than the bound is enlarged to it.
  NvxLruCache_clear(cache_);
  decoder_.refuse = false;
  // With no wanted size the bound is the target, and 10 x 10 becomes 20 x 30: width and height are
  // stretched separately.
  image = Image(20, 30, 0, 0, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 30);
  NvxImage_release(image);

  // A box wider than the page (320) or a size past the pixel budget makes no copy.
  NvxLruCache_clear(cache_);
  image = Image(321, 30, 0, 0, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 10);
  NvxImage_release(image);
  // The 10 x 10 picture exceeds the 4 x 4 bound and would be scaled, but 100000 x 100000 is ten
  // thousand million pixels, more than 32 bits can count. The unscaled picture is returned instead
  // of none.
  image = Image(4, 4, 100000, 100000, 0, &via);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 10);
  NvxImage_release(image);
}

TEST_F(RenderSourceTest, AttachingNeedsAViewAndTheGlobalMutex) {
  EXPECT_EQ(VarkRenderSource_attach(source_, nullptr), NVX_INVALID_ARGUMENT);
  // Set aside and put back, because the later attach and the tear-down both need it.
  _ThreadMutex* mutex = NvxGlobals_get()->mutex;
  NvxGlobals_get()->mutex = nullptr;
  EXPECT_EQ(VarkRenderSource_attach(source_, view_), NVX_FAILED);
  NvxGlobals_get()->mutex = mutex;
  // A failed attach leaves the source usable, so the same source can be attached afterwards.
  EXPECT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  EXPECT_EQ(VarkRenderSource_getPage(source_), page_);
}

}  // namespace
