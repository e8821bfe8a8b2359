// The web point's fields and archive, the back/forward state coder's reading and writing
// of the web view's list, and the load reasons' names.
#include "browser/webview/web_view_history_state.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/web_view_history_point.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// A list as the web view writes it: entries of (URL text, title or null).
struct Entry {
  // Both pointers are borrowed, so the text has to outlive the call to List.
  const char* url;
  const char* title;  // null: the entry has no title
};

// The keys are literal text and not the header's constants, so a changed constant shows up as a
// failing test.
sdk::Value List(const std::vector<Entry>& entries, int64_t current, int64_t capacity = 100) {
  sdk::Value list = sdk::Value::emptyDictionary();
  sdk::Value items = sdk::Value::emptyArray();
  for (const Entry& e : entries) {
    sdk::Value item = sdk::Value::emptyDictionary();
    item.set("", sdk::Value(e.url));
    // A null title leaves the key out, which differs from an empty title: encodeObject takes a
    // string of any length as a title given, and looks at the previous reading only when there is
    // none.
    if (e.title) item.set("title", sdk::Value(e.title));
    items.append(std::move(item));
  }
  list.set("current", sdk::Value(current));
  list.set("entries", std::move(items));
  list.set("capacity", sdk::Value(capacity));
  return list;
}

// "title@url:index", the present one in brackets.
std::string Dump(const std::shared_ptr<History>& history) {
  // Keeps a missing History apart from one without points, which gives an empty text.
  if (!history) return "(none)";
  std::string out;
  for (const std::shared_ptr<HistoryPoint>& point : history->timeline()) {
    std::string item =
        point->ptitle() + "@" + point->url().absoluteString() + ":" + std::to_string(point->internalIdx());
    // Compares pointers, so another point with the same URL and title is not bracketed by mistake.
    if (point == history->present()) item = "[" + item + "]";
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

TEST(WebViewHistoryPointTest, ANewPointHasNoIndexNoPositionAndNoState) {
  WebViewHistoryPoint fresh;
  fresh.initWithTitle("t", U("http://a.test/"));
  // Checks a point straight from its constructor and one that went through initWithTitle, since
  // setting a title and URL must leave the other defaults alone.
  for (const WebViewHistoryPoint* point : {new WebViewHistoryPoint(), &fresh}) {
    // The index of a point that has no place in a list yet. It cannot be 0, which is the first
    // entry's index.
    EXPECT_EQ(point->internalIdx(), 0x7FFFFFFFu);
    EXPECT_EQ(point->contentOffset().x, 0);
    EXPECT_EQ(point->contentOffset().y, 0);
    EXPECT_EQ(point->contentZoom(), 0);
    EXPECT_FALSE(point->canUseContentPosition());
    EXPECT_EQ(point->inputsState(), "");
    // The loop owns just the point made with new; the other lives on the stack. The checks above
    // are EXPECTs, which carry on after a failure, so the delete is reached; an ASSERT would
    // return before it.
    if (point != &fresh) delete point;
  }
}

TEST(WebViewHistoryPointTest, TheArchiveKeepsTheViewPositionButNotTheUnsharedFormState) {
  // Has to come before the typed decoding below, which relies on the class name in the archive
  // leading to a web point.
  WebViewHistoryPoint::registerArchiveClass();
  auto point = std::make_shared<WebViewHistoryPoint>();
  point->initWithTitle("Form", U("http://a.test/form"));
  point->setInternalIdx(3);
  // 12.5, 340.25 and the zoom of 1.5 are exact in single precision, so they come back equal. A
  // value such as 0.1 would return as about 0.100000001 and fail EXPECT_EQ.
  point->setContentOffset(sdk::CGPointMake(12.5, 340.25));
  point->setContentZoom(1.5);
  point->setCanUseContentPosition(true);
  point->setInputsState("[{\"name\":\"q\",\"value\":\"typed\"}]");

  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*point, &bytes));
  // Decoding to a bare value shows the archive's own keys. The typed point could not tell a
  // missing form state from an empty one, as readFromCoder turns both into an empty text.
  sdk::Value raw = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  EXPECT_EQ(raw["$class"].string(), "WebViewHistoryPoint");
  EXPECT_TRUE(raw[kWebViewInputsStateKey].isNull()) << "nothing else in the archive holds the text";

  // Asks for the base class on purpose: the class name stored in the archive picks the type that
  // is built, which the cast then checks.
  std::shared_ptr<HistoryPoint> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(bytes);
  auto web = std::dynamic_pointer_cast<WebViewHistoryPoint>(back);
  ASSERT_NE(web, nullptr) << "decodes as its own class";
  EXPECT_EQ(web->title(), "Form");
  EXPECT_EQ(web->url(), U("http://a.test/form"));
  EXPECT_EQ(web->internalIdx(), 3u);
  EXPECT_EQ(web->contentOffset().x, 12.5);
  EXPECT_EQ(web->contentOffset().y, 340.25);
  EXPECT_EQ(web->contentZoom(), 1.5);
  EXPECT_TRUE(web->canUseContentPosition());
  EXPECT_EQ(web->inputsState(), "");

  // A copy keeps everything, the form state included.
  auto copy = std::dynamic_pointer_cast<WebViewHistoryPoint>(point->copy());
  ASSERT_NE(copy, nullptr);
  // These are pointers: the copy must be another object, or changing it would change the original.
  EXPECT_NE(copy, point);
  EXPECT_EQ(copy->inputsState(), point->inputsState());
  EXPECT_EQ(copy->contentZoom(), 1.5);
  EXPECT_EQ(copy->contentOffset().y, 340.25);
  EXPECT_TRUE(copy->canUseContentPosition());
  EXPECT_EQ(copy->internalIdx(), 3u);

  // A damaged archive's numbers read as 0, its missing keys as false.
  sdk::KeyedArchiver damaged;
  // Writes an archive under the web point's class name with most of its keys left out, which
  // encodeWithCoder could not produce.
  struct Damaged {
    std::string className() const { return "WebViewHistoryPoint"; }
    void encodeWithCoder(sdk::KeyedArchiver& coder) const {
      coder.encodeObject(sdk::Value("t"), "title");
      // Finite, but far above the largest float (about 3.4e38), so it passes the isfinite test in
      // Single and is turned into 0 by the range test.
      coder.encodeDouble(1e300, kWebViewContentOffsetXKey);
      // A number where a text belongs: readFromCoder checks the type and reads it as no form state
      // instead of failing the whole point.
      coder.encodeObject(sdk::Value(int64_t(7)), kWebViewInputsStateKey);
    }
  };
  damaged.encodeObject(Damaged(), "root");
  ASSERT_TRUE(damaged.finishEncoding(&bytes));
  web = std::dynamic_pointer_cast<WebViewHistoryPoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<HistoryPoint>(bytes));
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->contentOffset().x, 0);
  EXPECT_FALSE(web->canUseContentPosition());
  EXPECT_EQ(web->inputsState(), "");
}

TEST(WebViewHistoryStateTest, ReadingAListGivesPlainPointsWithTheirIndexesAndTheCurrentOnePresent) {
  WebViewHistoryState coder;
  EXPECT_EQ(coder.historyCapacity(), 100u);
  coder.encodeObject(
      List({{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}, {"http://a.test/3", "Three"}}, 1, 50),
      sdk::kBackForwardDictionaryKey);
  EXPECT_EQ(Dump(coder.history()), "One@http://a.test/1:0 [Two@http://a.test/2:1] Three@http://a.test/3:2");
  EXPECT_EQ(coder.pos(), 1);
  EXPECT_EQ(coder.historyCapacity(), 50u);
  // typeid on the dereferenced pointer gives the dynamic type, so a derived point would fail here,
  // while a cast to HistoryPoint would accept it.
  for (const auto& point : coder.history()->timeline())
    EXPECT_EQ(typeid(*point), typeid(HistoryPoint)) << "plain points, not web points";

  // A capacity of 0 keeps the last one; other keys and other values are ignored.
  coder.encodeObject(List({{"http://a.test/1", "One"}}, 0, 0), sdk::kBackForwardDictionaryKey);
  EXPECT_EQ(coder.historyCapacity(), 50u);
  // encodeObject builds a new History whenever it accepts a list with entries, so finding the same
  // pointer afterwards proves that both calls below were turned away.
  std::shared_ptr<History> kept = coder.history();
  // The list itself is well formed, so the key alone has to cause the rejection.
  coder.encodeObject(List({{"http://b.test/", "B"}}, 0), "otherKey");
  coder.encodeObject(sdk::Value("not a list"), sdk::kBackForwardDictionaryKey);
  EXPECT_EQ(coder.history(), kept);
}

TEST(WebViewHistoryStateTest, TitlesAndThePresentURL) {
  struct Case {
    const char* name;
    std::vector<Entry> previous;  // read first (empty: nothing read before)
    std::vector<Entry> now;
    int64_t current;
    const char* shown;  // currentWebViewURL; null: none
    const char* expected;
  };
  // In the first row place 0 has the same URL in both readings and keeps "One", while place 1 goes
  // from /2 to /3, so "Two" is dropped and the title is empty. In the fourth row //1 and /1 share
  // an equivalence key: entry 0 counts as shown, and the present entry 1 keeps its own URL
  // although it is not the one that matched.
  const Case cases[] = {
      {"a missing title is kept from the same URL at the same place",
       {{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}},
       {{"http://a.test/1", nullptr}, {"http://a.test/3", nullptr}},
       0,
       "http://a.test/1",
       "[One@http://a.test/1:0] @http://a.test/3:1"},
      {"a title given is never replaced",
       {{"http://a.test/1", "One"}},
       {{"http://a.test/1", "New"}},
       0,
       nullptr,
       "[New@http://a.test/1:0]"},
      {"no entry shows the known URL: the present point takes it",
       {},
       {{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}},
       1,
       "http://a.test/elsewhere",
       "One@http://a.test/1:0 [Two@http://a.test/elsewhere:1]"},
      {"an equivalent URL on another entry counts as shown",
       {},
       {{"http://a.test//1", "One"}, {"http://a.test/2", "Two"}},
       1,
       "http://a.test/1",
       "One@http://a.test//1:0 [Two@http://a.test/2:1]"},
      {"the current index is clamped into the list",
       {},
       {{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}},
       7,
       nullptr,
       "One@http://a.test/1:0 [Two@http://a.test/2:1]"},
      {"a negative index is the first entry",
       {},
       {{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}},
       -3,
       nullptr,
       "[One@http://a.test/1:0] Two@http://a.test/2:1"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new coder for each row, as titles from an earlier row would otherwise carry over by place.
    WebViewHistoryState coder;
    if (!row.previous.empty()) coder.encodeObject(List(row.previous, 0), sdk::kBackForwardDictionaryKey);
    // Set after the first reading, so that the known URL takes part only in the reading under
    // test.
    if (row.shown) coder.setCurrentWebViewURL(U(row.shown));
    coder.encodeObject(List(row.now, row.current), sdk::kBackForwardDictionaryKey);
    EXPECT_EQ(Dump(coder.history()), row.expected);
  }
}

// Titles the engine keeps whole (a page may set megabytes) are cut as they are read, so that
// no point, visit or list the browser writes holds more; never half a character.
TEST(WebViewHistoryStateTest, LongTitlesAreCutAsTheListIsRead) {
  const std::string whole(kPageTitleLength, 'a');
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  // Were the bound 5, this would be four b's, an emoji in units 5 and 6, and a last b. Cutting at
  // 5 would split the emoji, so it goes whole and four b's remain. The next text would be three
  // c's and the emoji, exactly 5 units, and is kept in full.
  const std::string across = std::string(kPageTitleLength - 1, 'b') + emoji + "b";
  // Ends at the bound with the whole character.
  const std::string upTo = std::string(kPageTitleLength - 2, 'c') + emoji;
  WebViewHistoryState coder;
  // Some of these c_str() pointers lead into temporaries, which live until the end of this full
  // expression and so cover both calls. Putting the entries in a named vector first would leave
  // those pointers dangling.
  coder.encodeObject(List({{"http://a.test/1", whole.c_str()},
                           {"http://a.test/2", (whole + std::string(1 << 20, 'a')).c_str()},
                           {"http://a.test/3", across.c_str()},
                           {"http://a.test/4", (upTo + "c").c_str()}},
                          3),
                     sdk::kBackForwardDictionaryKey);
  ASSERT_TRUE(coder.history());
  const History::Points& points = coder.history()->timeline();
  // Stops the test here if the count is wrong, since the lines below index the points directly.
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0]->ptitle(), whole);
  EXPECT_EQ(points[1]->ptitle(), whole);
  EXPECT_EQ(points[2]->ptitle(), std::string(kPageTitleLength - 1, 'b'));
  EXPECT_EQ(points[3]->ptitle(), upTo);
}

TEST(WebViewHistoryStateTest, AListThatIsNotWellFormedChangesNothing) {
  // Replaces just the entries of a list whose current index and capacity are valid, so that a
  // rejection can come only from the entries.
  auto withEntries = [](sdk::Value entries) {
    sdk::Value list = List({}, 0);
    list.set("entries", std::move(entries));
    return list;
  };
  sdk::Value notADictionary = sdk::Value::emptyArray();
  notADictionary.append(sdk::Value("http://b.test/"));
  // Text that looks like a number is still refused: encodeObject accepts the integer and real
  // types and does not convert.
  sdk::Value textCurrent = List({{"http://b.test/", "B"}}, 0);
  textCurrent.set("current", sdk::Value("0"));
  sdk::Value noCurrent = List({{"http://b.test/", "B"}}, 0);
  noCurrent.remove("current");
  sdk::Value noEntries = List({}, 0);
  noEntries.remove("entries");
  const std::pair<const char*, sdk::Value> cases[] = {
      {"no entries array", noEntries},
      {"entries not an array", withEntries(sdk::Value("http://b.test/"))},
      {"an entry that is no dictionary", notADictionary},
      {"a current index that is text", textCurrent},
      {"no current index", noCurrent},
  };
  for (const auto& [name, list] : cases) {
    SCOPED_TRACE(name);
    WebViewHistoryState coder;
    // Position 1 and capacity 30 differ from the 0 and 7 used for the bad lists, so a partly
    // applied list would show in the checks below.
    coder.encodeObject(List({{"http://a.test/1", "One"}, {"http://a.test/2", "Two"}}, 1, 30),
                       sdk::kBackForwardDictionaryKey);
    std::shared_ptr<History> before = coder.history();
    sdk::Value changed = list;
    // Catches a reader that takes the capacity before it has finished validating.
    changed.set("capacity", sdk::Value(int64_t(7)));
    coder.encodeObject(changed, sdk::kBackForwardDictionaryKey);
    EXPECT_EQ(coder.history(), before);
    EXPECT_EQ(coder.pos(), 1);
    EXPECT_EQ(coder.historyCapacity(), 30u);
  }
  // An empty list is well formed but leaves the points as they were.
  WebViewHistoryState coder;
  coder.encodeObject(List({{"http://a.test/1", "One"}}, 0), sdk::kBackForwardDictionaryKey);
  std::shared_ptr<History> before = coder.history();
  // The capacity is applied before encodeObject returns for want of entries, hence 20 with the
  // same History.
  coder.encodeObject(List({}, 0, 20), sdk::kBackForwardDictionaryKey);
  EXPECT_EQ(coder.history(), before);
  EXPECT_EQ(coder.historyCapacity(), 20u);
}

TEST(WebViewHistoryStateTest, WritingAListForTheWebView) {
  WebViewHistoryState coder;
  EXPECT_TRUE(coder.decodeObjectForKey("otherKey").isNull());
  // Nothing read yet: an empty list.
  sdk::Value empty = coder.decodeObjectForKey(sdk::kBackForwardDictionaryKey);
  EXPECT_EQ(empty["entries"].size(), 0u);
  EXPECT_EQ(empty["current"].integerValue(), 0);
  EXPECT_EQ(empty["capacity"].integerValue(), 100);

  auto history = std::make_shared<History>();
  // A web point among plain ones: the writer uses what the base class offers, so the kind of point
  // must make no difference to the list.
  auto titled = std::make_shared<WebViewHistoryPoint>();
  titled->initWithTitle("One", U("http://a.test/1"));
  // Left without any init call, so its URL is null and has to be written as an empty text, not
  // skipped; skipping it would shift the places of the points after it.
  auto noURL = std::make_shared<HistoryPoint>();
  auto untitled = std::make_shared<HistoryPoint>();
  untitled->initWithURL(U("http://a.test/3"));
  history->add(titled);
  history->add(noURL);
  history->add(untitled);
  // The second point added, so the list must name 1 as its current index.
  history->setPresent(noURL);
  coder.setHistory(history);
  coder.setHistoryCapacity(40);
  sdk::Value list = coder.decodeObjectForKey(sdk::kBackForwardDictionaryKey);
  // Compares the whole dictionary, so an extra key in the list or in an entry would fail as well
  // as a wrong value.
  EXPECT_EQ(list, List({{"http://a.test/1", "One"}, {"", ""}, {"http://a.test/3", ""}}, 1, 40));

  // Read back, it is the same list.
  WebViewHistoryState reader;
  reader.encodeObject(list, sdk::kBackForwardDictionaryKey);
  // The indexes 0, 1 and 2 come from the places in the list; none was set on the points written.
  // "[@:1]" is the present point with neither title nor URL.
  EXPECT_EQ(Dump(reader.history()), "One@http://a.test/1:0 [@:1] @http://a.test/3:2");
}

// The values 6 and -1 lie just outside the named range of 0 to 5 and must give the fallback text,
// not read past the names.
TEST(WebBrowserLoadReasonNameTest, NamesTheSixReasonsAndNothingElse) {
  const std::pair<WebBrowserLoadReason, const char*> cases[] = {
      {0, "WebBrowserLoadReasonUnkown"},
      {1, "WebBrowserLoadReasonLoadRequest"},
      {2, "WebBrowserLoadReasonReload"},
      {3, "WebBrowserLoadReasonReplace"},
      {4, "WebBrowserLoadReasonHistoryGo"},
      {5, "WebBrowserLoadReasonPushState"},
      {6, "unknown reason"},
      {-1, "unknown reason"},
  };
  // EXPECT_STREQ compares the characters and not the pointers, so the exact spelling of each name
  // is part of what is checked.
  for (const auto& [reason, name] : cases) EXPECT_STREQ(WebBrowserLoadReasonName(reason), name) << reason;
}

}  // namespace
}  // namespace zarvo
