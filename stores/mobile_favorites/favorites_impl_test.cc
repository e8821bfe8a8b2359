/*
 * Checks the mobile favorites tree against real favorite and bookmark collections kept in a
 * temporary folder. Opening the fixture builds the collections, attaches a fresh tree to them and
 * waits for the load; a test then changes the tree, or the collection beneath it, and compares the
 * two. Calls going out to observers and to the program are recorded, and many expectations consume
 * the record, so each covers what happened since the one before. Work also runs on a database
 * thread and a file thread, so results on disk may be looked at only after the threads have been
 * flushed. The saved page list tests add page files on disk and a clock moved by hand.
 */
#include "stores/mobile_favorites/favorites_impl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/file_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/mobile_favorites/mobile_favorite_items.h"
#include "stores/mobile_favorites/saved_pages_reader.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

using base::ASCIIToUTF16;
using mobile::Favorite;
using mobile::Folder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Str(int64_t v) { return std::to_string(v); }

// Every observer call as one line.
class RecordingObserver : public mobile::FavoritesObserver {
 public:
  void Ready() override { log.push_back("ready"); }
  void Loaded() override { log.push_back("loaded"); }
  void Added(int64_t id, int64_t parent, int position) override {
    log.push_back("added " + Str(id) + " in " + Str(parent) + ":" + Str(position));
  }
  // The unnamed flag is left out of the log, so expectations on removals say nothing about it.
  void Removed(int64_t id, int64_t parent, int position, bool) override {
    log.push_back("removed " + Str(id) + " from " + Str(parent) + ":" + Str(position));
  }
  void Moved(int64_t id, int64_t old_parent, int old_position, int64_t new_parent, int new_position) override {
    log.push_back("moved " + Str(id) + " " + Str(old_parent) + ":" + Str(old_position) + " -> " + Str(new_parent) +
                  ":" + Str(new_position));
  }
  // The kind of change is logged as its bare number: in these tests a new title gives 3 and a new
  // thumbnail path gives 4.
  void Changed(int64_t id, int64_t, int change) override { log.push_back("changed " + Str(id) + " " + Str(change)); }
  // Empties the log while returning it, so the next expectation sees just the calls made since
  // this one.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  std::vector<std::string> log;
};

// The program's side as the tree calls it.
class RecordingDelegate : public mobile::FavoritesDelegate {
 public:
  struct Request {
    int64_t id;
    std::string url;
    std::string file;
    // Kept so that a test can play the program's part and report the finished thumbnail through
    // it; not owned.
    ThumbnailReceiver* receiver;
  };
  void SetRequestGraphicsSizes(int first, int second) override {
    log.push_back("sizes " + Str(first) + " " + Str(second));
  }
  // Thumbnail requests go to their own list and not to the log, so exact expectations on the log
  // are not disturbed by items that ask for a picture.
  void RequestThumbnail(int64_t id, const std::string& url, const std::string& file, ThumbnailReceiver* r) override {
    requests.push_back({id, url, file, r});
  }
  void CancelThumbnailRequest(int64_t id) override { log.push_back("cancel " + Str(id)); }
  void SetPartnerContentStore(PartnerContentInterface* store) override { log.push_back(store ? "store" : "no store"); }
  void PartnerContentActivated() override { log.push_back("activated"); }
  void PartnerContentRemoved(int push_id) override { log.push_back("partner removed " + Str(push_id)); }
  bool ImportLegacyFavorites(FavoritesImporter*) override {
    log.push_back("import");
    return true;
  }
  // Null, the default, adds nothing to the file names; "@2x" makes them end in "@2x".
  const char* GetImageSuffix() override { return suffix; }

  // Returns the ids in the order they were asked for and forgets the requests, so a second call
  // reports newer ones alone.
  std::vector<int64_t> RequestedIds() {
    std::vector<int64_t> ids;
    for (const Request& r : requests) ids.push_back(r.id);
    requests.clear();
    return ids;
  }

  const char* suffix = nullptr;
  std::vector<std::string> log;
  std::vector<Request> requests;
};

class MobileFavoritesTest : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so dir_ can be used here although it is
  // declared after file_thread_. The thread must be running before Open, which hands its message
  // loop to the tree.
  MobileFavoritesTest() : file_thread_("FavoritesDB::File") {
    file_thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
    thumbnails_ = dir_.Append("thumbs").value();
    base::CreateDirectory(base::FilePath(thumbnails_));
  }

  // Close comes first because it flushes both threads, which must still be running for that.
  // Stopping them earlier would leave the last writes and deletions without a thread to run on.
  ~MobileFavoritesTest() override {
    Close();
    file_thread_.Stop();
    db_.Stop();
  }

  // Opens the collections over the test folder and attaches a new tree to them, loaded.
  void Open(int mode = 1, bool with_delegate = true) {
    collection_ =
        new FavoriteCollectionImpl(loop_.ui(), std::make_unique<FavoriteDBStorage>(dir_.path(), db_.runner()), nullptr);
    bookmarks_ = new BookmarkCollectionImpl(std::make_unique<BookmarkDBStorage>(dir_.path(), db_.runner()), loop_.ui());
    favorites_ = std::make_unique<FavoritesImpl>();
    // Registered before Attach so that the log also holds what is reported during the load: ready,
    // the added items and loaded.
    favorites_->AddObserver(&observer_);
    favorites_->SetThumbnailPath(thumbnails_);
    // Without a delegate the tree has to hold its thumbnail requests until one is set.
    if (with_delegate) favorites_->SetDelegate(&delegate_);
    favorites_->SetBookmarksFolderMode(mode);
    // The tree gets bare pointers to the collections; the fixture's references keep them alive for
    // as long as it is attached.
    favorites_->Attach(collection_.get(), bookmarks_.get(), loop_.ui(), file_thread_.message_loop_proxy());
    Settle();
  }

  // Saves and lets go of everything, so that a later Open reads the files again.
  void Close() {
    // Queued work finishes first. The tree then goes before the collections it was attached to,
    // and the second Settle runs whatever their release has posted.
    Settle();
    favorites_.reset();
    collection_ = nullptr;
    bookmarks_ = nullptr;
    Settle();
  }

  // One pass is not enough, because work hops between threads: a result from the database reaches
  // the UI loop, which may post to the file thread, which reports back to the UI loop. Six rounds
  // bound the length of such a chain; a longer one would be seen half done.
  void Settle() {
    for (int round = 0; round < 6; ++round) {
      db_.Flush();
      zarvo::FlushRunner(file_thread_.message_loop_proxy());
      loop_.RunUntilIdle();
    }
  }

  Folder* Root() { return favorites_->GetRoot(); }
  Favorite* AddSite(Folder* parent, const std::string& title, int position = -1) {
    // A negative position means after the last child, counted at the time of the call.
    if (position < 0) position = parent->GetChildCount();
    return favorites_->CreateFavorite(parent, position, ASCIIToUTF16(title), GURL("http://" + title + ".test/"));
  }
  // The titles of a folder's children, folders with their own children in brackets.
  std::string Tree(Folder* folder) {
    // Recurses into folders, so a folder "news" with two sites followed by a site gives "news[n1
    // n2] top", and an empty folder shows as "name[]".
    std::string out;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
      Favorite* child = folder->GetChild(i);
      out += (i ? " " : "") + base::UTF16ToUTF8(child->GetTitle());
      if (auto* sub = dynamic_cast<Folder*>(child)) out += "[" + Tree(sub) + "]";
    }
    return out;
  }
  // The same of the favorites collection, which the tree must match.
  std::string CollectionTree(FavoriteFolder* folder) {
    std::string out;
    for (int i = 0; i < folder->child_count(); ++i) {
      FavoriteItem* child = folder->GetChild(i);
      out += (i ? " " : "") + base::UTF16ToUTF8(child->title());
      if (auto* sub = dynamic_cast<FavoriteFolder*>(child)) out += "[" + CollectionTree(sub) + "]";
    }
    return out;
  }
  // Matches the tree's own naming as long as the delegate's suffix is null and the GUID has no
  // slashes, which the tree would replace.
  std::string ThumbnailPathOf(const std::string& guid) { return thumbnails_ + "/favorite_" + guid; }

  zarvo::StoreTestLoop loop_;
  zarvo::StoreTestDatabaseThread db_;
  base::Thread file_thread_;
  zarvo::StoreTestDir dir_;
  std::string thumbnails_;
  // The observer and the delegate are declared before favorites_, which was given their addresses,
  // and so are destroyed after it.
  RecordingObserver observer_;
  RecordingDelegate delegate_;
  scoped_refptr<zarvo::FavoriteCollection> collection_;
  scoped_refptr<zarvo::BookmarkCollection> bookmarks_;
  std::unique_ptr<FavoritesImpl> favorites_;
};

TEST_F(MobileFavoritesTest, IdsStartAtZeroWithTheRootAndAreNeverHandedOutTwice) {
  Open(0);
  EXPECT_EQ(Root()->id(), 0);
  // The root names itself as its parent, as both ids are 0; code that walks up by parent id must
  // stop there.
  EXPECT_EQ(Root()->parent_id(), 0);
  EXPECT_EQ(Root()->GetGuid(), "fake:root");
  EXPECT_EQ(base::UTF16ToUTF8(Root()->GetTitle()), "[root]");

  Favorite* a = AddSite(Root(), "a");
  Favorite* b = AddSite(Root(), "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id(), 1);
  EXPECT_EQ(b->id(), 2);
  // b holds the highest id handed out so far. An id worked out from the items present would be 2
  // again, but the folder made next gets 3.
  favorites_->RemoveById(b->id());
  EXPECT_EQ(favorites_->GetById(2), nullptr);
  Folder* folder = favorites_->CreateFolder(0, ASCIIToUTF16("f"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->id(), 3);
  EXPECT_EQ(favorites_->NextId(), 4);
}

TEST_F(MobileFavoritesTest, TheTreeMirrorsTheLoadedCollectionAndLooksForThumbnailsOnDisk) {
  Open(0);
  Folder* folder = favorites_->CreateFolder(0, ASCIIToUTF16("news"));
  AddSite(folder, "n1");
  AddSite(folder, "n2");
  // Copied as text, because the item itself does not survive Close; the GUID is what ties it to
  // its file in the next session.
  const std::string top_guid = AddSite(Root(), "top")->GetGuid();
  // Only "top" finds its thumbnail on disk at the next start; the others ask the delegate.
  ASSERT_EQ(base::WriteFile(base::FilePath(ThumbnailPathOf(top_guid)), "png", 3), 3);
  Close();
  // Drops the events of the first session, so that the log counted below belongs to the second
  // load alone.
  observer_.Take();
  delegate_.requests.clear();
  Open(0);
  EXPECT_TRUE(favorites_->IsReady());
  EXPECT_EQ(Tree(Root()), "news[n1 n2] top");
  // Ready, the items as they are added, loaded; the thumbnail found on disk comes after.
  std::vector<std::string> log = observer_.Take();
  // One ready, four added (news, n1, n2 and top), one loaded and one changed make seven.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "ready");
  EXPECT_EQ(log[5], "loaded");
  EXPECT_EQ(log[6], "changed " + Str(Root()->GetChild(1)->id()) + " 4");
  // Folders sit under the root; every folder's parent is the root.
  Folder* news = dynamic_cast<Folder*>(Root()->GetChild(0));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->parent_id(), Root()->id());
  EXPECT_TRUE(news->GetChild(0)->parent_id() == news->id());
  Favorite* top = Root()->GetChild(1);
  EXPECT_EQ(top->GetThumbnailPath(), ThumbnailPathOf(top->GetGuid()));
  EXPECT_THAT(delegate_.RequestedIds(),
              ::testing::UnorderedElementsAre(news->GetChild(0)->id(), news->GetChild(1)->id()));
  EXPECT_THAT(delegate_.log, ::testing::Contains("store"));
}

TEST_F(MobileFavoritesTest, ASiteMadeThroughTheTreeIsRequestedAtOnceWithItsFileName) {
  // Set before the site is made, because the request already carries the finished file name.
  delegate_.suffix = "@2x";
  Open(0);
  Favorite* site = AddSite(Root(), "a");
  ASSERT_TRUE(site);
  // There is no Settle before this: the request must go out within CreateFavorite itself.
  ASSERT_EQ(delegate_.requests.size(), 1u);
  EXPECT_EQ(delegate_.requests[0].id, site->id());
  EXPECT_EQ(delegate_.requests[0].url, "http://a.test/");
  EXPECT_EQ(delegate_.requests[0].file, "favorite_" + site->GetGuid() + "@2x");
  // Gives a lookup on the file thread the time to finish; if one had been started too, it would
  // find no file and ask a second time.
  Settle();
  // Not looked for on disk as well.
  EXPECT_EQ(delegate_.requests.size(), 1u);

  // The program wrote the file and reports it.
  delegate_.requests[0].receiver->ThumbnailFinished(site->id());
  // The report carries just the id, so the tree works out the path itself from its folder, the
  // GUID and the suffix.
  EXPECT_EQ(site->GetThumbnailPath(), thumbnails_ + "/favorite_" + site->GetGuid() + "@2x");
  EXPECT_THAT(observer_.Take(), ::testing::Contains("changed " + Str(site->id()) + " 4"));
  // The same path again tells nobody; ids no longer in the tree are ignored.
  site->SetThumbnailPath(site->GetThumbnailPath());
  favorites_->ThumbnailFinished(9999);
  EXPECT_THAT(observer_.Take(), IsEmpty());
}

TEST_F(MobileFavoritesTest, ThumbnailFileNamesStayInsideTheThumbnailFolder) {
  Open(0);
  Favorite* site = AddSite(Root(), "a");
  const std::string fallback = "favorite_" + site->GetGuid();
  struct Case {
    std::string path;
    std::string name;
  } cases[] = {
      {"", fallback},
      {thumbnails_ + "/own.png", "own.png"},
      {"/elsewhere/own.png", fallback},
      {thumbnails_ + "/sub/../../x", fallback},
      {thumbnails_ + "/", fallback},
      {thumbnails_ + "/..", fallback},
  };
  // The item's own path gives the name where it lies in the thumbnail folder, has no parent steps
  // and ends in a file name, so thumbs/own.png gives "own.png". The other five rows break one of
  // these conditions and fall back to the name made from the GUID.
  for (const Case& c : cases) {
    site->SetThumbnailPath(c.path);
    EXPECT_EQ(favorites_->ThumbnailFileName(site), c.name) << c.path;
  }
}

TEST_F(MobileFavoritesTest, AGuidWithSlashesNamesAFileInsideTheFolderAndRemovalsDeleteOnlyThumbnails) {
  Open(0);
  // Another writer of the store may have used any text as a GUID.
  FavoriteSite* entry =
      collection_->AddSite(GURL("http://odd.test/"), ASCIIToUTF16("odd"), nullptr, -1, "x/../../escape", 5);
  ASSERT_TRUE(entry);
  // The collection tells the tree of the new entry at once, so the item is there without a Settle.
  Favorite* odd = Root()->GetChild(0);
  ASSERT_TRUE(odd);
  // Each slash becomes an underscore and the dots stay: "x/../../escape" turns into
  // "x_.._.._escape", a single file name in which ".." is no longer a step to the parent.
  EXPECT_EQ(favorites_->ThumbnailFileName(odd), "favorite_x_.._.._escape");

  // A removed item deletes its thumbnail when it lies in the thumbnail folder, and
  // nothing else.
  const std::string inside = thumbnails_ + "/favorite_in";
  const std::string outside = dir_.Append("keep.png").value();
  ASSERT_EQ(base::WriteFile(base::FilePath(inside), "i", 1), 1);
  ASSERT_EQ(base::WriteFile(base::FilePath(outside), "o", 1), 1);
  Favorite* a = AddSite(Root(), "a");
  Favorite* b = AddSite(Root(), "b");
  a->SetThumbnailPath(inside);
  b->SetThumbnailPath(outside);
  favorites_->RemoveById(a->id());
  favorites_->RemoveById(b->id());
  // Both expectations need this. Without it the inside file might still be waiting for its
  // deletion, and the outside file could pass while a wrong deletion was still queued.
  Settle();
  EXPECT_FALSE(base::PathExists(base::FilePath(inside)));
  EXPECT_TRUE(base::PathExists(base::FilePath(outside)));
}

TEST_F(MobileFavoritesTest, DirectoriesGetOneTrailingSlash) {
  // A tree that is not attached to anything is enough here, since the setters just store the
  // directory.
  FavoritesImpl favorites;
  favorites.SetThumbnailPath("/a/b");
  EXPECT_EQ(favorites.thumbnail_directory(), "/a/b/");
  favorites.SetThumbnailPath("/a/b/");
  EXPECT_EQ(favorites.thumbnail_directory(), "/a/b/");
  // An empty path has no trailing slash either and gets one, which makes it "/".
  favorites.SetThumbnailPath("");
  EXPECT_EQ(favorites.thumbnail_directory(), "/");
  favorites.SetSavedPagesPath("/s");
  EXPECT_EQ(favorites.saved_pages_directory(), "/s/");
}

TEST_F(MobileFavoritesTest, ThumbnailDataIsStoredWholeAndAFailedWriteAsksAgain) {
  Open(0);
  Favorite* site = AddSite(Root(), "a");
  // Making the site has already asked for a thumbnail; that request is dropped so that the list
  // shows what storing the data causes.
  delegate_.requests.clear();
  // The hex escape ends before P, which is no hex digit, so the text is 14 bytes long and starts
  // with a byte that is not ASCII. It is compared whole further down.
  const std::string bytes = "\x89PNG thumbnail";
  favorites_->SetThumbnailData(site, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Settle();
  const std::string path = ThumbnailPathOf(site->GetGuid());
  EXPECT_EQ(site->GetThumbnailPath(), path);
  std::string stored;
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(path), &stored));
  EXPECT_EQ(stored, bytes);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. The mode is fixed at 0644: the owner may write and everyone
  // may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_THAT(delegate_.requests, IsEmpty());

  // A folder stands where the file should go: the write fails, the item asks again.
  Favorite* other = AddSite(Root(), "b");
  delegate_.requests.clear();
  const std::string blocked = ThumbnailPathOf(other->GetGuid());
  // Creates the blocking folder along with a folder inside it. Being non-empty, it cannot be
  // cleared away by a plain delete to make room, and the last expectation checks that it is still
  // there.
  ASSERT_TRUE(base::CreateDirectory(base::FilePath(blocked + "/inside")));
  favorites_->SetThumbnailData(other, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Settle();
  // A failed write leaves the path empty, so the item does not point at a file that was not
  // written, and it goes back to the delegate with exactly one request.
  EXPECT_EQ(other->GetThumbnailPath(), "");
  EXPECT_THAT(delegate_.RequestedIds(), ElementsAre(other->id()));
  EXPECT_TRUE(base::DirectoryExists(base::FilePath(blocked + "/inside")));
}

TEST_F(MobileFavoritesTest, TheProgramsThumbnailIsMovedInAndPathsWithParentStepsAreRefused) {
  Open(0);
  Favorite* site = AddSite(Root(), "a");
  delegate_.requests.clear();
  const std::string source = thumbnails_ + "/old_thumb.png";
  ASSERT_EQ(base::WriteFile(base::FilePath(source), "img", 3), 3);
  favorites_->PostMoveDovraFavoriteThumbnail(source, site->GetGuid(), site->id(), "test");
  Settle();
  EXPECT_EQ(site->GetThumbnailPath(), ThumbnailPathOf(site->GetGuid()));
  // The file is moved and not copied: the source is gone once the item has its path.
  EXPECT_FALSE(base::PathExists(base::FilePath(source)));
  EXPECT_THAT(delegate_.requests, IsEmpty());

  Favorite* other = AddSite(Root(), "b");
  delegate_.requests.clear();
  const std::string outside = dir_.Append("secret").value();
  ASSERT_EQ(base::WriteFile(base::FilePath(outside), "s", 1), 1);
  // The path begins with the thumbnail folder but leads one level up to a file that does exist. A
  // check of the beginning alone would accept it, and the move would succeed.
  favorites_->PostMoveDovraFavoriteThumbnail(thumbnails_ + "/../secret", other->GetGuid(), other->id(), "test");
  Settle();
  EXPECT_TRUE(base::PathExists(base::FilePath(outside)));
  EXPECT_EQ(other->GetThumbnailPath(), "");
  // A refused move ends like a failed write: the item is without a thumbnail and asks the
  // delegate.
  EXPECT_THAT(delegate_.RequestedIds(), ElementsAre(other->id()));
}

TEST_F(MobileFavoritesTest, RequestsWaitForADelegateAndItemsThatLeaveDropTheirs) {
  Open(0, /*with_delegate=*/false);
  Favorite* kept = AddSite(Root(), "kept");
  Favorite* gone = AddSite(Root(), "gone");
  EXPECT_TRUE(favorites_->HasPendingThumbnailRequest(kept));
  EXPECT_TRUE(favorites_->HasPendingThumbnailRequest(gone));
  const int64_t kept_id = kept->id();
  // Removing the item has to drop its waiting request as well, or the delegate would later be
  // asked for an id that is no longer in the tree.
  favorites_->RemoveById(gone->id());
  // Set while there is no delegate, so the sizes must be kept and passed on when one arrives.
  favorites_->SetRequestGraphicsSizes(48, 96);
  favorites_->SetDelegate(&delegate_);
  EXPECT_THAT(delegate_.RequestedIds(), ElementsAre(kept_id));
  // The sizes come before the store. There is no cancel line for the removed item either, because
  // its request had not reached this delegate.
  EXPECT_THAT(delegate_.log, ElementsAre("sizes 48 96", "store"));
  // A new delegate takes over; the old one is withdrawn from the store.
  RecordingDelegate second;
  favorites_->SetDelegate(&second);
  EXPECT_EQ(delegate_.log.back(), "no store");
  // The second delegate is a local and goes at the end of this test, while the tree lives until
  // the fixture is closed; it must be detached here or the tree would keep a dangling pointer.
  favorites_->SetDelegate(nullptr);
}

TEST_F(MobileFavoritesTest, ItemsWriteThroughToTheCollection) {
  Open(0);
  Favorite* site = AddSite(Root(), "a");
  observer_.Take();
  site->SetTitle(ASCIIToUTF16("renamed"));
  FavoriteItem* entry = collection_->FindByGUID(site->GetGuid());
  ASSERT_TRUE(entry);
  EXPECT_EQ(base::UTF16ToUTF8(entry->title()), "renamed");
  // Exactly one notice is expected, although both the item and its entry in the collection have
  // changed.
  EXPECT_THAT(observer_.Take(), ElementsAre("changed " + Str(site->id()) + " 3"));
  delegate_.requests.clear();
  site->SetURL(GURL("http://b.test/"));
  EXPECT_EQ(entry->url().spec(), "http://b.test/");
  // A new URL needs a new thumbnail.
  EXPECT_THAT(delegate_.RequestedIds(), ElementsAre(site->id()));

  Folder* folder = favorites_->CreateFolder(1, ASCIIToUTF16("f"));
  folder->SetTitle(ASCIIToUTF16("g"));
  EXPECT_EQ(base::UTF16ToUTF8(collection_->FindByGUID(folder->GetGuid())->title()), "g");
  // The root keeps its title.
  Root()->SetTitle(ASCIIToUTF16("x"));
  EXPECT_EQ(base::UTF16ToUTF8(Root()->GetTitle()), "[root]");
}

TEST_F(MobileFavoritesTest, ActivatingAPushedSiteCountsUpTo255) {
  Open(0);
  // A push id of 0 marks a site that is not pushed: its count stays 3 and nothing is reported. For
  // a pushed site 0 becomes 1 and 254 becomes 255, each with a report; at 255 the count stays and
  // the report is left out too.
  struct Case {
    int push_id;
    int count;
    int expected_count;
    bool reported;
  } cases[] = {{0, 3, 3, false}, {7, 0, 1, true}, {7, 254, 255, true}, {7, 255, 255, false}};
  for (const Case& c : cases) {
    const int64_t id = favorites_->createPartnerContent(Root()->id(), 0, "p", "p.test", nullptr, 0, 5, c.push_id, 1);
    Favorite* site = favorites_->GetById(id);
    ASSERT_TRUE(site);
    site->SetPushActivationCount(c.count);
    // Cleared after the setup, so that the comparison below sees what Activate alone reports.
    delegate_.log.clear();
    site->Activate();
    EXPECT_EQ(site->GetPushActivationCount(), c.expected_count) << c.push_id << " " << c.count;
    EXPECT_EQ(delegate_.log == std::vector<std::string>{"activated"}, c.reported) << c.push_id << " " << c.count;
    favorites_->remove(id);
  }
}

TEST_F(MobileFavoritesTest, AFolderLeftWithOneItemGivesWayToItAndAnEmptiedOneGoes) {
  Open(0);
  AddSite(Root(), "first");
  Folder* folder = favorites_->CreateFolder(1, ASCIIToUTF16("f"));
  Favorite* x = AddSite(folder, "x");
  Favorite* y = AddSite(folder, "y");
  AddSite(Root(), "last");
  ASSERT_EQ(Tree(Root()), "first f[x y] last");
  // Read while the folder exists. The move below destroys it, after which the folder pointer must
  // not be used.
  const int64_t folder_id = folder->id();
  observer_.Take();

  // Moving x out leaves y alone: y takes the folder's place and the folder goes.
  Root()->InsertChild(0, x);
  EXPECT_EQ(Tree(Root()), "x first y last");
  EXPECT_EQ(CollectionTree(collection_->Root()), "x first y last");
  EXPECT_EQ(favorites_->GetById(folder_id), nullptr);
  std::vector<std::string> log = observer_.Take();
  EXPECT_EQ(log.front(), "moved " + Str(x->id()) + " " + Str(folder_id) + ":0 -> 0:0");
  // Once x has moved, the root holds x, first, f and last, with f at 2. y is put in at 2, which
  // pushes f to 3, and that is why the next line has the folder removed from 3 and not from 2.
  EXPECT_THAT(log, ::testing::Contains("moved " + Str(y->id()) + " " + Str(folder_id) + ":0 -> 0:2"));
  EXPECT_THAT(log, ::testing::Contains("removed " + Str(folder_id) + " from 0:3"));

  // An emptied folder disappears.
  Folder* g = favorites_->CreateFolder(0, ASCIIToUTF16("g"));
  Favorite* z = AddSite(g, "z");
  favorites_->RemoveById(z->id());
  EXPECT_EQ(Tree(Root()), "x first y last");
}

TEST_F(MobileFavoritesTest, NothingDissolvesUntilTheOutermostEndUpdate) {
  Open(0);
  Folder* folder = favorites_->CreateFolder(0, ASCIIToUTF16("f"));
  Favorite* a = AddSite(folder, "a");
  Favorite* b = AddSite(folder, "b");
  Favorite* c = AddSite(folder, "c");
  // Updates nest, so two calls need two ends. With a and b moved out, f is left with c alone,
  // which would dissolve it at once if no update were open.
  folder->BeginUpdate();
  folder->BeginUpdate();
  Root()->AppendChild(a);
  Root()->AppendChild(b);
  EXPECT_EQ(Tree(Root()), "f[c] a b");
  folder->EndUpdate();
  EXPECT_EQ(Tree(Root()), "f[c] a b");
  // This closes the outermost update: c takes the place of f at 0, ahead of a and b, and the
  // folder pointer is no longer valid.
  folder->EndUpdate();
  EXPECT_EQ(Tree(Root()), "c a b");
  EXPECT_EQ(CollectionTree(collection_->Root()), "c a b");
  EXPECT_EQ(c->parent_id(), Root()->id());

  // Taking all children of a folder empties it in one batch, and it goes at the end.
  Folder* from = favorites_->CreateFolder(3, ASCIIToUTF16("from"));
  Folder* to = favorites_->CreateFolder(4, ASCIIToUTF16("to"));
  AddSite(from, "p");
  AddSite(from, "q");
  AddSite(to, "r");
  AddSite(to, "s");
  // The children are appended after r and s in their old order. If each move counted as its own
  // update, the one of p would leave q alone, and "from" would dissolve halfway, before q was
  // taken.
  to->TakeAllChildren(from);
  EXPECT_EQ(Tree(Root()), "c a b to[r s p q]");
  EXPECT_EQ(CollectionTree(collection_->Root()), "c a b to[r s p q]");
}

TEST_F(MobileFavoritesTest, ChildPositionsAreClampedAndCheckedAndMovesReachTheCollection) {
  Open(0);
  Favorite* a = AddSite(Root(), "a");
  AddSite(Root(), "b");
  AddSite(Root(), "c");
  // With three children the valid positions are 0 to 2; the first one past either end gives null.
  EXPECT_EQ(Root()->GetChild(-1), nullptr);
  EXPECT_EQ(Root()->GetChild(3), nullptr);
  observer_.Take();

  Root()->MoveChild(0, 99);  // beyond the end: last
  EXPECT_EQ(Tree(Root()), "b c a");
  EXPECT_EQ(CollectionTree(collection_->Root()), "b c a");
  // Position 99 is clamped to 2, the last place counted once the child has been taken out, and the
  // notice carries the clamped value.
  EXPECT_THAT(observer_.Take(), ElementsAre("moved " + Str(a->id()) + " 0:0 -> 0:2"));
  Root()->MoveChild(-1, 0);  // no such position
  Root()->MoveChild(7, 0);
  Root()->MoveChild(2, 2);  // in place
  EXPECT_THAT(observer_.Take(), IsEmpty());
  EXPECT_EQ(Tree(Root()), "b c a");

  // A child of another folder is not removed from this one.
  Folder* folder = favorites_->CreateFolder(0, ASCIIToUTF16("f"));
  Favorite* inner = AddSite(folder, "inner");
  // Also shows that f may hold a single item: a folder gives way when others leave it, not when
  // its first child is added.
  Root()->RemoveChild(inner);
  EXPECT_EQ(Tree(Root()), "f[inner] b c a");

  // Inserting an item that is already in place still tells the observers; the collection
  // is asked for nothing.
  Favorite* c = Root()->GetChild(2);
  Root()->InsertChild(2, c);
  // Throws away whatever the insertion in place has reported, so that the log shows the mirrored
  // move alone.
  observer_.Take();
  favorites_->MirrorMove(c->id(), 0, 2, 0, 2);
  EXPECT_THAT(observer_.Take(), ElementsAre("moved " + Str(c->id()) + " 0:2 -> 0:2"));
  EXPECT_EQ(CollectionTree(collection_->Root()), "f[inner] b c a");
}

TEST_F(MobileFavoritesTest, MovesByAnotherWriterOfTheCollectionAreMirrored) {
  Open(0);
  Favorite* a = AddSite(Root(), "a");
  AddSite(Root(), "b");
  Folder* folder = favorites_->CreateFolder(2, ASCIIToUTF16("f"));
  AddSite(folder, "x");
  AddSite(folder, "y");
  FavoriteItem* entry = collection_->FindByGUID(a->GetGuid());
  // A null folder stands for the root of the collection. Position 1 is counted with a already
  // taken out, so "a b f" becomes "b a f".
  ASSERT_TRUE(collection_->Move(entry, nullptr, 1, 5));
  EXPECT_EQ(Tree(Root()), "b a f[x y]");
  ASSERT_TRUE(collection_->Move(entry, folder->GetCollectionFolder(), 1, 5));
  EXPECT_EQ(Tree(Root()), "b f[x a y]");
  EXPECT_EQ(a->parent_id(), folder->id());
}

TEST_F(MobileFavoritesTest, InModeOneTheBookmarksFolderFollowsThePushedItemsAndCannotBeRemoved) {
  Open(0);
  AddSite(Root(), "user");
  favorites_->createPartnerContent(Root()->id(), 0, "pushed", "p.test", nullptr, 0, 5, 9, 1);
  AddSite(Root(), "user2");
  ASSERT_EQ(Tree(Root()), "pushed user user2");
  favorites_->SetBookmarksFolderTitle(ASCIIToUTF16("Bookmarks"));
  favorites_->SetBookmarksFolderMode(1);
  // The folder appears as soon as the mode is set, although there are no bookmarks, and takes
  // position 1, right after the pushed item that leads the root.
  EXPECT_EQ(Tree(Root()), "pushed Bookmarks[] user user2");
  Folder* folder = favorites_->GetBookmarksFolder();
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->AcceptsDrops());
  EXPECT_FALSE(folder->IsUserItem());
  EXPECT_EQ(folder->GetGuid(), FavoritesImpl::kBookmarksGuid);
  // In this mode the removal has no effect on the folder, and the very same object is still
  // returned afterwards.
  favorites_->RemoveById(folder->id());
  EXPECT_EQ(favorites_->GetBookmarksFolder(), folder);
}

TEST_F(MobileFavoritesTest, InModeZeroTheBookmarksFolderComesAndGoesWithTheBookmarks) {
  Open(0);
  favorites_->SetBookmarksFolderTitle(ASCIIToUTF16("Bookmarks"));
  AddSite(Root(), "a");
  EXPECT_EQ(favorites_->GetBookmarksFolder(), nullptr);
  zarvo::Bookmark* bookmark = bookmarks_->AddBookmark("http://b.test/", ASCIIToUTF16("b"), nullptr, -1, "", 1);
  ASSERT_TRUE(favorites_->GetBookmarksFolder());
  // The brackets stay empty although a bookmark exists: the folder stands for the bookmarks
  // without showing them as children.
  EXPECT_EQ(Tree(Root()), "a Bookmarks[]");
  bookmarks_->Remove(bookmark, 1);
  EXPECT_EQ(favorites_->GetBookmarksFolder(), nullptr);
  EXPECT_EQ(Tree(Root()), "a");
  EXPECT_EQ(CollectionTree(collection_->Root()), "a");

  // Removing the folder through the tree removes the bookmarks it stands for.
  bookmarks_->AddBookmark("http://c.test/", ASCIIToUTF16("c"), nullptr, -1, "", 1);
  // A bookmark inside a folder makes sure that the removal clears nested bookmarks too and not
  // just those at the top.
  zarvo::BookmarkFolder* sub = bookmarks_->AddFolder(ASCIIToUTF16("sub"), nullptr, -1, "", 1);
  bookmarks_->AddBookmark("http://d.test/", ASCIIToUTF16("d"), sub, -1, "", 1);
  ASSERT_TRUE(favorites_->GetBookmarksFolder());
  favorites_->RemoveById(favorites_->GetBookmarksFolder()->id());
  EXPECT_EQ(bookmarks_->ChildCount(), 0);
  EXPECT_EQ(favorites_->GetBookmarksFolder(), nullptr);
}

TEST_F(MobileFavoritesTest, HidingTheBookmarksFolderKeepsTheBookmarks) {
  Open(1);
  bookmarks_->AddBookmark("http://b.test/", ASCIIToUTF16("b"), nullptr, -1, "", 1);
  ASSERT_TRUE(favorites_->GetBookmarksFolder());
  // Mode 2 takes the folder out of the tree without touching the bookmarks, unlike removing the
  // folder itself in mode 0, which deletes them.
  favorites_->SetBookmarksFolderMode(2);
  EXPECT_EQ(favorites_->GetBookmarksFolder(), nullptr);
  EXPECT_EQ(bookmarks_->ChildCount(), 1);
  // Found again in the collection after a restart with mode 1.
  favorites_->SetBookmarksFolderMode(1);
  ASSERT_TRUE(favorites_->GetBookmarksFolder());
  Close();
  Open(1);
  ASSERT_TRUE(favorites_->GetBookmarksFolder());
  // A count of one shows that the stored folder was recognised after the restart; a second one
  // beside it would make two.
  EXPECT_EQ(collection_->Root()->child_count(), 1);
  EXPECT_EQ(bookmarks_->ChildCount(), 1);
}

TEST_F(MobileFavoritesTest, SavedPagesLiveInTheirFolderWhichGoesWhenEmpty) {
  Open(0);
  favorites_->SetSavedPagesFolderTitle(ASCIIToUTF16("Saved"));
  // The page's file has to lie in this folder, because removing a page deletes its file just when
  // it is inside.
  favorites_->SetSavedPagesPath(dir_.path().value());
  const std::string file = dir_.Append("page.mhtml").value();
  ASSERT_EQ(base::WriteFile(base::FilePath(file), "x", 1), 1);
  delegate_.requests.clear();
  mobile::SavedPage* page = favorites_->AddSavedPage(ASCIIToUTF16("Page"), GURL("http://p.test/"), file);
  ASSERT_TRUE(page);
  Folder* folder = favorites_->GetSavedPagesFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->GetGuid(), FavoritesImpl::kSavedPagesGuid);
  EXPECT_EQ(Tree(Root()), "Saved[Page]");
  // The GUID is built from the file name without its extension, so page.mhtml gives
  // "savedpage:page".
  EXPECT_EQ(page->GetGuid(), "savedpage:page");
  EXPECT_EQ(page->GetFilePath(), file);
  EXPECT_TRUE(page->IsSavedPage());
  EXPECT_FALSE(page->IsFavoriteContent());
  EXPECT_THAT(delegate_.RequestedIds(), ElementsAre(page->id()));

  favorites_->RemoveById(page->id());
  Settle();
  EXPECT_FALSE(base::PathExists(base::FilePath(file)));
  EXPECT_EQ(favorites_->GetSavedPagesFolder(), nullptr);
  EXPECT_EQ(Tree(Root()), "");
  EXPECT_EQ(CollectionTree(collection_->Root()), "");
}

// A reader that records what it was given and adds one page.
std::vector<std::string>* g_reader_log = nullptr;
// Does all its work within Read: it gets the folder from the owner, has the page made there and
// appends it before reporting that it is done.
class FakeReader : public SavedPagesReader {
 public:
  explicit FakeReader(SavedPagesOwner* owner) : owner_(owner) {}
  void Read() override {
    Folder* folder = owner_->GetOrCreateSavedPagesFolder();
    mobile::SavedPage* page =
        owner_->CreateSavedPage(ASCIIToUTF16("read"), GURL("http://r.test/"), "file1", "/saved/file1");
    folder->AppendChild(page);
    owner_->SavedPagesReaderDone();
  }

 private:
  // Not owned; the owner holds this reader and must outlive it.
  SavedPagesOwner* owner_;
};

TEST_F(MobileFavoritesTest, TheSavedPagesReaderRunsOnceLoadedWhileTheFolderIsEmpty) {
  std::vector<std::string> log;
  g_reader_log = &log;
  FavoritesImpl::SetSavedPagesReaderFactory(
      [](SavedPagesOwner* owner, const scoped_refptr<base::SingleThreadTaskRunner>&,
         const scoped_refptr<base::SequencedTaskRunner>&, const std::string& thumbs,
         const std::string& saved) -> std::unique_ptr<SavedPagesReader> {
        // The lambda captures nothing, so it reaches the log of the running test through the
        // global pointer.
        g_reader_log->push_back(thumbs + " " + saved);
        return std::make_unique<FakeReader>(owner);
      });
  Open(0);
  EXPECT_THAT(log, IsEmpty());  // no saved pages folder set yet
  favorites_->SetSavedPagesPath("/saved");
  EXPECT_THAT(log, ElementsAre(thumbnails_ + "/ /saved/"));
  // The title before the bracket is empty because no title was set for the saved pages folder.
  EXPECT_EQ(Tree(Root()), "[read]");
  mobile::SavedPage* page = dynamic_cast<mobile::SavedPage*>(favorites_->GetSavedPagesFolder()->GetChild(0));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->GetGuid(), "savedpage:file1");
  // The folder has a page: no second read.
  favorites_->SetSavedPagesPath("/saved");
  EXPECT_EQ(log.size(), 1u);
  Settle();
  // The factory is static and outlasts this test. It has to be reset before the log it writes to
  // goes out of scope, and so that later tests do not get the fake reader.
  FavoritesImpl::SetSavedPagesReaderFactory(nullptr);
  g_reader_log = nullptr;
}

TEST_F(MobileFavoritesTest, PartnerContentIsFoundByChannelAndReportedInIdOrder) {
  Open(0);
  // The id of the root, 0, is the answer for "not found" here and in getParent, so 0 cannot stand
  // for a pushed item.
  EXPECT_EQ(favorites_->findEntryFromPushChannel(42), Root()->id());
  // Junk values, so that the expectations prove both results are written even when there is
  // nothing to report.
  int* data = reinterpret_cast<int*>(1);
  int count = -1;
  favorites_->getUsageHeaderDataForAllPartnerContent(&data, &count);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(count, 0);

  const int64_t group = favorites_->createFolder(0, "group", 77);
  ASSERT_NE(group, 0);
  const int64_t p1 = favorites_->createPartnerContent(group, 0, "one", "one.test", nullptr, 0, 11, 101, 1001);
  const int64_t p2 = favorites_->createPartnerContent(group, 1, "two", "https://two.test/", nullptr, 0, 12, 102, 1002);
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(favorites_->GetById(p1)->GetURL().spec(), "http://one.test/");
  EXPECT_EQ(favorites_->findEntryFromPushChannel(12), p2);
  EXPECT_EQ(favorites_->findFolderFromPushId(77), group);
  EXPECT_EQ(favorites_->getPushId(group), 77);
  EXPECT_EQ(favorites_->getParent(p1), group);
  EXPECT_EQ(favorites_->getParent(12345), Root()->id());
  favorites_->setPushData(p2, 12, 102, 1002, 4);
  favorites_->getHeaderDataForAllPartnerContent(&data, &count);
  // The count is in numbers and not in sites: two sites with three values each give 6. The pushed
  // folder itself adds nothing.
  ASSERT_EQ(count, 6);
  EXPECT_EQ(std::vector<int>(data, data + count), (std::vector<int>{11, 101, 1001, 12, 102, 1002}));
  // The array belongs to the caller, who frees it with delete[].
  delete[] data;
  favorites_->getUsageHeaderDataForAllPartnerContent(&data, &count);
  // The usage data has two numbers for each site, the push id and the activation count. The site
  // that was not activated is left out, so there is one pair, 102 and 4.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::vector<int>(data, data + count), (std::vector<int>{102, 4}));
  delete[] data;

  // The program's own removal is not reported back to it; the user's is.
  delegate_.log.clear();
  favorites_->remove(p1);
  EXPECT_THAT(delegate_.log, IsEmpty());
  // Addressed by id, so it does not matter where the removal of the first site has left the
  // second.
  favorites_->RemoveById(p2);
  EXPECT_THAT(delegate_.log, ElementsAre("partner removed 102"));
}

TEST_F(MobileFavoritesTest, AGroupWithoutPushedSitesStopsBeingPushed) {
  Open(0);
  const int64_t group = favorites_->createFolder(0, "group", 77);
  const int64_t pushed = favorites_->createPartnerContent(group, 0, "p", "p.test", nullptr, 0, 11, 101, 1);
  // Two sites of the user's own keep the group above one child when the pushed one goes; with
  // fewer it would dissolve, and there would be no group to ask about.
  AddSite(dynamic_cast<Folder*>(favorites_->GetById(group)), "u1");
  AddSite(dynamic_cast<Folder*>(favorites_->GetById(group)), "u2");
  favorites_->RemoveById(pushed);
  EXPECT_EQ(favorites_->getPushId(group), 0);
  EXPECT_FALSE(favorites_->isPushed(group));
}

// The saved pages folder filled from disk by the real reader, and its list kept in
// "savedpages.db" in the thumbnail folder.
class SavedPagesListTest : public MobileFavoritesTest {
 protected:
  SavedPagesListTest() {
    pages_ = dir_.Append("savedpages").value();
    base::CreateDirectory(base::FilePath(pages_));
    // Must be set before the tree is given a saved pages folder, as that is when a reader is
    // created.
    FavoritesImpl::SetSavedPagesReaderFactory(&SavedPagesListReader::Create);
  }
  // Closes the tree while the factory is still set. The base destructor calls Close again, which
  // is harmless because the pointers are empty by then.
  ~SavedPagesListTest() override {
    Close();
    FavoritesImpl::SetSavedPagesReaderFactory(nullptr);
  }

  // A web view page with its side file (URL, then title).
  void AddPageFile(const std::string& name) {
    const std::string page = pages_ + "/" + name + ".webview";
    const std::string meta = "http://" + name + ".test/\n" + name + "\n";
    ASSERT_EQ(base::WriteFile(base::FilePath(page), "x", 1), 1);
    ASSERT_EQ(base::WriteFile(base::FilePath(page + ".metadata"), meta.data(), static_cast<int>(meta.size())),
              static_cast<int>(meta.size()));
  }
  std::string ListPath() const { return thumbnails_ + "/savedpages.db"; }
  void WriteList(const std::string& text) {
    ASSERT_EQ(base::WriteFile(base::FilePath(ListPath()), text.data(), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
  }
  // A missing list reads as "(none)", which keeps it apart from a list that exists but is empty.
  std::string ReadList() {
    std::string text;
    if (!base::ReadFileToString(base::FilePath(ListPath()), &text)) return "(none)";
    return text;
  }
  // A new inode number shows that the list was replaced by a new file, even if the text were the
  // same; 0 means that there is no list.
  ino_t ListInode() {
    struct stat info;
    return stat(ListPath().c_str(), &info) == 0 ? info.st_ino : 0;
  }
  // The reader starts when the folder is set on the loaded tree, and its results arrive through
  // the file thread, hence the Settle.
  void OpenAndRead() {
    Open(0);
    favorites_->SetSavedPagesPath(pages_);
    Settle();
  }
  Folder* Pages() { return favorites_->GetSavedPagesFolder(); }

  std::string pages_;
};

TEST_F(SavedPagesListTest, ListedPagesComeFirstInTheirOrderThenTheOthers) {
  for (const char* name : {"a", "b", "c", "d"}) AddPageFile(name);
  // An empty line, a listed file that is gone and one outside the folder give nothing.
  WriteList("2\nc.webview\n\ngone.webview\n" + dir_.path().value() + "/outside.webview\na.webview\n");
  OpenAndRead();
  ASSERT_TRUE(Pages());
  const std::string tree = Tree(Pages());
  EXPECT_EQ(tree.substr(0, 4), "c a ");
  // The unlisted ones follow in listing order, whichever that is.
  EXPECT_TRUE(tree == "c a b d" || tree == "c a d b") << tree;
  auto* first = dynamic_cast<mobile::SavedPage*>(Pages()->GetChild(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetURL().spec(), "http://c.test/");
  EXPECT_EQ(first->GetGuid(), "savedpage:c");
  // Filling the folder rewrites nothing.
  loop_.Advance(30);
  // The clock has moved thirty seconds, three times the commit interval, so a write scheduled by
  // the filling would have happened by now.
  Settle();
  EXPECT_EQ(ReadList(), "2\nc.webview\n\ngone.webview\n" + dir_.path().value() + "/outside.webview\na.webview\n");
}

TEST_F(SavedPagesListTest, RemovalsWithinTheCommitIntervalAreWrittenOnce) {
  for (const char* name : {"a", "b", "c", "d"}) AddPageFile(name);
  WriteList("2\na.webview\nb.webview\nc.webview\nd.webview\n");
  OpenAndRead();
  ASSERT_EQ(Tree(Pages()), "a b c d");
  const std::string before = ReadList();
  const ino_t inode = ListInode();
  // The removals fall at 0, 3 and 6 seconds, and the loop ends at 9. The first child is taken each
  // time, so a, b and c go in turn.
  for (int i = 0; i < 3; ++i) {
    favorites_->RemoveById(Pages()->GetChild(0)->id());
    loop_.Advance(3);
    Settle();
  }
  // Nine seconds after the first removal nothing has been written yet.
  EXPECT_EQ(ReadList(), before);
  EXPECT_EQ(ListInode(), inode);
  // The tenth second counts from the first removal; later removals neither restart the interval
  // nor add one of their own.
  loop_.Advance(1);
  Settle();
  EXPECT_EQ(ReadList(), "2\nd.webview\n");
  // One write for the three: nothing more comes.
  const ino_t written = ListInode();
  EXPECT_NE(written, inode);
  // A write still scheduled by the second or third removal would come within this minute and
  // change the inode.
  loop_.Advance(60);
  Settle();
  EXPECT_EQ(ListInode(), written);
  EXPECT_FALSE(base::PathExists(base::FilePath(pages_ + "/a.webview")));
}

TEST_F(SavedPagesListTest, MovesAreWrittenAndAPendingChangeIsWrittenWhenTheFolderGoes) {
  for (const char* name : {"a", "b"}) AddPageFile(name);
  WriteList("2\na.webview\nb.webview\n");
  OpenAndRead();
  Pages()->MoveChild(1, 0);
  // Ten seconds is the full commit interval, so the list has the new order as soon as the threads
  // are flushed.
  loop_.Advance(10);
  Settle();
  EXPECT_EQ(ReadList(), "2\nb.webview\na.webview\n");

  // The last removal takes the folder with it: the change is written at once.
  favorites_->RemoveById(Pages()->GetChild(0)->id());
  // With one page left the folder is still there, unlike an ordinary folder, which gives way to
  // its last item.
  favorites_->RemoveById(Pages()->GetChild(0)->id());
  EXPECT_EQ(Pages(), nullptr);
  // The clock is not moved here, so what gets written comes from the folder going and not from the
  // interval.
  Settle();
  EXPECT_EQ(ReadList(), "2\n");
}

TEST_F(SavedPagesListTest, ANewSavedPageIsListedAndTheFolderIsReadBackInThatOrder) {
  AddPageFile("a");
  AddPageFile("b");
  WriteList("2\nb.webview\na.webview\n");
  OpenAndRead();
  // The file is made after the folder was read, so the page can enter the tree through
  // AddSavedPage alone.
  AddPageFile("c");
  ASSERT_TRUE(favorites_->AddSavedPage(ASCIIToUTF16("c"), GURL("http://c.test/"), pages_ + "/c.webview"));
  loop_.Advance(10);
  Close();
  EXPECT_EQ(ReadList(), "2\nb.webview\na.webview\nc.webview\n");
  OpenAndRead();
  EXPECT_EQ(Tree(Pages()), "b a c");
}

TEST_F(SavedPagesListTest, ImportedPagesGetTheirTitleWrittenAndMustLieInsideTheFolder) {
  OpenAndRead();
  const std::string page = pages_ + "/imported.mhtml";
  // The header lines end at the empty line. The Subject is what the import replaces, and the
  // Content-Location must come through unchanged.
  const std::string mhtml = "From: x\r\nSubject: old\r\nContent-Location: http://orig.test/\r\n\r\nbody";
  ASSERT_EQ(base::WriteFile(base::FilePath(page), mhtml.data(), static_cast<int>(mhtml.size())),
            static_cast<int>(mhtml.size()));
  // Files outside the folder, reached directly, through ".." or through a link inside it.
  const std::string outside = dir_.path().value() + "/outside.mhtml";
  ASSERT_EQ(base::WriteFile(base::FilePath(outside), mhtml.data(), static_cast<int>(mhtml.size())),
            static_cast<int>(mhtml.size()));
  // The link's own path lies inside the folder, so it can be told from a proper page just by
  // resolving where it leads.
  ASSERT_EQ(symlink(outside.c_str(), (pages_ + "/link.mhtml").c_str()), 0);
  // Three paths that lead outside, one to a missing file and an empty one must add nothing: the
  // tree is expected to hold a single page after the import that follows.
  for (const std::string& refused :
       {outside, pages_ + "/../outside.mhtml", pages_ + "/link.mhtml", pages_ + "/missing.mhtml", std::string()}) {
    favorites_->ImportSavedPage("T", "t.test", refused.c_str(), "");
  }
  // The title has a letter outside ASCII, two bytes in UTF-8, so it has to survive being written
  // to the header and read back. The last argument may be null as well as empty.
  favorites_->ImportSavedPage("Caf\xc3\xa9 page", "example.test/x", page.c_str(), nullptr);
  Settle();
  ASSERT_TRUE(Pages());
  EXPECT_EQ(Tree(Pages()), "Caf\xc3\xa9 page");
  auto* item = dynamic_cast<mobile::SavedPage*>(Pages()->GetChild(0));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetURL().spec(), "http://example.test/x");
  EXPECT_EQ(item->GetFilePath(), page);
  SavedPageInfo read;
  ASSERT_TRUE(ParseSavedPageMHTML(base::FilePath(page), &read));
  EXPECT_EQ(base::UTF16ToUTF8(read.title), "Caf\xc3\xa9 page");
  EXPECT_EQ(read.url, "http://orig.test/");
  std::string untouched;
  // Compared in full, because rewriting the title through the link would have changed this file.
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(outside), &untouched));
  EXPECT_EQ(untouched, mhtml);
}

TEST_F(SavedPagesListTest, RemovingASavedPageNeverDeletesAFileOutsideTheFolder) {
  OpenAndRead();
  const std::string outside = dir_.path().value() + "/precious";
  ASSERT_EQ(base::WriteFile(base::FilePath(outside), "keep", 4), 4);
  // A path outside the folder is accepted for the item itself; it is the deletion on removal that
  // has to check where the file lies.
  mobile::SavedPage* page = favorites_->AddSavedPage(ASCIIToUTF16("p"), GURL("http://p.test/"), outside);
  ASSERT_TRUE(page);
  favorites_->RemoveById(page->id());
  Settle();
  EXPECT_TRUE(base::PathExists(base::FilePath(outside)));
}

TEST_F(MobileFavoritesTest, PartnerContentKeepsOnlyWebURLs) {
  Open(0);
  struct Case {
    const char* url;
    const char* stored;  // null: refused
  } cases[] = {
      {"https://ok.test/", "https://ok.test/"}, {"plain.test/a", "http://plain.test/a"},
      {"file:///etc/passwd", nullptr},          {"ftp://files.test/", nullptr},
      {"javascript:alert(1)//x://", nullptr},
  };
  // The rows with file, ftp and javascript addresses are refused. The last one contains "://"
  // further on, so finding that text somewhere is not enough to take an address as complete.
  for (const Case& c : cases) {
    const int64_t id = favorites_->createPartnerContent(Root()->id(), 0, "t", c.url, nullptr, 0, 1, 2, 3);
    if (!c.stored) {
      EXPECT_EQ(id, 0) << c.url;
      continue;
    }
    ASSERT_NE(id, 0) << c.url;
    EXPECT_EQ(favorites_->GetById(id)->GetURL().spec(), c.stored);
  }
  const int64_t id = favorites_->createPartnerContent(Root()->id(), 0, "t", "https://ok.test/", nullptr, 0, 1, 2, 3);
  // A refused address does not stop the rest of the update: the title changes and the old URL
  // stays.
  favorites_->updatePartnerContent(id, "new", "file:///etc/passwd", nullptr, 0);
  EXPECT_EQ(favorites_->GetById(id)->GetURL().spec(), "https://ok.test/");
  EXPECT_EQ(base::UTF16ToUTF8(favorites_->GetById(id)->GetTitle()), "new");
  favorites_->ImportPartnerContent("imp", "file:///etc/passwd", "", 0, 1, 2, 3);
  // An import returns nothing to check, so the refusal shows in the title being absent from the
  // tree.
  EXPECT_EQ(Tree(Root()).find("imp"), std::string::npos);
}

}  // namespace
