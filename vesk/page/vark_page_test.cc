/*
 * Drives a page through documents built byte by byte and checks its event order, block offsets,
 * lookups and the values it carries from one document to the next. The fixture's listener records
 * events in events_; a test installs a document, calls VarkPage_update to walk it, then compares
 * the recorded kinds and the page's getters. Kinds() empties the record, so single events have to
 * be checked before it is called. A document can also be cut short and appended to later, which
 * shows how a second walk resumes.
 */
#include "vesk/page/vark_page.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace {

using namespace vark_test;

// A copy of one dispatched event that stays readable after the dispatch has ended. The rectangle
// stays zero for events other than an area change, and for an area change that covers the whole
// page.
struct Event {
  int32_t event;
  VarkRect rect;
  std::vector<uint32_t> offsets;  // of a blocks change, with its total height last
};

// Gives each test a fresh page with Record already listening, so the first recorded event is one
// the test itself caused.
class VarkPageTest : public RuntimeTest<> {
 protected:
  void SetUp() override {
    RuntimeTest<>::SetUp();
    ASSERT_EQ(VarkPage_create(&page_), NVX_OK);
    ASSERT_EQ(VarkPage_addListener(page_, Record, &events_), NVX_OK);
  }
  void TearDown() override {
    // The page goes before the base class takes the runtime down. It is still null when creating
    // it failed, which the release accepts.
    VarkPage_release(page_);
    RuntimeTest<>::TearDown();
  }
  static void Record(void* userData, int32_t event, void* data) {
    Event e{event, {0, 0, 0, 0}, {}};
    if (event == VARK_PAGE_AREA_CHANGED && data) e.rect = *static_cast<VarkRect*>(data);
    if (event == VARK_PAGE_BLOCKS_CHANGED) {
      auto* change = static_cast<VarkBlocksChange*>(data);
      // The array is VARK_BLOCK_OFFSETS_HEADER words followed by one word a block: with two header
      // words, three blocks and the total appended below give six entries.
      e.offsets.assign(change->offsets, change->offsets + change->count + VARK_BLOCK_OFFSETS_HEADER);
      e.offsets.push_back(uint32_t(change->totalHeight));
    }
    static_cast<std::vector<Event>*>(userData)->push_back(e);
  }
  // Returns the kinds in dispatch order and starts a new record, so the next call sees only what
  // happened in between.
  std::vector<int32_t> Kinds() {
    std::vector<int32_t> kinds;
    for (const Event& e : events_) kinds.push_back(e.event);
    events_.clear();
    return kinds;
  }
  // A document holding the first `count` bytes, with room for all of them.
  VarkDocument* Partial(const Bytes& bytes, size_t count) {
    VarkDocument* d = nullptr;
    EXPECT_EQ(VarkDocument_create(&d, bytes.data(), uint32_t(count), uint32_t(bytes.size())), NVX_OK);
    return Keep(d);
  }

  VarkPage* page_ = nullptr;
  std::vector<Event> events_;
};

constexpr int32_t A = VARK_PAGE_AREA_CHANGED;

TEST_F(VarkPageTest, AnImageWhoseDataArrivesLaterIsReportedAndAPageWithoutBlocksGetsOne) {
  Bytes header = HeaderNode(Header{});
  Bytes box = B(0, 10, 100, 20);
  // The 4 skips the leading bytes of the S node, so the offset lands on the text's length field
  // and not on the node itself.
  int32_t dataOffset = int32_t(header.size() + box.size() + I(16, 0, 0, 0).size()) + 4;
  Bytes image = I(16, 0, 40, uint32_t(dataOffset));
  Bytes page = Document({}, Join({header, box, image, S(Writer().text("PNGDATA").bytes())}));
  // Five bytes short cuts through "PNGDATA": the box and the image node have arrived whole, the
  // image's data has not.
  VarkDocument* d = Partial(page, page.size() - 5);

  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  EXPECT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);  // already the current one
  EXPECT_EQ(VarkPage_setDocument(page_, nullptr, -1), NVX_INVALID_ARGUMENT);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  // Entries 0 and 1 are the document and header events, so the areas start at 2: first the box at
  // 10, then the image at 50, reported although its data is still missing.
  EXPECT_EQ(events_[2].rect.y, 10);
  EXPECT_EQ(events_[3].rect.y, 50);
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{VARK_PAGE_DOCUMENT_SET, VARK_PAGE_HEADER_READ, A, A, VARK_PAGE_WALK_ENDED}));
  EXPECT_FALSE(VarkPage_isComplete(page_));

  // The append has to start exactly where the received bytes end, so the length is read from the
  // document.
  int32_t have = VarkDocument_getLength(d);
  ASSERT_EQ(VarkDocument_append(d, page.data() + have, uint32_t(page.size()) - uint32_t(have)), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  // Stops the test before the entries below are indexed if the second walk reported too little.
  ASSERT_GE(events_.size(), 4u);
  EXPECT_EQ(events_[0].event, A);
  EXPECT_EQ(events_[0].rect.x, 0);
  EXPECT_EQ(events_[0].rect.y, 50);
  EXPECT_EQ(events_[0].rect.width, 50);
  EXPECT_EQ(events_[0].rect.height, 40);
  // Without a content-blocks node the page is one block as tall as the lowest node.
  EXPECT_EQ(events_[2].offsets, (std::vector<uint32_t>{90, 0, VARK_BLOCK_SHOWN | VARK_BLOCK_FOLD2, 90}));
  // The image's area comes again because its data is now there. The block is built from the lowest
  // bottom, 50 + 40 = 90, only once the whole document has been walked.
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{A, VARK_PAGE_WALK_ENDED, VARK_PAGE_BLOCKS_CHANGED, VARK_PAGE_COMPLETE}));
  EXPECT_TRUE(VarkPage_isComplete(page_));
  EXPECT_EQ(VarkPage_getBlockCount(page_), 1);

  // A complete page walked again reports no second completion.
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{VARK_PAGE_WALK_ENDED}));

  VarkBlockMap* map = VarkPage_getBlockMap(page_);
  EXPECT_EQ(map->list->blocks[0].height, 90);
  VarkBlockMap_release(map);
}

TEST_F(VarkPageTest, ContentBlocksFoldElementsAreIndexedAndMarkValuesAddUp) {
  Header h;
  h.flags = 0x44;
  Bytes header = HeaderNode(h);
  Writer blocks;
  // The 7 and 9 come back below as the magic position's x and y.
  blocks.u16(0).u8(50).u16(7).u24(9);
  // Heights and shown flags: the blocks cover 0 to 100, 100 to 150 and 150 to 350, and the middle
  // one is folded.
  for (auto [height, flags] : std::vector<std::pair<int, int>>{{100, 1}, {50, 0}, {200, 1}}) {
    blocks.u24(uint32_t(height)).u8(uint32_t(flags)).u16(0);
  }
  // The rectangle's top, 120, lies inside the folded block, which the search for a link to unfold
  // relies on.
  Bytes link = Element(16, 'L', {{10, 120, 20, 10}}, "http://x/");
  int32_t firstElement = int32_t(header.size()) + 4;
  Bytes nodes = Join({header, S(link), L(uint32_t(firstElement), uint32_t(firstElement)), M('C', blocks.bytes()),
                      M('u', Writer().u32(3).bytes()), B(0, 120, 10, 10), M('u', Writer().u32(4).bytes()),
                      M('V', Writer().u16(320).u16(480).u16(100).u8(1).bytes())});
  VarkDocument* d = Doc(Document({}, nodes));
  // Taken before a document is installed, so this is the default map the page was created with.
  VarkBlockMap* before = VarkPage_getBlockMap(page_);
  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  // Set between installing and walking, so that completion has to turn the local state into its
  // complete counterpart and not into the plain complete one.
  VarkPage_setState(page_, VARK_PAGE_LOCAL);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);

  std::vector<uint32_t> offsets;
  // Keeps the offsets of the last blocks change; Kinds() below would throw them away.
  for (const Event& e : events_) {
    if (e.event == VARK_PAGE_BLOCKS_CHANGED) offsets = e.offsets;
  }
  // Shown heights add up to 100 + 200 = 300, while the total with the folded 50 is 350. The folded
  // block and the one after it both start at view offset 100, since a folded block takes no room.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{300, 0, VARK_BLOCK_SHOWN, 100, VARK_BLOCK_SHOWN | 100, 350}));
  EXPECT_EQ(Kinds(), (std::vector<int32_t>{VARK_PAGE_DOCUMENT_SET, VARK_PAGE_HEADER_READ, VARK_PAGE_ELEMENTS_INDEXED,
                                           VARK_PAGE_BLOCKS_CHANGED, VARK_PAGE_BLOCKS_READ, A, VARK_PAGE_VIEWPORT_READ,
                                           VARK_PAGE_WALK_ENDED, VARK_PAGE_COMPLETE}));
  EXPECT_EQ(page_->state, VARK_PAGE_COMPLETE_LOCAL);

  // A reader keeps the map it took; the page now publishes the built one.
  EXPECT_EQ(VarkBlockList_getCount(before->list), 1);
  VarkBlockMap_release(before);
  VarkBlockMap* after = VarkPage_getBlockMap(page_);
  EXPECT_EQ(VarkBlockList_getCount(after->list), 3);
  VarkBlockMap_release(after);

  uint32_t* o = offsets.data();
  // 120 falls into the folded middle block and 20 into the shown first one.
  EXPECT_EQ(VarkPage_isFolded(page_, o, 3, 120), 1);
  EXPECT_EQ(VarkPage_isFolded(page_, o, 3, 20), 0);
  // 200 lies in block 2, which a count of 2 does not cover, so it counts as folded although its
  // flag says shown.
  EXPECT_EQ(VarkPage_isFolded(page_, o, 2, 200), 1);  // past the offsets
  EXPECT_EQ(VarkPage_getContentHeight(page_, o), 300);
  // The range runs from 90 to 190. 90 stays 90 in the view, and 190 lies 40 into the third block,
  // which starts at 100, giving 140; the height is therefore 50.
  VarkRect r{0, 90, 10, 100};
  EXPECT_EQ(VarkPage_mapRange(page_, o, 3, &r), 1);
  EXPECT_EQ(r.y, 90);
  EXPECT_EQ(r.height, 50);
  r = {0, 90, 0, 100};
  EXPECT_EQ(VarkPage_mapRange(page_, o, 3, &r), 0);

  int32_t x = -1, y = -1, mark = 0;
  ASSERT_EQ(VarkPage_getMagicPosition(page_, &x, &y), NVX_OK);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  ASSERT_EQ(VarkPage_getMarkValue(page_, &mark), NVX_OK);
  // The two 'u' nodes hold 3 and 4. The first replaces the initial -1 and the second is added,
  // which makes 7 and not 6.
  EXPECT_EQ(mark, 7);
  VarkViewport viewport;
  ASSERT_EQ(VarkPage_getMetaViewport(page_, &viewport), NVX_OK);
  EXPECT_EQ(viewport.values[1], 480);

  // The link's rectangle lies in the folded block.
  int32_t element = -1;
  int32_t folded[] = {1};
  EXPECT_EQ(VarkPage_findUnfoldFocusLink(page_, folded, 1, -1, &element), NVX_OK);
  EXPECT_EQ(element, firstElement);
  // Searching on after the only element finds nothing, so a caller can loop until this status.
  EXPECT_EQ(VarkPage_findUnfoldFocusLink(page_, folded, 1, firstElement, &element), NVX_NO_SUCH_ITEM);
  EXPECT_TRUE(VarkAreaIndex_hasElements(VarkPage_getAreaIndex(page_)));

  VarkPageInfo info;
  ASSERT_EQ(VarkPage_getInfo(page_, &info, 0xFF), NVX_OK);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.flags, 0x45);  // the local state adds bit 0
  EXPECT_EQ(VarkPageInfo_getFirstFlag(&info), 1);
  EXPECT_EQ(VarkPageInfo_getSecurityLevel(&info), 2);
  EXPECT_EQ(VarkPageInfo_getDataPassFlag(&info), 1);
  EXPECT_STREQ(info.title, "Title");
  EXPECT_STREQ(info.urlBase, "http://example.com/");
  EXPECT_STREQ(info.pageURL, "http://example.com/page");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.secondText), info.secondTextLength), "second");
  EXPECT_EQ(info.maxAge, 600);
  VarkPageInfo_free(&info);

  // A rebuild the engine asks for outside a walk is published at once: without a node the
  // first block becomes as tall as the lowest node.
  ASSERT_EQ(VarkPage_rebuildBlocks(page_, nullptr), NVX_OK);
  VarkBlockMap* rebuilt = VarkPage_getBlockMap(page_);
  // The box at 120 with height 10 has the lowest bottom, 130.
  EXPECT_EQ(rebuilt->list->blocks[0].height, 130);
  VarkBlockMap_release(rebuilt);
}

TEST_F(VarkPageTest, APageURLStartingWithAZeroByteJoinsTheBase) {
  Header h;
  // The explicit length keeps the leading zero byte, which a plain literal would end at.
  h.pageURL = std::string("\0rel/x", 6);
  VarkDocument* d = Doc(Document({}, HeaderNode(h)));
  VarkPageInfo info;
  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  EXPECT_EQ(VarkPage_getInfo(page_, &info, VARK_INFO_PAGE_URL), NVX_FAILED);  // no header read yet
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  ASSERT_EQ(VarkPage_getInfo(page_, &info, VARK_INFO_PAGE_URL | VARK_INFO_STAMP), NVX_OK);
  EXPECT_STREQ(info.pageURL, "http://example.com/rel/x");
  // Fields that were not selected are null, so freeing the info works for a partial request too.
  EXPECT_EQ(info.title, nullptr);
  VarkPageInfo_free(&info);
}

TEST_F(VarkPageTest, TheMarkValueCarriesOverToAPatchOrWhenTheEngineHandsItOn) {
  // Builds a page with a given stamp; a negative mark leaves the 'u' node out.
  auto MarkedPage = [&](uint16_t stamp, int32_t mark) {
    Header h;
    h.stamp = stamp;
    Bytes nodes = HeaderNode(h);
    if (mark >= 0) nodes = Join({nodes, M('u', Writer().u32(uint32_t(mark)).bytes())});
    return Doc(Document({}, nodes));
  };
  auto Mark = [&]() {
    // The start value -99 would show if the getter left its output alone. The status is ignored
    // because the getter reports a failure for a negative mark, yet still writes it.
    int32_t mark = -99;
    VarkPage_getMarkValue(page_, &mark);
    return mark;
  };
  ASSERT_EQ(VarkPage_setDocument(page_, MarkedPage(5, 4), -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  EXPECT_EQ(Mark(), 4);
  // An unrelated page starts without a mark value.
  ASSERT_EQ(VarkPage_setDocument(page_, MarkedPage(6, -1), -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  EXPECT_EQ(Mark(), -1);
  // The engine's value when the page had none.
  ASSERT_EQ(VarkPage_setDocument(page_, MarkedPage(7, -1), 9), NVX_OK);
  EXPECT_EQ(Mark(), 9);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  // A patch of the current page keeps the page's own value.
  VarkDocument* patch = MarkedPage(8, 2);
  // The base stamp equals the stamp of the page now shown, which makes this document a patch of
  // it. The page's 9 stays and the patch's 2 is added, giving 11.
  VarkDocument_setBaseStamp(patch, 7);
  ASSERT_EQ(VarkPage_setDocument(page_, patch, -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  EXPECT_EQ(Mark(), 11);
}

// The page server gives a private load's page back with a 'P' node holding the context
// id of the load; the page keeps it until another page replaces it.
TEST_F(VarkPageTest, APrivateContextNodeGivesThePagesPrivateTabIndex) {
  auto PageWith = [&](uint16_t stamp, const Bytes& extra) {
    Header h;
    h.stamp = stamp;
    return Doc(Document({}, Join({HeaderNode(h), extra})));
  };
  // The steps share one page and depend on their order: each document replaces the one before, so
  // an index of 0 after 42 or 255 shows that the old value was dropped, and step 6 names step 5's
  // stamp as its base.
  const struct {
    uint16_t stamp;
    int32_t baseStamp;  // -1: a page of its own
    Bytes node;
    uint8_t index;
  } steps[] = {
      {1, -1, M('P', {42}), 42},
      {2, -1, {}, 0},                        // another page without one is a normal page
      {3, -1, M('P', {255}), 255},           // "no context"
      {4, -1, M('P', {}), 0},                // too short to hold an id
      {5, -1, Join({M('P', {7}), M('u', Writer().u32(1).bytes())}), 7},
      {6, 5, M('u', Writer().u32(2).bytes()), 7},  // a patch of the private page stays private
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.stamp);
    VarkDocument* d = PageWith(step.stamp, step.node);
    if (step.baseStamp >= 0) VarkDocument_setBaseStamp(d, step.baseStamp);
    ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
    ASSERT_EQ(VarkPage_update(page_), NVX_OK);
    EXPECT_EQ(VarkPage_getPrivateTabIndex(page_), step.index);
  }
}

}  // namespace
