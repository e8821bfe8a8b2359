/*
 * Exercises the timeline and its archives through small helpers: Point() builds titled entries,
 * Dump() turns a timeline into a short string, and Archive() and Unarchive() make the round trip
 * through bytes. Expected states are thus written as text such as "A [B] C". Damaged input is made
 * by building or altering the archive's dictionary directly, since the encoder would not write
 * such values. One test registers a subclass in the process-wide registry, where it stays for
 * tests that run later.
 */
#include "browser/model/history.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/history_format.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/value.h"

namespace zarvo {
namespace {

namespace format = history_format;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

std::shared_ptr<HistoryPoint> Point(const std::string& name) {
  auto point = std::make_shared<HistoryPoint>();
  // The name serves as title and as host, so Dump() can show it and different names give different
  // URLs.
  point->initWithTitle(name, U("http://" + name + ".example/"));
  return point;
}

// A point that must never be archived, as news articles are.
class UnarchivablePoint : public HistoryPoint {
 public:
  // Affects both passes of History::encodeWithCoder: the point is not counted in the length and
  // not written.
  bool canEncodeObject() const override { return false; }
};

// A subclass with a field of its own, registered so that archives of it decode.
class ScrolledPoint : public HistoryPoint {
 public:
  int64_t offset = 0;
  // Has to equal the name given to registerClass, since decoding looks the maker up by the
  // archived class name.
  std::string className() const override { return "ScrolledPoint"; }
  std::shared_ptr<HistoryPoint> copy() const override {
    // Built here because the base copy() would create a plain HistoryPoint and lose the offset.
    auto point = std::make_shared<ScrolledPoint>();
    copyFieldsTo(*point);
    point->offset = offset;
    return point;
  }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override {
    HistoryPoint::encodeWithCoder(coder);
    coder.encodeInt64(offset, "offset");
  }

 protected:
  bool readFromCoder(const sdk::KeyedUnarchiver& coder) override {
    // The base goes first and its failure is passed on, so a point with damaged common fields is
    // refused whatever its offset is.
    if (!HistoryPoint::readFromCoder(coder)) return false;
    offset = coder.decodeInt64ForKey("offset");
    return true;
  }
};

// The timeline's points by title, with the present one in brackets.
std::string Dump(const History& history) {
  std::string out;
  for (const auto& point : history.timeline()) {
    if (!out.empty()) out += " ";
    // Compares pointers, so two points with equal titles are still told apart.
    out += point == history.present() ? "[" + point->title() + "]" : point->title();
  }
  return out;
}

std::string Archive(const History& history) {
  sdk::KeyedArchiver coder;
  coder.encodeObject(history, "history");
  std::string bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_TRUE(coder.finishEncoding(&bytes));
  return bytes;
}

std::shared_ptr<History> Unarchive(const std::string& bytes) {
  std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(bytes);
  // Null has two causes here: bytes that cannot be opened as an archive, or a History that refuses
  // what it reads. Tests that need to tell them apart open the coder themselves.
  return coder ? coder->decodeObjectOfClass<History>("history") : nullptr;
}

// An untitled point is archived with the text of title(), so the round trip turns the fallback
// into a stored title: ptitle() is empty before and holds the URL's text after.
TEST(HistoryPointTest, TitleFallsBackToTheURLAndArchivingKeepsIt) {
  auto point = std::make_shared<HistoryPoint>();
  point->initWithURL(U("http://a.example/x"));
  EXPECT_EQ(point->ptitle(), "");
  EXPECT_EQ(point->title(), "http://a.example/x");
  EXPECT_EQ(point->internalIdx(), kHistoryIndexNone);

  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*point, &bytes));
  auto back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ptitle(), "http://a.example/x") << "the written title is stored on decoding";
  EXPECT_EQ(back->url().absoluteString(), "http://a.example/x");
}

TEST(HistoryPointTest, OriginalURLTravelsWithTheURLIntoCopiesAndArchives) {
  auto point = Point("a");
  // Any value other than none will do; it shows that copy() and the archive carry the index, which
  // initWithTitle had reset.
  point->setInternalIdx(4);
  point->setOriginalUrl(U("http://failed.example/"));
  EXPECT_EQ(point->originalUrl().absoluteString(), "http://failed.example/");

  std::shared_ptr<HistoryPoint> copy = point->copy();
  EXPECT_NE(copy, point);
  EXPECT_EQ(copy->originalUrl().absoluteString(), "http://failed.example/");
  EXPECT_EQ(copy->internalIdx(), 4u);
  EXPECT_EQ(copy->ptitle(), "a");

  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*point, &bytes));
  auto back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->originalUrl().absoluteString(), "http://failed.example/");
  EXPECT_EQ(back->internalIdx(), 4u);

  // A URL that carries no original URL drops it.
  point->setUrl(U("http://a.example/"));
  EXPECT_TRUE(point->originalUrl().isNull());
}

// The source has an empty stored title and index 2. The new point gets the result of title(),
// hence the URL's text, and its own index goes to none instead of 2.
TEST(HistoryPointTest, InitWithPointTakesTitleAndURLOnly) {
  auto source = std::make_shared<HistoryPoint>();
  source->initWithURL(U("http://b.example/"));
  source->setInternalIdx(2);
  HistoryPoint made;
  made.initWithPoint(*source);
  EXPECT_EQ(made.ptitle(), "http://b.example/") << "an untitled point gives its URL's text";
  EXPECT_EQ(made.url(), source->url());
  EXPECT_EQ(made.internalIdx(), kHistoryIndexNone);
}

// Builds archived points by hand as dictionaries. A sound one without an index is decoded first,
// which shows that the later refusals come from the one thing changed in each case and not from
// the way the dictionaries are made.
TEST(HistoryPointTest, DecodingAPointWithoutIndexOrWithDamagedFields) {
  auto archiveOf = [](const sdk::Value& object) {
    std::string bytes;
    EXPECT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(object, &bytes));
    return bytes;
  };
  sdk::Value url = sdk::Value::emptyDictionary();
  url.set(sdk::kArchiveClassKey, "NSURL");
  url.set("relative", "http://a.example/");
  auto pointOf = [&](const char* className) {
    sdk::Value point = sdk::Value::emptyDictionary();
    point.set(sdk::kArchiveClassKey, className);
    point.set(format::kTitleKey, "A");
    point.set(format::kURLKey, url);
    return point;
  };

  auto plain = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(archiveOf(pointOf("HistoryPoint")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->internalIdx(), kHistoryIndexNone) << "no index key reads as none";

  struct Case {
    const char* name;
    sdk::Value object;
  };
  std::vector<Case> damaged;
  // Refused by the registry lookup, before a point is even made; the cases after it fail inside
  // readFromCoder.
  damaged.push_back({"unknown class", pointOf("NoSuchPoint")});
  damaged.push_back({"title no text", pointOf("HistoryPoint")});
  damaged.back().object.set(format::kTitleKey, 5);
  damaged.push_back({"url no URL", pointOf("HistoryPoint")});
  // Plain text where an archived URL object is expected: the key is present but decodes to a null
  // URL, which counts as damage.
  damaged.back().object.set(format::kURLKey, "http://a.example/");
  damaged.push_back({"negative index", pointOf("HistoryPoint")});
  damaged.back().object.set(format::kInternalIndexKey, -1);
  damaged.push_back({"index no number", pointOf("HistoryPoint")});
  // Text is not converted to a number; the index has to be stored as an integer.
  damaged.back().object.set(format::kInternalIndexKey, "3");
  for (const Case& c : damaged)
    EXPECT_EQ(sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(archiveOf(c.object)), nullptr)
        << c.name;
}

TEST(HistoryTest, TimelineOperations) {
  History history;
  EXPECT_TRUE(history.isEmpty());
  EXPECT_EQ(history.position(), kHistoryIndexNone);
  EXPECT_FALSE(history.hasPast());
  EXPECT_FALSE(history.hasFuture());
  EXPECT_EQ(history.add(nullptr), nullptr);
  EXPECT_TRUE(history.isEmpty());

  auto a = Point("A"), b = Point("B"), c = Point("C"), d = Point("D");
  history.add(a);
  EXPECT_FALSE(history.hasPast()) << "one point has no past";
  EXPECT_FALSE(history.hasFuture());
  history.add(b);
  history.add(c);
  // B is already in the timeline, so only the present pointer and the position change and C
  // remains as the future.
  history.setPresent(b);
  EXPECT_EQ(Dump(history), "A [B] C") << "a point of the timeline only moves the position";
  EXPECT_EQ(history.before(), a);
  EXPECT_EQ(history.after(), c);
  EXPECT_EQ(history.past(), History::Points{a});
  EXPECT_EQ(history.future(), History::Points{c});

  // The position is 1, so C is dropped and D lands at index 2.
  EXPECT_EQ(history.add(d), d);
  EXPECT_EQ(Dump(history), "A B [D]") << "add drops the forward part";
  EXPECT_EQ(history.position(), 2u);

  history.setPresent(a);
  // C was dropped when D was added, so setPresent finds no index for it and falls back to add().
  // With A present at 0, both B and D go.
  history.setPresent(c);
  EXPECT_EQ(Dump(history), "A [C]") << "a new point truncates like add";

  EXPECT_EQ(history.replace(d, b), nullptr) << "old point not in the timeline";
  EXPECT_EQ(history.replace(a, nullptr), nullptr);
  EXPECT_EQ(Dump(history), "A [C]");
  // B is free to come back, as the previous truncation removed it. It takes C's slot, so the
  // position stays 1 while the present pointer changes.
  EXPECT_EQ(history.replace(c, b), b);
  EXPECT_EQ(Dump(history), "A [B]") << "the present point's replacement is present";
  EXPECT_EQ(history.position(), 1u);
  EXPECT_FALSE(history.inHistory(c));
}

TEST(HistoryTest, RemovingPoints) {
  struct Case {
    uint32_t present;
    uint32_t removed;
    const char* after;
  };
  // Each row starts from A B C D. In the first, B is present at 1 and A is removed, so B has to be
  // found again at 0.
  const Case cases[] = {
      {1, 0, "[B] C D"},    // before the present point: the present stays
      {1, 3, "A [B] C"},    // after it
      {1, 1, "A [C] D"},    // the present point: the following one becomes present
      {3, 3, "A B [C]"},    // the last, present point: the one before becomes present
      {1, 4, "A [B] C D"},  // past the end: nothing
  };
  for (const Case& c : cases) {
    History history;
    std::vector<std::shared_ptr<HistoryPoint>> points = {Point("A"), Point("B"), Point("C"), Point("D")};
    for (const auto& point : points) history.add(point);
    history.setPresent(points[c.present]);
    history.remove(c.removed);
    EXPECT_EQ(Dump(history), c.after) << "present " << c.present << ", removed " << c.removed;
    // The text shows only the present pointer, so this checks separately that the index agrees
    // with it.
    EXPECT_EQ(history.timeline()[history.position()], history.present());
  }
  History one;
  one.add(Point("A"));
  one.remove(0);
  EXPECT_TRUE(one.isEmpty());
  EXPECT_EQ(one.present(), nullptr);
  EXPECT_EQ(one.position(), kHistoryIndexNone);
}

TEST(HistoryTest, ArchiveLeavesOutPointsThatCannotBeArchived) {
  struct Case {
    std::vector<const char*> points;  // "N" cannot be archived
    uint32_t present;
    int64_t length;
    int64_t position;
    const char* decoded;
  };
  // In the first row N is left out from slot 1, so the length 3 becomes 2 and the position 2
  // becomes 1. In the second N itself is present, and its position 1 drops to 0, the point before
  // it.
  const Case cases[] = {
      {{"A", "N", "B"}, 2, 2, 1, "A [B]"},   {{"A", "N", "B"}, 1, 2, 0, "[A] B"}, {{"A", "N", "B"}, 0, 2, 0, "[A] B"},
      {{"N", "A", "B"}, 0, 2, 0, "[A] B"},  // nothing before it: the first stands in
      {{"A", "B", "C"}, 1, 3, 1, "A [B] C"},
  };
  for (const Case& c : cases) {
    History history;
    std::vector<std::shared_ptr<HistoryPoint>> points;
    for (const char* name : c.points) {
      std::shared_ptr<HistoryPoint> point =
          std::string(name) == "N" ? std::make_shared<UnarchivablePoint>() : std::make_shared<HistoryPoint>();
      // Done here and not through Point(), because the class of the point depends on the name.
      point->initWithTitle(name, U(std::string("http://") + name + ".example/"));
      points.push_back(point);
      history.add(point);
    }
    history.setPresent(points[c.present]);
    std::string bytes = Archive(history);

    std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(bytes);
    ASSERT_TRUE(coder);
    // Reads the stored numbers directly, so a wrong count or position shows up as itself and not
    // just as a failed or odd decode.
    sdk::Value object = coder->decodeObjectForKey("history");
    EXPECT_EQ(object[format::kLengthKey].integerValue(), c.length);
    EXPECT_EQ(object[format::kPositionKey].integerValue(), c.position);
    std::shared_ptr<History> back = Unarchive(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Dump(*back), c.decoded);
  }
}

TEST(HistoryTest, SubclassPointsDecodeAsTheirClass) {
  // Has to come before Unarchive: with an unknown class name the point decodes to null, and the
  // whole history with it.
  HistoryPoint::registerClass("ScrolledPoint", [] { return std::make_shared<ScrolledPoint>(); });
  History history;
  auto scrolled = std::make_shared<ScrolledPoint>();
  scrolled->initWithTitle("S", U("http://s.example/"));
  scrolled->offset = 120;
  // Zero is a real index and must come back as 0, not be taken for none.
  scrolled->setInternalIdx(0);
  history.add(Point("A"));
  history.add(scrolled);
  std::shared_ptr<History> back = Unarchive(Archive(history));
  ASSERT_TRUE(back);
  // The scrolled point was added last and is therefore present. The cast succeeds only if the
  // registered maker created it.
  auto decoded = std::dynamic_pointer_cast<ScrolledPoint>(back->present());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->offset, 120);
  EXPECT_EQ(decoded->internalIdx(), 0u);
  // typeid needs the exact class, so this shows that the neighbouring point was not made as a
  // ScrolledPoint too.
  EXPECT_EQ(typeid(*back->timeline()[0]), typeid(HistoryPoint));
}

TEST(HistoryTest, UnsoundArchivesGiveNoHistory) {
  History empty;
  std::string emptyBytes = Archive(empty);
  std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(emptyBytes);
  ASSERT_TRUE(coder);
  EXPECT_EQ(coder->decodeObjectForKey("history")[format::kLengthKey].integerValue(), 0);
  // With no points the encoding loop never runs, so none is written unchanged, as 2147483647.
  EXPECT_EQ(coder->decodeObjectForKey("history")[format::kPositionKey].integerValue(), kHistoryIndexNone);
  EXPECT_EQ(Unarchive(emptyBytes), nullptr) << "an empty history decodes to none";

  History two;
  two.add(Point("A"));
  two.add(Point("B"));
  coder = sdk::KeyedUnarchiver::forReadingWithData(Archive(two));
  ASSERT_TRUE(coder);
  const sdk::Value good = coder->decodeObjectForKey("history");
  auto archiveOf = [](const sdk::Value& object) {
    sdk::KeyedArchiver archiver;
    archiver.encodeObject(object, "history");
    std::string bytes;
    EXPECT_TRUE(archiver.finishEncoding(&bytes));
    return bytes;
  };
  // The unaltered object goes through the same helper first, so that a null result below can be
  // put down to the altered key.
  ASSERT_TRUE(Unarchive(archiveOf(good)));

  struct Case {
    const char* name;
    sdk::Value object;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, const char* key, sdk::Value value) {
    // A fresh copy for each case, so the changes do not add up.
    sdk::Value object = good;
    object.set(key, std::move(value));
    cases.push_back({name, object});
  };
  with("position negative", format::kPositionKey, -1);
  // Two points have the indexes 0 and 1, so 2 is the first position out of range.
  with("position at the length", format::kPositionKey, 2);
  with("length 0", format::kLengthKey, 0);
  // Passes the checks on the numbers, since position 1 is below 3, and fails only when the third
  // point is asked for.
  with("more points counted than archived", format::kLengthKey, 3);
  // One more than the limit, which is itself still accepted, so the refusal comes before a point
  // is read.
  with("length beyond the limit", format::kLengthKey, format::kMaxArchivedLength + 1);
  with("length no number", format::kLengthKey, "2");
  // "$1" is the second point; the first still decodes, yet no shortened history is returned.
  with("a point that does not decode", "$1", "garbage");
  sdk::Value wrongClass = good;
  wrongClass.set(sdk::kArchiveClassKey, "Timeline");
  cases.push_back({"another class", wrongClass});
  for (const Case& c : cases) EXPECT_EQ(Unarchive(archiveOf(c.object)), nullptr) << c.name;
}

}  // namespace
}  // namespace zarvo
