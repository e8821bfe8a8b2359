/*
 * Drives the favorites collection and its suggestion provider against a fake storage whose state
 * the test holds. A test hands a root folder to the stored load callback, edits the collection,
 * then compares the text log, the order of titles and the results of URL, GUID and title lookups
 * with what it expects. One recorder serves as observer and, through a proxy, as the target of the
 * delegate calls, so both kinds of calls share one log in the order they happen. Adds are refused
 * until a load has succeeded, so most tests start with the fixture's load helper.
 */
#include "stores/favorites/favorite_collection_impl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/favorite_data_format.h"
#include "stores/favorites/favorite_suggestion_provider.h"
#include "stores/favorites/testing/favorite_test_util.h"
#include "stores/store_util/testing/store_test_util.h"
#include "stores/suggestion/testing/suggestion_test_util.h"

namespace {

using base::ASCIIToUTF16;

// A storage the test drives through its state.
typedef FakeFavoriteStorageState FakeStorageState;
typedef FakeFavoriteStorage FakeStorage;

// Writes every call as one line of text, delegate calls included.
class Recorder : public zarvo::FavoriteCollectionObserver, public FavoriteCollectionDelegate {
 public:
  // A null item prints as "-", which is how the top level shows up as a parent in the log. An item
  // without a title prints its GUID, so an untitled reference with GUID "R" appears as "R".
  static std::string Name(const FavoriteItem* item) {
    if (!item) return "-";
    return item->title().empty() ? item->guid() : base::UTF16ToUTF8(item->title());
  }
  void FavoritesLoaded() override { log.push_back("loaded"); }
  void FavoriteAdded(FavoriteItem* item, int index, int source) override {
    log.push_back("added " + Name(item) + " " + std::to_string(index) + " " + std::to_string(source));
  }
  // Reads the title of the removed item and of its old parent, so both must still be alive when
  // observers are told.
  void FavoriteRemoved(FavoriteItem* item, FavoriteFolder* parent, int index, int source) override {
    log.push_back("removed " + Name(item) + " from " + Name(parent) + " " + std::to_string(index) + " " +
                  std::to_string(source));
  }
  // The last argument is dropped here and in the moved and changed lines. Only the added and
  // removed lines let a test check the source number.
  void FavoriteGuidRemoved(const std::string& guid, int) override { log.push_back("guid removed " + guid); }
  void FavoriteMoved(FavoriteItem* item, FavoriteFolder* old_parent, int old_index, FavoriteFolder* new_parent,
                     int new_index, int) override {
    log.push_back("moved " + Name(item) + " " + Name(old_parent) + ":" + std::to_string(old_index) + " -> " +
                  Name(new_parent) + ":" + std::to_string(new_index));
  }
  // Prints the old title and nothing else of the old data, so a change of the URL alone reads
  // "changed Alpha was Alpha".
  void FavoriteChanged(FavoriteItem* item, const FavoriteItemData& old_data, int) override {
    log.push_back("changed " + Name(item) + " was " + base::UTF16ToUTF8(old_data.title));
  }
  void WillPlaceItem(FavoriteItem* item, FavoriteFolder* parent, int) override {
    log.push_back("will place " + Name(item) + " in " + Name(parent));
  }
  void ItemChanged(FavoriteItem* item, const FavoriteItemData&, int) override {
    log.push_back("delegate changed " + Name(item));
  }
  void ItemPlaced(FavoriteItem* item, int) override { log.push_back("placed " + Name(item)); }

  // Leaves the log empty, so each call returns just the lines written since the one before.
  // Reading the log field directly keeps the lines for a later check.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  std::vector<std::string> log;
};

// Forwards to a Recorder that the test keeps, since the collection owns its delegate.
class DelegateProxy : public FavoriteCollectionDelegate {
 public:
  // Holds a plain pointer: the recorder must outlive the collection that owns this proxy.
  explicit DelegateProxy(Recorder* target) : target_(target) {}
  void WillPlaceItem(FavoriteItem* item, FavoriteFolder* parent, int source) override {
    target_->WillPlaceItem(item, parent, source);
  }
  void ItemChanged(FavoriteItem* item, const FavoriteItemData& old_data, int source) override {
    target_->ItemChanged(item, old_data, source);
  }
  void ItemPlaced(FavoriteItem* item, int source) override { target_->ItemPlaced(item, source); }

 private:
  Recorder* target_;
};

// Fixture with an unloaded collection. A test must run the load callback, by the helper or by
// hand, before its edits can take effect.
class FavoriteCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto delegate = std::make_unique<DelegateProxy>(&recorder_);
    // The raw pointer is taken before the move below hands the proxy to the collection.
    delegate_ = delegate.get();
    collection_ = new FavoriteCollectionImpl(loop_.ui(), std::make_unique<FakeStorage>(state_), std::move(delegate));
    collection_->AddObserver(&recorder_);
  }
  void TearDown() override {
    // A test that gives up the collection itself sets the pointer to null and must unregister the
    // recorder first, as the exit-save test does.
    if (collection_) collection_->RemoveObserver(&recorder_);
  }

  // Loads the given root, or an empty one for null, and drops the log so that a test's first lines
  // come from its own edits. It cannot simulate a failed load, because it replaces a null root;
  // such a test runs the callback itself.
  void Load(std::unique_ptr<FavoriteFolder> root = nullptr) {
    if (!root) root = std::make_unique<FavoriteFolder>("ROOT", FavoriteItemData());
    state_->load.Run(std::move(root));
    recorder_.Take();
  }
  FavoriteSite* Site(const std::string& title, FavoriteFolder* parent = nullptr, int index = -1,
                     const std::string& url = "") {
    return collection_->AddSite(GURL(url.empty() ? "http://" + title + ".example/" : url), ASCIIToUTF16(title), parent,
                                index, "", 1);
  }
  // The titles of a container's children, joined.
  std::string Titles(FavoriteFolder* folder = nullptr) {
    // Null stands for the top level. Each name is followed by a space, the last one too, so the
    // expected strings end in a space.
    if (!folder) folder = collection_->Root();
    std::string joined;
    for (int i = 0; i < folder->child_count(); ++i) joined += Recorder::Name(folder->GetChild(i)) + " ";
    return joined;
  }
  // Through the URL, checked against the lookup by its spec.
  std::vector<std::string> Find(const std::string& url) {
    std::vector<FavoriteItem*> found, by_spec;
    collection_->FindByURL(GURL(url), &found);
    collection_->FindBySpec(GURL(url).spec(), &by_spec);
    // Compares pointers in order, so both lookups must agree on the sequence of duplicates and not
    // merely on which items they find.
    EXPECT_EQ(found, by_spec) << url;
    std::vector<std::string> names;
    for (FavoriteItem* item : found) names.push_back(Recorder::Name(item));
    return names;
  }
  std::vector<std::string> Match(const std::string& query) {
    std::vector<FavoriteTitleMatch> matches;
    collection_->Match(ASCIIToUTF16(query), 100, &matches);
    std::vector<std::string> names;
    for (const FavoriteTitleMatch& m : matches) names.push_back(Recorder::Name(m.item));
    return names;
  }

  zarvo::StoreTestLoop loop_;
  // Shared with the fake storage, so a test can still read the recorded saves after the collection
  // and its storage are gone.
  std::shared_ptr<FakeStorageState> state_ = std::make_shared<FakeStorageState>();
  Recorder recorder_;
  DelegateProxy* delegate_ = nullptr;
  // Declared last and so destroyed first: the recorder, the state and the loop are still there
  // while the collection goes away and makes its exit save.
  scoped_refptr<FavoriteCollectionImpl> collection_;
};

TEST_F(FavoriteCollectionTest, BeforeTheLoadEverythingAnswersEmpty) {
  EXPECT_FALSE(collection_->IsLoaded());
  EXPECT_EQ(collection_->ChildCount(), 0);
  EXPECT_EQ(collection_->Child(0), nullptr);
  EXPECT_EQ(collection_->Root(), nullptr);
  EXPECT_EQ(collection_->IndexOf(nullptr), -1);
  EXPECT_EQ(Site("a"), nullptr);
  EXPECT_EQ(collection_->AddFolder(u"f", -1, "", 1), nullptr);
  EXPECT_EQ(collection_->AddReference("", "r", 0, nullptr, -1, 1), nullptr);
  EXPECT_TRUE(Find("http://a.example/").empty());
  // Neither an explicit save nor four seconds of waiting may write anything here. A save at this
  // point would put an empty set over the stored favorites.
  collection_->SaveNow();
  loop_.Advance(4);
  EXPECT_TRUE(state_->saves.empty());
  EXPECT_TRUE(recorder_.log.empty());
}

TEST_F(FavoriteCollectionTest, AFailedLoadLeavesTheCollectionUnloadedForGood) {
  // A null root is how a storage reports a failed load. The observers hear nothing, and adds are
  // refused just as before the load.
  state_->load.Run(nullptr);
  EXPECT_FALSE(collection_->IsLoaded());
  EXPECT_EQ(Site("a"), nullptr);
  EXPECT_TRUE(recorder_.log.empty());
}

TEST_F(FavoriteCollectionTest, LoadBuildsTheUrlMapAndTheIndexFromBothLevels) {
  // The root is built and passed by hand because the fixture's helper would discard the "loaded"
  // line checked below.
  auto root = std::make_unique<FavoriteFolder>("ROOT", FavoriteItemData());
  FavoriteItemData data;
  data.title = u"Daily News";
  data.url = GURL("http://news.example/");
  root->InsertChild(new FavoriteSite("S1", data), 0);
  auto* folder = new FavoriteFolder("F", FavoriteItemData());
  data.title = u"Weather";
  data.url = GURL("http://weather.example/");
  folder->InsertChild(new FavoriteSite("S2", data), 0);
  root->InsertChild(folder, 1);
  state_->load.Run(std::move(root));
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"loaded"});
  EXPECT_EQ(Find("http://weather.example/"), std::vector<std::string>{"Weather"});
  // The start of a word is enough for a title match, and case does not count: "dai" finds "Daily
  // News".
  EXPECT_EQ(Match("dai"), std::vector<std::string>{"Daily News"});
  EXPECT_EQ(Match("weather"), std::vector<std::string>{"Weather"});
  EXPECT_EQ(collection_->FindByGUID("S2")->title(), u"Weather");
  // The index is the place within the item's own container. S2 is at 0 inside the folder, although
  // the folder itself is at 1 on the top level.
  EXPECT_EQ(collection_->IndexOf(collection_->FindByGUID("S2")), 0);
}

// An index of -1 appends, 0 up to the current count inserts at that place, and anything else is
// refused with a null result.
TEST_F(FavoriteCollectionTest, AddIndexAndGuidRules) {
  Load();
  Site("a");
  Site("b");
  EXPECT_EQ(Recorder::Name(Site("c", nullptr, -1)), "c");
  EXPECT_EQ(Recorder::Name(Site("d", nullptr, 3)), "d");  // the count: appends
  // Four sites are present now, so 4 would be the last valid index and 5 lies past the end.
  EXPECT_EQ(Site("x", nullptr, 5), nullptr);
  EXPECT_EQ(Site("x", nullptr, -2), nullptr);
  EXPECT_EQ(Recorder::Name(Site("e", nullptr, 0)), "e");
  EXPECT_EQ(Titles(), "e a b c d ");

  FavoriteSite* named = collection_->AddSite(GURL("http://g.example/"), u"g", nullptr, -1, "GUID-1", 1);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->guid(), "GUID-1");
  // A GUID given by the caller must be new in the whole collection: the second add fails on the
  // top level, and the one below fails inside a folder too.
  EXPECT_EQ(collection_->AddSite(GURL("http://h.example/"), u"h", nullptr, -1, "GUID-1", 1), nullptr);
  FavoriteFolder* folder = collection_->AddFolder(u"f", -1, "", 1);
  EXPECT_EQ(collection_->AddSite(GURL("http://h.example/"), u"h", folder, -1, "GUID-1", 1), nullptr);
  // References may repeat a GUID.
  FavoriteReference* ref = collection_->AddReference("GUID-1", "r", 0, nullptr, -1, 1);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->guid(), "GUID-1");

  // The first child is "e", added without a GUID. The generated one has the usual text length of
  // 36: 32 hex digits and 4 hyphens.
  const std::string guid = collection_->Child(0)->guid();
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_NE(guid, collection_->Child(1)->guid());
}

TEST_F(FavoriteCollectionTest, AddsTellTheDelegateAndTheObserversInOrder) {
  Load();
  // Source 7 differs from the 1 used elsewhere, so the log shows that the caller's number is
  // passed on.
  FavoriteFolder* folder = collection_->AddFolder(u"folder", -1, "", 7);
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"added folder 0 7", "placed folder"}));
  FavoriteSite* site = Site("site", folder);
  // The delegate hears of the target folder before the observers hear of the add, and gets the
  // placed call after them.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"will place site in folder", "added site 0 1", "placed site"}));
  EXPECT_EQ(site->parent(), folder);
  // Items on the top level report a null parent, not the root folder.
  EXPECT_EQ(collection_->Child(0)->parent(), nullptr);
  FavoriteFolder* system = collection_->AddSystemFolder(u"sys", 0, "", 3);
  EXPECT_TRUE(system->data().system_flag);
  FavoriteFolder* pushed = collection_->AddPushedFolder(u"p", 42, -1, "", 1);
  EXPECT_EQ(pushed->data().folder_push_id, 42);
  FavoriteSite* keyword = collection_->AddKeywordSite(GURL("http://k.example/"), u"Weather", nullptr, "", "aux", true,
                                                      {u"forecast"}, -1, 1);
  EXPECT_EQ(keyword->data().aux_text, "aux");
  EXPECT_TRUE(keyword->data().aux_flag);
  // The four numbers after the GUID are all different, so two swapped arguments would fail the
  // checks below. The 0 after them is the index, which puts "P" ahead of "site".
  FavoriteSite* push_site = collection_->AddPushedSite(GURL("http://p.example/"), u"P", folder, "", 5, 6, 7, 8, 0, 1);
  EXPECT_EQ(push_site->data().activation_count, 5);
  EXPECT_EQ(push_site->data().push_channel, 6);
  EXPECT_EQ(push_site->data().push_id, 7);
  EXPECT_EQ(push_site->data().push_checksum, 8);
  EXPECT_EQ(Titles(folder), "P site ");
  // Keywords find candidates, but the title decides.
  EXPECT_TRUE(Match("forecast").empty());
  EXPECT_EQ(Match("weather"), std::vector<std::string>{"Weather"});
}

TEST_F(FavoriteCollectionTest, FindByUrlKeepsDuplicatesInInsertionOrder) {
  Load();
  FavoriteFolder* folder = collection_->AddFolder(u"f", -1, "", 1);
  FavoriteSite* first = Site("first", folder, -1, "http://same.example/");
  // Goes in at the very top, ahead of the folder that holds "first", yet the lookup lists it
  // second: the order of adding counts, not the position.
  Site("second", nullptr, 0, "http://same.example/");
  Site("third", nullptr, -1, "http://same.example/");
  Site("other", nullptr, -1, "http://other.example/");
  collection_->AddSite(GURL(), u"no url", nullptr, -1, "", 1);
  EXPECT_EQ(Find("http://same.example/"), (std::vector<std::string>{"first", "second", "third"}));
  collection_->Remove(first, 1);
  // Removing one of several sites with the same URL drops that one entry and leaves the others in
  // their order.
  EXPECT_EQ(Find("http://same.example/"), (std::vector<std::string>{"second", "third"}));
  EXPECT_TRUE(Find("").empty());  // sites without a URL are not mapped
  // The site titled "no url" is not found by a word of its title either.
  EXPECT_TRUE(Match("url").empty());
}

TEST_F(FavoriteCollectionTest, RemovingAFolderRemovesItsChildrenFirst) {
  Load();
  FavoriteFolder* folder = collection_->AddFolder(u"folder", -1, "F", 1);
  collection_->AddSite(GURL("http://a.example/"), u"alpha", folder, -1, "A", 1);
  collection_->AddSite(GURL("http://b.example/"), u"beta", folder, -1, "B", 1);
  collection_->AddSite(GURL("http://c.example/"), u"gamma", folder, -1, "C", 1);
  recorder_.Take();
  collection_->Remove(folder, 4);
  // Each child reports index 0, because the next one moves up once its predecessor is gone: alpha,
  // beta and gamma are at 0 in turn. The source 4 given for the folder is passed on to its
  // children, and each removed line is followed directly by its GUID line.
  EXPECT_EQ(recorder_.Take(),
            (std::vector<std::string>{"removed alpha from folder 0 4", "guid removed A", "removed beta from folder 0 4",
                                      "guid removed B", "removed gamma from folder 0 4", "guid removed C",
                                      "removed folder from - 0 4", "guid removed F"}));
  EXPECT_EQ(collection_->ChildCount(), 0);
  // The children must also vanish from the URL, title and GUID lookups; an entry left behind would
  // point to a deleted item.
  EXPECT_TRUE(Find("http://a.example/").empty());
  EXPECT_TRUE(Match("alpha").empty());
  EXPECT_EQ(collection_->FindByGUID("B"), nullptr);
}

TEST_F(FavoriteCollectionTest, MovesWithinAndBetweenContainers) {
  Load();
  FavoriteSite* a = Site("A");
  Site("B");
  Site("C");
  FavoriteFolder* folder = collection_->AddFolder(u"F", -1, "", 1);
  Site("x", folder);
  Site("y", folder);
  Site("z", folder);
  recorder_.Take();

  // The target index counts with the item already taken out. A B C F without A is B C F, and place
  // 2 in that gives B C A F.
  EXPECT_TRUE(collection_->Move(a, nullptr, 2, 1));
  EXPECT_EQ(Titles(), "B C A F ");
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"will place A in -", "moved A -:0 -> -:2", "placed A"}));
  // Its own place, the count of its own container, negative: refused, nothing told.
  EXPECT_FALSE(collection_->Move(a, nullptr, 2, 1));
  // The top level has four items, so once A is taken out the highest place is 3. The count 4 is
  // therefore refused here, while for another container the count means append.
  EXPECT_FALSE(collection_->Move(a, collection_->Root(), 4, 1));
  EXPECT_FALSE(collection_->Move(a, nullptr, -1, 1));
  EXPECT_FALSE(collection_->Move(a, nullptr, -2, 1));
  // The folder holds three items, so 3 would append and 4 lies past its end.
  EXPECT_FALSE(collection_->Move(a, folder, 4, 1));
  EXPECT_TRUE(recorder_.log.empty());

  EXPECT_TRUE(collection_->Move(a, folder, 3, 1));  // the other container's count: appends
  EXPECT_EQ(Titles(folder), "x y z A ");
  EXPECT_EQ(a->parent(), folder);
  // Entry 1 is the moved line, between the "will place" and "placed" calls of the delegate.
  EXPECT_EQ(recorder_.Take()[1], "moved A -:2 -> F:3");
  // Passing the root folder means the same as passing null, and the item's parent becomes null
  // again.
  EXPECT_TRUE(collection_->Move(a, collection_->Root(), 0, 1));
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(Titles(), "A B C F ");
  // A folder never goes into itself.
  EXPECT_FALSE(collection_->Move(folder, folder, 0, 1));
  EXPECT_FALSE(collection_->MoveBeside(folder, folder, "", 1));
}

TEST_F(FavoriteCollectionTest, MoveBesidePlacesAfterTheAnchorOrFirst) {
  Load();
  FavoriteSite* a = collection_->AddSite(GURL("http://a.example/"), u"A", nullptr, -1, "A", 1);
  collection_->AddSite(GURL("http://b.example/"), u"B", nullptr, -1, "B", 1);
  FavoriteSite* c = collection_->AddSite(GURL("http://c.example/"), u"C", nullptr, -1, "C", 1);
  // An empty anchor GUID asks for the first place in the container.
  EXPECT_TRUE(collection_->MoveBeside(c, nullptr, "", 1));
  EXPECT_EQ(Titles(), "C A B ");
  // From C A B, taking C out leaves B at 1, so "after B" is place 2 and gives A B C. An index
  // computed before the removal would be one too high.
  EXPECT_TRUE(collection_->MoveBeside(c, nullptr, "B", 1));
  EXPECT_EQ(Titles(), "A B C ");
  EXPECT_TRUE(collection_->MoveBeside(c, nullptr, "A", 1));
  EXPECT_EQ(Titles(), "A C B ");
  recorder_.Take();
  // An item cannot be its own anchor, and an anchor GUID not found in the container is refused as
  // well. Neither attempt reaches the delegate or the observers.
  EXPECT_FALSE(collection_->MoveBeside(a, nullptr, "A", 1));
  EXPECT_FALSE(collection_->MoveBeside(a, nullptr, "nobody", 1));
  EXPECT_TRUE(recorder_.log.empty());
  FavoriteFolder* folder = collection_->AddFolder(u"F", -1, "", 1);
  // The empty anchor also works for an empty folder, where no item could serve as anchor.
  EXPECT_TRUE(collection_->MoveBeside(a, folder, "", 1));
  EXPECT_EQ(a->parent(), folder);
  EXPECT_EQ(Titles(), "C B F ");
}

TEST_F(FavoriteCollectionTest, ChangeFollowsTheUrlAndTheTitle) {
  Load();
  FavoriteSite* site = Site("Alpha", nullptr, -1, "http://old.example/");
  Site("Twin", nullptr, -1, "http://new.example/");
  recorder_.Take();
  // Change takes the full set of properties, so the edit starts from a copy of the current ones; a
  // fresh struct would wipe the title.
  FavoriteItemData data = site->data();
  data.url = GURL("http://new.example/");
  collection_->Change(site, data, 1);
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"delegate changed Alpha", "changed Alpha was Alpha"}));
  EXPECT_TRUE(Find("http://old.example/").empty());
  // A site whose URL changes is entered anew under the new one, so Alpha comes after Twin although
  // it was added earlier.
  EXPECT_EQ(Find("http://new.example/"), (std::vector<std::string>{"Twin", "Alpha"}));

  data.title = u"Beta";
  collection_->Change(site, data, 1);
  // A change of title alone keeps the site's place in the URL list.
  EXPECT_EQ(Find("http://new.example/"), (std::vector<std::string>{"Twin", "Beta"}));  // untouched
  EXPECT_TRUE(Match("alpha").empty());
  EXPECT_EQ(Match("beta"), std::vector<std::string>{"Beta"});
  // With the title cleared, the removal has no words left to look up. The old words must have left
  // the title index by then, or "beta" would still lead to a deleted site.
  data.title.clear();
  collection_->Change(site, data, 1);
  collection_->Remove(site, 1);
  EXPECT_TRUE(Match("beta").empty());
  EXPECT_TRUE(Match("alpha").empty());
}

TEST_F(FavoriteCollectionTest, RemoveAllExceptKeepsWhatIsKeptAndEmptiesTheRest) {
  Load();
  collection_->AddSite(GURL("http://a.example/"), u"a", nullptr, -1, "A", 1);
  collection_->AddSite(GURL("http://k.example/"), u"k", nullptr, -1, "K", 1);
  // Listed among the GUIDs to keep and flagged as a system folder, but empty, so it is removed all
  // the same.
  FavoriteFolder* empty_system = collection_->AddSystemFolder(u"sys", -1, "SYS", 1);
  FavoriteFolder* keeps = collection_->AddFolder(u"keeps", -1, "FK", 1);
  collection_->AddSite(GURL("http://b.example/"), u"b", keeps, -1, "B", 1);
  collection_->AddSite(GURL("http://k2.example/"), u"k2", keeps, -1, "K2", 1);
  // Also listed, but its child C is not. The folder loses C, is then empty and goes too.
  FavoriteFolder* goes = collection_->AddFolder(u"goes", -1, "FG", 1);
  collection_->AddSite(GURL("http://c.example/"), u"c", goes, -1, "C", 1);
  // Stays although neither it nor its child is listed: references are not removed, so the folder
  // is not empty.
  FavoriteFolder* with_ref = collection_->AddFolder(u"withref", -1, "FR", 1);
  collection_->AddReference("R", "ref", 0, with_ref, -1, 1);
  FavoriteSite* flagged = collection_->AddSite(GURL("http://s.example/"), u"s", nullptr, -1, "S", 1);
  FavoriteItemData data = flagged->data();
  // The system flag saves a site whose GUID is not listed.
  data.system_flag = true;
  collection_->Change(flagged, data, 1);
  (void)empty_system;
  recorder_.Take();

  collection_->RemoveAllExcept({"K", "K2", "SYS", "FG"});
  EXPECT_EQ(Titles(), "k keeps withref s ");
  // The folder "keeps" is not listed itself. It loses "b" and stays because "k2" is still in it.
  EXPECT_EQ(Titles(keeps), "k2 ");
  EXPECT_EQ(Titles(with_ref), "R ");
  const std::vector<std::string> log = recorder_.Take();
  ASSERT_FALSE(log.empty());
  // These removals carry source 3, though the caller gave none.
  EXPECT_EQ(log.front(), "removed a from - 0 3");
}

TEST_F(FavoriteCollectionTest, TheExitSaveCoversASaveInFlightAndNothingElse) {
  Load();
  Site("a");
  // Long enough for the delayed save to start after the add. The test does not answer it, so it
  // still counts as in flight when the collection goes away.
  loop_.Advance(3.1);
  ASSERT_EQ(state_->saves.size(), 1u);
  // A second reference shows that dropping one is not enough. The exit save comes with the last
  // one, when the collection is destroyed.
  scoped_refptr<FavoriteCollectionImpl> second = collection_;
  collection_->RemoveObserver(&recorder_);
  collection_ = nullptr;
  EXPECT_TRUE(state_->exit_saves.empty());  // not the last reference yet
  second = nullptr;
  EXPECT_EQ(state_->exit_saves.size(), 1u);
}

TEST_F(FavoriteCollectionTest, TheSnapshotSkipsTransientReferencesButCountsTheirPlaces) {
  Load();
  FavoriteSite* a = collection_->AddSite(GURL("http://a.example/"), u"007", nullptr, -1, "A", 1);
  // No row is written for R1, but it still takes place 1, so R3 is saved with index 2 and F with
  // 3.
  collection_->AddReference("R1", "r", 1, nullptr, -1, 1);  // transient: state 1
  collection_->AddReference("R3", "r", 3, nullptr, -1, 1);
  FavoriteFolder* folder = collection_->AddFolder(u"F", -1, "F", 1);
  // State 2 is transient as well. Inside F this reference takes place 0 without a row, so "S" is
  // saved with index 1.
  collection_->AddReference("R2", "r", 2, folder, -1, 1);
  collection_->AddSite(GURL(), u"no url", folder, -1, "S", 1);
  FavoriteItemData data = a->data();
  data.keywords = {u"kw"};
  collection_->Change(a, data, 1);
  collection_->SaveNow();
  ASSERT_EQ(state_->saves.size(), 1u);
  std::string rows;
  for (const FavoriteData& row : state_->saves[0]->rows) {
    rows += row.guid + ":" + std::to_string(row.idx) + ":" + std::to_string(row.type) + ":" +
            base::UTF16ToUTF8(row.name) + ":" + row.url + ":" + row.parent_guid + " ";
  }
  // Each entry reads guid:index:type:name:url:parent. Types are 0 for a site, 1 for a folder and 2
  // for a reference, and the parent is empty on the top level.
  EXPECT_EQ(rows, "A:0:0:007:http://a.example/: R3:2:2::: F:3:1:F:: S:1:0:no url::F ");
  FavoriteItemData read;
  EXPECT_TRUE(DeserializeFavoriteData(&read, state_->saves[0]->rows[0].serialized_data));
  // Keywords have no column of their own, so they can be checked only by reading the serialized
  // data back.
  EXPECT_EQ(read.keywords, std::vector<base::string16>{u"kw"});
}

class FavoriteSuggestionProviderTest : public FavoriteCollectionTest {
 protected:
  // Builds a new provider for each query. The text is UTF-8, and the extra string is expected back
  // unchanged on each item.
  std::vector<zarvo::SuggestionItem> Query(const std::string& text, const std::string& extra = "") {
    FavoriteSuggestionProvider provider(collection_.get());
    return zarvo::QueryNow(&provider, text, extra);
  }
};

TEST_F(FavoriteSuggestionProviderTest, ScoresTitleMatches) {
  Load();
  collection_->AddSite(GURL("http://news.example/"), u"Daily News", nullptr, -1, "", 1);
  collection_->AddSite(GURL("http://i.example/"), u"\u0130stanbul", nullptr, -1, "", 1);
  const struct {
    const char* query;
    // These pin exact scores. The full title ranks highest at 1097, with case and outer spaces
    // ignored; the start of the title, "dai", gets 989 and the later word "news" 947. The bytes
    // \xC4\xB0 are U+0130 in UTF-8.
    int relevance;
  } cases[] = {{"news", 947}, {"  daily news ", 1097}, {"dai", 989}, {"\xC4\xB0stanbul", 900}};
  for (const auto& c : cases) {
    std::vector<zarvo::SuggestionItem> items = Query(c.query, "x");
    // Asserted, not merely expected, because the lines below read the first item.
    ASSERT_EQ(items.size(), 1u) << c.query;
    EXPECT_EQ(items[0].relevance, c.relevance) << c.query;
    EXPECT_EQ(items[0].extra, "x");
  }
  std::vector<zarvo::SuggestionItem> items = Query("news");
  EXPECT_EQ(items[0].title, "Daily News");
  EXPECT_EQ(items[0].url, "http://news.example/");
  EXPECT_TRUE(Query("").empty());
  EXPECT_TRUE(Query("sports").empty());
}

TEST_F(FavoriteSuggestionProviderTest, AtMostOneSuggestionPerTopLevelItem) {
  Load();
  FavoriteFolder* folder = collection_->AddFolder(u"folder", -1, "", 1);
  for (int i = 0; i < 5; ++i) Site("match" + std::to_string(i), folder);
  EXPECT_EQ(Query("match0").size(), 1u);
  // Five sites match, but they share one top-level folder and so yield one suggestion. The site
  // added next stands on the top level itself and brings the second.
  EXPECT_EQ(Query("match").size(), 1u);
  Site("match5");
  EXPECT_EQ(Query("match").size(), 2u);
}

TEST_F(FavoriteSuggestionProviderTest, StopChangesNothing) {
  Load();
  Site("Weather");
  FavoriteSuggestionProvider provider(collection_.get());
  // Stopping before the first query or between two queries must not keep the same provider from
  // answering the next one.
  provider.Stop();
  EXPECT_EQ(zarvo::QueryNow(&provider, "weather").size(), 1u);
  provider.Stop();
  EXPECT_EQ(zarvo::QueryNow(&provider, "weather").size(), 1u);
}

// No load runs here, so the provider meets a collection without a root and must answer with an
// empty list.
TEST_F(FavoriteSuggestionProviderTest, AnUnloadedCollectionAnswersNothing) { EXPECT_TRUE(Query("news").empty()); }

}  // namespace
