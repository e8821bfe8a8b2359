// VarkHistoryPoint: its archive, copies, and the local file of its page bytes.
#include "browser/vark/vark_history_point.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "browser/vark/vark_history_point_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"

namespace {

using zarvo::HistoryPoint;
using zarvo::VarkHistoryPoint;
namespace format = zarvo::vark_history_point_format;

// SetUp runs before each test: it sets up a temporary home for the files the tests write and
// registers the point's class before anything is decoded. The static helpers build a point,
// archive it, decode it, or alter one key on the way.
class VarkHistoryPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    VarkHistoryPoint::registerClass();
  }

  static std::shared_ptr<VarkHistoryPoint> Point(const char* url) {
    auto point = std::make_shared<VarkHistoryPoint>();
    point->initWithTitle("T", sdk::URL::URLWithString(url));
    return point;
  }
  static std::string Archive(const HistoryPoint& point) {
    std::string bytes;
    EXPECT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(point, &bytes));
    return bytes;
  }
  // Null means either that nothing was decoded or that the decoded point was of another class; the
  // damage tests rely on this one answer.
  static std::shared_ptr<VarkHistoryPoint> Decode(const std::string& bytes) {
    return std::dynamic_pointer_cast<VarkHistoryPoint>(
        sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(bytes));
  }
  // A point's archive with one value of its dictionary replaced (null removes it).
  static std::string Edited(const HistoryPoint& point, const std::string& key, const sdk::Value& value) {
    // Goes through the property list instead of patching bytes, so the result stays a well-formed
    // archive and a refusal comes from the one changed value. The dictionary is set back under the
    // root key before writing.
    std::string bytes = Archive(point);
    sdk::Value top;
    EXPECT_TRUE(sdk::PropertyList::parse(bytes.data(), bytes.size(), &top));
    sdk::Value root = top[sdk::kArchiveRootKey];
    if (value.isNull())
      root.remove(key);
    else
      root.set(key, value);
    top.set(sdk::kArchiveRootKey, root);
    std::string out;
    EXPECT_TRUE(sdk::PropertyList::serialize(top, sdk::PropertyList::Format::kBinary, &out));
    return out;
  }
  static bool Exists(const sdk::URL& url) { return std::filesystem::exists(url.path().value_or("")); }
};

// The offset tells truncation from rounding down: 10.7 reads back as 10 either way, but -3.9 gives
// -3, where a floor would give -4. External and the local file get values the archive does not
// carry, so the last two checks see a decoded point's defaults.
TEST_F(VarkHistoryPointTest, ArchiveRoundTripTruncatesTheScrollOffset) {
  auto point = Point("http://a.example/page");
  point->setInternalIdx(4);
  point->setScrollPosition({10.7, -3.9});
  point->setZoom(960);
  // The zero in the middle would cut the data short if it were handled as a C string.
  point->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1, 2, 0, 255}));
  point->setExternal(false);
  point->setLocalVark(sdk::URL::fileURLWithPath("/tmp/not-archived"));

  auto read = Decode(Archive(*point));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->className(), format::kClassName);
  EXPECT_EQ(read->url().absoluteString(), "http://a.example/page");
  EXPECT_EQ(read->ptitle(), "T");
  EXPECT_EQ(read->internalIdx(), 4u);
  EXPECT_EQ(read->scrollPosition().x, 10);
  EXPECT_EQ(read->scrollPosition().y, -3);
  EXPECT_EQ(read->zoom(), 960u);
  ASSERT_NE(read->varkData(), nullptr);
  EXPECT_EQ(*read->varkData(), (VarkHistoryPoint::Bytes{1, 2, 0, 255}));
  EXPECT_TRUE(read->external()) << "a decoded point is not in the program's history yet";
  EXPECT_TRUE(read->localVark().isNull());
}

TEST_F(VarkHistoryPointTest, APointWithoutBytesDecodesWithoutBytesAndExternal) {
  auto point = Point("http://b.example/");
  point->setExternal(false);
  std::string bytes = Archive(*point);
  sdk::Value top;
  ASSERT_TRUE(sdk::PropertyList::parse(bytes.data(), bytes.size(), &top));
  // Looks in the archive itself, because a null varkData after decoding could also come from a
  // place that is present but empty.
  EXPECT_TRUE(top[sdk::kArchiveRootKey]["$0"].isNull()) << "no bytes, nothing in the place";
  auto read = Decode(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->varkData(), nullptr);
  EXPECT_TRUE(read->external());
  EXPECT_EQ(read->internalIdx(), zarvo::kHistoryIndexNone);
}

// Damaged archives give no point; the keys of the point that are missing keep their
// defaults.
TEST_F(VarkHistoryPointTest, DamagedArchivesGiveNoPoint) {
  auto point = Point("http://c.example/");
  point->setInternalIdx(2);
  point->setZoom(640);
  point->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{7}));
  // Each case changes one key of a valid point. The text "640" is refused though it spells the
  // right number, -1 and -3 are below zero, 1 << 40 does not fit in 32 bits, and 2.5 is a real
  // where an integer is due. The last two cases pass null, which makes Edited remove the key, and
  // still decode.
  struct Case {
    const char* key;
    sdk::Value value;
    bool decodes;
  } cases[] = {
      {format::kZoomKey, sdk::Value("640"), false},
      {format::kZoomKey, sdk::Value(int64_t(-1)), false},
      {format::kScrollXKey, sdk::Value(int64_t(1) << 40), false},
      {format::kScrollYKey, sdk::Value(2.5), false},
      {format::kIndexKey, sdk::Value(int64_t(-3)), false},
      {"$0", sdk::Value("bytes"), false},
      {format::kZoomKey, sdk::Value(), true},
      {"$0", sdk::Value(), true},
  };
  for (const Case& c : cases) {
    auto read = Decode(Edited(*point, c.key, c.value));
    EXPECT_EQ(read != nullptr, c.decodes) << c.key;
  }
  // The original has zoom 640, so the 0 read here is the default of a missing key, while index 2
  // shows that the other keys are still read.
  auto withoutZoom = Decode(Edited(*point, format::kZoomKey, sdk::Value()));
  ASSERT_NE(withoutZoom, nullptr);
  EXPECT_EQ(withoutZoom->zoom(), 0u);
  EXPECT_EQ(withoutZoom->internalIdx(), 2u);

  std::string whole = Archive(*point);
  for (size_t length : {size_t(0), size_t(8), whole.size() / 2, whole.size() - 1})
    EXPECT_EQ(Decode(whole.substr(0, length)), nullptr) << length;
}

// External set to false and the local file tell a direct copy from a trip through the archive,
// which would bring back true and null.
TEST_F(VarkHistoryPointTest, ACopyTakesEveryField) {
  auto point = Point("http://d.example/");
  point->setExternal(false);
  point->setScrollPosition({3, 4});
  point->setZoom(500);
  point->setLocalVark(sdk::URL::fileURLWithPath("/x/y"));
  point->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{9}));
  auto copy = std::dynamic_pointer_cast<VarkHistoryPoint>(point->copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->external());
  EXPECT_EQ(copy->scrollPosition().y, 4);
  EXPECT_EQ(copy->zoom(), 500u);
  EXPECT_EQ(copy->localVark().absoluteString(), point->localVark().absoluteString());
  ASSERT_NE(copy->varkData(), nullptr);
  EXPECT_EQ(*copy->varkData(), VarkHistoryPoint::Bytes{9});
  EXPECT_EQ(copy->url().absoluteString(), "http://d.example/");
}

TEST_F(VarkHistoryPointTest, TheURLForLoading) {
  // Neither bytes nor files: the entry's URL, nothing chosen.
  auto plain = Point("http://e.example/");
  EXPECT_EQ(plain->prepareURLForLoading().absoluteString(), "http://e.example/");
  EXPECT_TRUE(plain->localVark().isNull());

  // Bytes and no file yet: a new name each time, in the home's temporary folder, nothing
  // written until the move.
  auto withBytes = Point("http://f.example/");
  withBytes->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1, 2, 3}));
  // Two calls with no write between them: the second name replaces the first in localVark, and the
  // write below uses the second.
  sdk::URL first = withBytes->prepareURLForLoading();
  sdk::URL second = withBytes->prepareURLForLoading();
  ASSERT_TRUE(first.isFileURL());
  EXPECT_NE(first.absoluteString(), second.absoluteString());
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(std::filesystem::path(*second.path()).parent_path(), std::filesystem::path(sdk::AppHome::tmp()));
  EXPECT_EQ(withBytes->localVark().absoluteString(), second.absoluteString());

  // Written: the file is there, the owner's alone, and wins while it lasts.
  ASSERT_TRUE(withBytes->prepareForLoading());
  // The write releases the bytes, so from here the file holds the page; once afterLoading removes
  // it, the choice falls back to the entry's URL.
  EXPECT_EQ(withBytes->varkData(), nullptr);
  struct stat st;
  ASSERT_EQ(::stat(second.path()->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(withBytes->prepareURLForLoading().absoluteString(), second.absoluteString());
  withBytes->afterLoading();
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(withBytes->localVark().isNull());
  EXPECT_EQ(withBytes->prepareURLForLoading().absoluteString(), "http://f.example/") << "bytes gone, file gone";

  // A saved page: its file, with "~" for the home, while it exists.
  std::filesystem::create_directories(sdk::AppHome::home() + "/Documents/savedpages");
  std::ofstream(sdk::AppHome::home() + "/Documents/savedpages/p.vark") << "page";
  auto saved = Point("http://g.example/");
  saved->setOriginalUrl(sdk::URL::URLWithString("~/Documents/savedpages/p.vark", sdk::URL::fileURLWithPath("/")));
  // Bytes are set as well, so the first answer shows that an existing saved file comes before
  // them. Removing that file then leaves the bytes as the next choice.
  saved->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1}));
  EXPECT_EQ(saved->prepareURLForLoading().path(), sdk::AppHome::home() + "/Documents/savedpages/p.vark");
  EXPECT_TRUE(saved->localVark().isNull());
  std::filesystem::remove(sdk::AppHome::home() + "/Documents/savedpages/p.vark");
  EXPECT_TRUE(saved->prepareURLForLoading().isFileURL()) << "gone: the bytes' own file";
  EXPECT_FALSE(saved->localVark().isNull());
}

TEST_F(VarkHistoryPointTest, AFailedWriteIsReported) {
  auto point = Point("http://h.example/");
  point->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1}));
  // Naming the file by hand puts it in a folder that does not exist, so the write fails.
  point->setLocalVark(sdk::URL::fileURLWithPath(sdk::AppHome::tmp() + "/missing-folder/page"));
  EXPECT_FALSE(point->prepareForLoading());
  // The bytes are released even after a failed write, so the second call finds nothing to write.
  EXPECT_EQ(point->varkData(), nullptr);
  // Nothing to write is no failure.
  EXPECT_TRUE(point->prepareForLoading());
}

}  // namespace
