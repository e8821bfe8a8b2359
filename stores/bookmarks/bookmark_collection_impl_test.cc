/*
 * Checks the bookmark collection, and the suggestion provider that reads it, against a fake
 * storage whose load and save replies the test triggers by hand. The fixture builds an unloaded
 * collection; a test runs the load, edits, and then compares text: joined titles, names found by
 * the lookups, and a log of observer calls. Debounced saves are reached by advancing the test
 * loop. Snapshots land in a state shared with the fake, which outlives the collection, so an exit
 * save can be read after the release.
 */
#include "stores/bookmarks/bookmark_collection_impl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_suggestion_provider.h"
#include "stores/bookmarks/testing/bookmark_test_util.h"
#include "stores/store_util/testing/store_test_util.h"
#include "stores/suggestion/testing/suggestion_test_util.h"

namespace {

using zarvo::Bookmark;
using zarvo::BookmarkFolder;

// A storage the test drives through its state.
typedef FakeBookmarkStorageState FakeStorageState;
typedef FakeBookmarkStorage FakeStorage;

// Null prints as "-", which is how the root appears in the log, since top-level items report a
// null parent.
std::string Name(const Bookmark* item) { return item ? base::UTF16ToUTF8(item->title()) : "-"; }

// Turns observer calls into lines of text, so one comparison checks their order, their arguments
// and that nothing else was sent.
class Recorder : public zarvo::BookmarkCollectionObserver {
 public:
  void BookmarksLoaded() override { log.push_back("loaded"); }
  void BookmarkCollectionDeleting() override { log.push_back("deleting"); }
  // The last number is the source, which the other handlers leave out.
  void BookmarkAdded(Bookmark* item, int index, int source) override {
    log.push_back("added " + Name(item) + " " + std::to_string(index) + " " + std::to_string(source));
  }
  // Reads the item's title, so the item must still be alive when the call comes.
  void BookmarkRemoved(Bookmark* item, BookmarkFolder* parent, int index, int) override {
    log.push_back("removed " + Name(item) + " from " + Name(parent) + " " + std::to_string(index));
  }
  void BookmarkMoved(Bookmark* item, BookmarkFolder* old_parent, int old_index, BookmarkFolder* new_parent,
                     int new_index, int) override {
    log.push_back("moved " + Name(item) + " " + Name(old_parent) + ":" + std::to_string(old_index) + " -> " +
                  Name(new_parent) + ":" + std::to_string(new_index));
  }
  void BookmarkChanged(Bookmark* item, int) override { log.push_back("changed " + Name(item)); }

  // Empties the log as it answers, so the next comparison sees just the calls made since.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  std::vector<std::string> log;
};

class BookmarkCollectionTest : public ::testing::Test {
 protected:
  // The constructor starts the load, but the fake keeps the callback in state_->load, so the
  // collection stays unloaded until a test runs it.
  void SetUp() override {
    collection_ = new BookmarkCollectionImpl(std::make_unique<FakeStorage>(state_), loop_.ui());
    collection_->AddObserver(&recorder_);
  }
  // Release has already detached the recorder and left collection_ null, hence the check.
  void TearDown() override {
    if (collection_) collection_->RemoveObserver(&recorder_);
  }
  // Loads an empty tree and drops the "loaded" line, so the log starts with the test's own edits.
  void Load() {
    state_->load.Run(std::make_unique<zarvo::RootBookmarkFolder>());
    recorder_.Take();
  }
  zarvo::UrlBookmark* Add(const std::string& title, BookmarkFolder* parent = nullptr, int index = -1,
                          const std::string& url = "") {
    return collection_->AddBookmark(url.empty() ? "http://" + title + "/" : url, base::UTF8ToUTF16(title), parent,
                                    index, "", 1);
  }
  BookmarkFolder* Folder(const std::string& title, BookmarkFolder* parent = nullptr) {
    return collection_->AddFolder(base::UTF8ToUTF16(title), parent, -1, "", 1);
  }
  // Null lists the root. A space follows each title, the last one too, so the expected strings end
  // in one.
  std::string Titles(BookmarkFolder* folder = nullptr) {
    if (!folder) folder = collection_->Root();
    std::string joined;
    for (int i = 0; i < folder->GetChildCount(); ++i) joined += Name(folder->GetChild(i)) + " ";
    return joined;
  }
  std::vector<std::string> Find(const std::string& url) {
    std::vector<Bookmark*> found;
    collection_->FindByURL(url, &found);
    std::vector<std::string> names;
    for (Bookmark* item : found) names.push_back(Name(item));
    return names;
  }
  std::vector<std::string> Match(const std::string& query, int max_count = 100) {
    std::vector<BookmarkTitleMatch> matches;
    collection_->Match(base::UTF8ToUTF16(query), max_count, &matches);
    std::vector<std::string> names;
    for (const BookmarkTitleMatch& m : matches) names.push_back(Name(m.node));
    return names;
  }
  // The assertion returns from this helper only; a calling test goes on after it fails.
  void CompleteSave(bool ok) {
    ASSERT_FALSE(state_->pending_replies.empty());
    state_->CompleteSave(ok);
  }
  // Dropping the fixture's reference destroys the collection, which runs its exit save. The
  // observer goes first, while the pointer is still set.
  void Release() {
    collection_->RemoveObserver(&recorder_);
    collection_ = nullptr;
  }

  // These three are declared before collection_ and so destroyed after it: its destructor may
  // still save through the loop and the state.
  zarvo::StoreTestLoop loop_;
  std::shared_ptr<FakeStorageState> state_ = std::make_shared<FakeStorageState>();
  Recorder recorder_;
  scoped_refptr<BookmarkCollectionImpl> collection_;
};

TEST_F(BookmarkCollectionTest, BeforeTheLoadEverythingAnswersEmpty) {
  EXPECT_FALSE(collection_->IsLoaded());
  EXPECT_EQ(collection_->ChildCount(), 0);
  EXPECT_EQ(collection_->Child(0), nullptr);
  EXPECT_EQ(collection_->Root(), nullptr);
  EXPECT_EQ(collection_->IndexOf(nullptr), -1);
  EXPECT_EQ(Add("a"), nullptr);
  EXPECT_EQ(Folder("f"), nullptr);
  EXPECT_TRUE(Match("a").empty());
  EXPECT_TRUE(Find("http://a/").empty());
  state_->load.Run(nullptr);  // a failed load
  EXPECT_FALSE(collection_->IsLoaded());
  EXPECT_EQ(Add("a"), nullptr);
  // Neither the refused adds nor the failed load reached the observer.
  EXPECT_TRUE(recorder_.log.empty());
}

// The bookmark sits two folders down and is placed before the collection sees the tree, so the
// walk in OnLoaded alone can have mapped and indexed it.
TEST_F(BookmarkCollectionTest, LoadBuildsTheLookupsFromEveryLevel) {
  auto root = std::make_unique<zarvo::RootBookmarkFolder>();
  auto* a = new BookmarkFolder(u"a", "");
  auto* b = new BookmarkFolder(u"b", "");
  root->InsertChild(a, 0);
  a->InsertChild(b, 0);
  b->InsertChild(new zarvo::UrlBookmark(u"Deep Sea", "http://deep/", "D"), 0);
  state_->load.Run(std::move(root));
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"loaded"});
  EXPECT_EQ(Find("http://deep/"), std::vector<std::string>{"Deep Sea"});
  EXPECT_EQ(Match("sea"), std::vector<std::string>{"Deep Sea"});
  EXPECT_EQ(collection_->FindByGUID("D")->title(), u"Deep Sea");
}

TEST_F(BookmarkCollectionTest, AddsPlaceItemsAndGuidsAreUniqueAtAnyDepth) {
  Load();
  Add("a");
  Add("b", nullptr, 2);  // the count: appends
  Add("c", collection_->Root(), -1);
  Add("d", nullptr, 0);
  EXPECT_EQ(Titles(), "d a b c ");
  // d was added with a null parent and c with the root itself; both must show null.
  EXPECT_EQ(collection_->Child(0)->parent(), nullptr);  // null parent and the root alike
  EXPECT_EQ(collection_->Child(3)->parent(), nullptr);
  // b was requested at index 2 with one item present; the observer hears 1, the place it got.
  EXPECT_EQ(recorder_.Take()[1], "added b 1 1");
  Add("e", nullptr, 42);  // outside the range: the end
  EXPECT_EQ(Titles(), "d a b c e ");

  BookmarkFolder* folder = Folder("f");
  BookmarkFolder* inner = Folder("g", folder);
  // The GUID is now taken two folders down, so the two refusals below show that the search covers
  // the whole tree, for bookmarks and folders.
  ASSERT_NE(collection_->AddBookmark("http://x/", u"x", inner, -1, "DEEP", 1), nullptr);
  EXPECT_EQ(collection_->AddBookmark("http://y/", u"y", nullptr, -1, "DEEP", 1), nullptr);
  EXPECT_EQ(collection_->AddFolder(u"z", nullptr, -1, "DEEP", 1), nullptr);
  // Both items were added with an empty GUID and received one of their own.
  EXPECT_EQ(collection_->Child(0)->guid().size(), 36u);
  EXPECT_NE(collection_->Child(0)->guid(), collection_->Child(1)->guid());
  EXPECT_TRUE(folder->url().empty());
  EXPECT_TRUE(Find("").empty());
  EXPECT_TRUE(Match("f").empty());
}

TEST_F(BookmarkCollectionTest, FindByUrlKeepsDuplicatesInOrder) {
  Load();
  BookmarkFolder* folder = Folder("f");
  zarvo::UrlBookmark* first = Add("first", folder, -1, "http://same/");
  Add("second", nullptr, 0, "http://same/");
  Add("other", nullptr, -1, "http://Same/");
  // second stands before the folder in the tree, yet is found after first: the map keeps the order
  // of insertion, not of the tree.
  EXPECT_EQ(Find("http://same/"), (std::vector<std::string>{"first", "second"}));
  collection_->Remove(first, 1);
  EXPECT_EQ(Find("http://same/"), std::vector<std::string>{"second"});
  EXPECT_EQ(Find("http://Same/"), std::vector<std::string>{"other"});  // byte for byte
}

TEST_F(BookmarkCollectionTest, MovesWithinAndBetweenFolders) {
  Load();
  const struct {
    int index;
    const char* order;
  } same_folder[] = {{2, "B C A "}, {-1, "B C A "}};
  // Both indexes must give the same result: with three items in the root, -1 becomes 3 - 1 = 2,
  // because A leaves its own slot.
  for (const auto& c : same_folder) {
    while (collection_->ChildCount()) collection_->Remove(collection_->Child(0), 1);
    zarvo::UrlBookmark* a = Add("A");
    Add("B");
    Add("C");
    recorder_.Take();
    EXPECT_TRUE(collection_->Move(a, nullptr, c.index, 1));
    EXPECT_EQ(Titles(), c.order) << c.index;
    EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"moved A -:0 -> -:2"});
  }
  BookmarkFolder* folder = Folder("F");
  Add("x", folder);
  Add("y", folder);
  Add("z", folder);
  // The last round left B C A, so the first item is B.
  Bookmark* b = collection_->Child(0);
  recorder_.Take();
  // B comes from another folder, so nothing is subtracted: x, y and z make the count 3, and B
  // lands at 3.
  EXPECT_TRUE(collection_->Move(b, folder, -1, 1));
  EXPECT_EQ(Titles(folder), "x y z B ");
  EXPECT_EQ(b->parent(), folder);
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"moved B -:0 -> F:3"});
  // Naming the root itself must clear the parent just as null does.
  EXPECT_TRUE(collection_->Move(b, collection_->Root(), 0, 1));
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(Titles(), "B C A F ");
}

TEST_F(BookmarkCollectionTest, AFolderIsNeverMovedIntoItselfOrBelowItself) {
  Load();
  BookmarkFolder* outer = Folder("outer");
  BookmarkFolder* middle = Folder("middle", outer);
  BookmarkFolder* inner = Folder("inner", middle);
  Add("leaf", inner);
  recorder_.Take();
  EXPECT_FALSE(collection_->Move(outer, outer, 0, 1));
  // Walking up from inner passes middle and reaches outer, the item being moved.
  EXPECT_FALSE(collection_->Move(outer, inner, -1, 1));
  EXPECT_FALSE(collection_->Move(middle, inner, 0, 1));
  EXPECT_TRUE(recorder_.log.empty());
  EXPECT_EQ(Titles(), "outer ");
  EXPECT_TRUE(collection_->Move(inner, nullptr, -1, 1));  // upwards is fine
  EXPECT_EQ(Titles(), "outer inner ");
  // The same call failed above. inner is a top-level item by now, so outer no longer lies on its
  // way up.
  EXPECT_TRUE(collection_->Move(outer, inner, -1, 1));  // into a sibling's subtree too
  EXPECT_EQ(Titles(inner), "leaf outer ");
}

// Weather lies deeper than the folder's own children, so the cleanup has to walk the whole
// subtree; an entry left behind would point to a deleted item.
TEST_F(BookmarkCollectionTest, RemovingAFolderSendsOneRemovalAndCleansTheLookups) {
  Load();
  BookmarkFolder* folder = Folder("folder");
  Add("Daily News", folder, -1, "http://news/");
  BookmarkFolder* inner = Folder("inner", folder);
  Add("Weather", inner, -1, "http://weather/");
  Add("Keep", nullptr, -1, "http://keep/");
  recorder_.Take();
  collection_->Remove(folder, 1);
  // Four items go but one line is logged, so an observer must take a folder's removal to cover
  // what it held.
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"removed folder from - 0"});
  EXPECT_TRUE(Find("http://news/").empty());
  EXPECT_TRUE(Find("http://weather/").empty());
  EXPECT_TRUE(Match("news").empty());
  EXPECT_TRUE(Match("weather").empty());
  EXPECT_EQ(Match("keep"), std::vector<std::string>{"Keep"});
  EXPECT_EQ(Titles(), "Keep ");
}

TEST_F(BookmarkCollectionTest, TitleAndUrlChangesKeepTheLookupsInStep) {
  Load();
  zarvo::UrlBookmark* item = Add("Daily News", nullptr, -1, "http://old/");
  recorder_.Take();
  collection_->SetTitle(item, u"Weather", 1);
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"changed Weather"});
  EXPECT_EQ(Match("weather"), std::vector<std::string>{"Weather"});
  // The index is updated after the title has changed, so this would catch an old word left behind.
  EXPECT_TRUE(Match("daily").empty());
  collection_->SetURL(item, "http://new/", 1);
  EXPECT_TRUE(Find("http://old/").empty());
  EXPECT_EQ(Find("http://new/"), std::vector<std::string>{"Weather"});
  collection_->SetURL(item, "", 1);  // without a URL it is neither mapped nor found
  EXPECT_TRUE(Find("http://new/").empty());
  // Losing the URL takes the item out of title matches too, though its title is the same.
  EXPECT_TRUE(Match("weather").empty());
  collection_->SetURL(item, "http://back/", 1);
  // Indexing an unchanged item again must not enter it twice: the match below still has one name.
  collection_->Changed(item, 2);
  EXPECT_EQ(Match("weather"), std::vector<std::string>{"Weather"});
  collection_->Remove(item, 1);
  EXPECT_TRUE(Match("weather").empty());
  EXPECT_TRUE(Find("http://back/").empty());
}

TEST_F(BookmarkCollectionTest, TheSnapshotWalksTheTreeInPreOrder) {
  Load();
  BookmarkFolder* folder = Folder("F");
  Add("a", folder);
  Folder("G", folder);
  Add("b");
  collection_->SaveNow();
  ASSERT_EQ(state_->saves.size(), 1u);
  std::string rows;
  for (const BookmarkData& row : state_->saves[0]->rows) {
    rows += base::UTF16ToUTF8(row.name) + ":" + std::to_string(row.idx) + ":" + std::to_string(row.type) + ":" +
            row.url + ":" +
            (row.parent_guid.empty()             ? "-"
             : row.parent_guid == folder->guid() ? "F"
                                                 : "?") +
            " ";
  }
  // Rows read name:idx:type:url:parent. F is 0 in the root, its children a and G count from 0
  // again, and b follows as 1 in the root. The dash is an empty parent GUID, the top level.
  EXPECT_EQ(rows, "F:0:1::- a:0:0:http://a/:F G:1:1::F b:1:0:http://b/:- ");
}

TEST_F(BookmarkCollectionTest, ShutdownDropsTheScheduledSaveAndTheExitSaveWritesIt) {
  Load();
  Add("a");
  // Short of the save delay, so the save is scheduled but has not started when Shutdown drops it.
  loop_.Advance(1);
  collection_->Shutdown();
  EXPECT_EQ(recorder_.Take().back(), "deleting");
  EXPECT_TRUE(state_->cancelled);
  Add("b");  // after the shutdown: nothing is scheduled, but nothing is lost either
  loop_.Advance(5);
  EXPECT_TRUE(state_->saves.empty());
  Release();
  ASSERT_EQ(state_->exit_saves.size(), 1u);
  // The snapshot is taken in the destructor, so it holds b, added after the shutdown, as well as
  // a.
  EXPECT_EQ(state_->exit_saves[0]->rows.size(), 2u);
}

TEST_F(BookmarkCollectionTest, ShutdownDuringASaveDropsItsReplyAndMarksTheChanges) {
  Load();
  Add("a");
  // Long enough for the save to start, with its reply still pending.
  loop_.Advance(3.1);
  collection_->Shutdown();
  CompleteSave(true);  // dropped: the weak pointers are gone
  Release();
  // The write succeeded, but the saver never heard of it, so it must still treat the changes as
  // unsaved and write them on exit.
  EXPECT_EQ(state_->exit_saves.size(), 1u);
}

class BookmarkSuggestionProviderTest : public BookmarkCollectionTest {
 protected:
  // Each call makes its own provider, so no provider state carries over between queries.
  std::vector<zarvo::SuggestionItem> Query(const std::string& text, const std::string& extra = "") {
    BookmarkSuggestionProvider provider(collection_.get());
    return zarvo::QueryNow(&provider, text, extra);
  }
};

TEST_F(BookmarkSuggestionProviderTest, IndexRulesAndScores) {
  Load();
  Add("News Weather", nullptr, -1, "http://nw/");
  Add("", nullptr, -1, "http://untitled/");
  Folder("News");
  // The folder named News adds no second result to "news". "NEWS WEA" shows that case is ignored
  // and a word may be cut short, while "ne" gives nothing.
  const struct {
    const char* query;
    int relevance;  // 0: no suggestion
  } cases[] = {{"news", 999}, {"weather", 1001}, {"news weather", 1101}, {"NEWS WEA", 1043}, {"sports", 0}, {"ne", 0},
               {"", 0}};
  for (const auto& c : cases) {
    std::vector<zarvo::SuggestionItem> items = Query(c.query, "extra");
    if (c.relevance == 0) {
      EXPECT_TRUE(items.empty()) << c.query;
      continue;
    }
    // Ends the test unless there is one item, since the lines below read items[0].
    ASSERT_EQ(items.size(), 1u) << c.query;
    EXPECT_EQ(items[0].relevance, c.relevance) << c.query;
    EXPECT_EQ(items[0].title, "News Weather");
    EXPECT_EQ(items[0].url, "http://nw/");
    EXPECT_EQ(items[0].extra, "extra");
  }
}

TEST_F(BookmarkSuggestionProviderTest, WholeTitlesAndTitlesThatChangeLength) {
  Load();
  Add("Weather", nullptr, -1, "http://w/");
  Add("\xC4\xB0stanbul", nullptr, -1, "http://i/");
  // As a whole title the word scores 1199, against 1001 as part of "News Weather" in the test
  // above.
  EXPECT_EQ(Query("weather")[0].relevance, 1199);
  // This query is also the whole title, yet the expected score is 900.
  EXPECT_EQ(Query("\xC4\xB0stanbul")[0].relevance, 900);
}

TEST_F(BookmarkSuggestionProviderTest, BoundedByTheItemsDirectlyInTheRoot) {
  Load();
  EXPECT_TRUE(Query("match").empty());
  BookmarkFolder* folder = Folder("one");
  Folder("two");
  Folder("three");
  for (int i = 0; i < 20; ++i) Add("match " + std::to_string(i), folder);
  // Twenty bookmarks match, but the root directly holds three folders, and that count limits the
  // answer.
  EXPECT_EQ(Query("match").size(), 3u);
  // A prefix of two words of one bookmark gives it once.
  Add("Newsletter News", nullptr, -1, "http://nl/");
  // The root holds four items by now, so the limit is not what keeps this to one.
  EXPECT_EQ(Query("new").size(), 1u);
}

}  // namespace
