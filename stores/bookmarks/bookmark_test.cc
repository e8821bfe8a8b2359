/*
 * Checks the bookmark tree through its public calls: walks and counts, lookup by GUID, moving and
 * deleting children, and title words. The fixture builds the same small tree before each of its
 * tests, which name items by GUID and compare whole orders as strings. Deletions show through a
 * global counter raised in the destructor of the leaf bookmarks, so a test that reads it sets it
 * to 0 first.
 */
#include "stores/bookmarks/bookmark.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_utils.h"

namespace zarvo {
namespace {

int g_destroyed = 0;
// The base destructor is virtual, so a leaf deleted by the tree through a Bookmark pointer is
// still counted.
struct CountedBookmark : UrlBookmark {
  explicit CountedBookmark(const std::string& guid) : UrlBookmark(u"t", "http://x/", guid) {}
  ~CountedBookmark() override { ++g_destroyed; }
};

// Root: b0, b1, folder F [c0, c1, c2], each a counted bookmark.
class BookmarkTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InsertChild(new CountedBookmark("B0"), 0);
    root_.InsertChild(new CountedBookmark("B1"), 1);
    folder_ = new BookmarkFolder(u"F", "F");
    root_.InsertChild(folder_, 2);
    for (int i = 0; i < 3; ++i) folder_->InsertChild(new CountedBookmark("C" + std::to_string(i)), i);
  }
  // A space follows each GUID, the last one too, so expected strings end in a space.
  std::string Order(BookmarkFolder* folder) {
    std::string out;
    for (int i = 0; i < folder->GetChildCount(); ++i) out += folder->GetChild(i)->guid() + " ";
    return out;
  }

  RootBookmarkFolder root_;
  BookmarkFolder* folder_ = nullptr;
};

TEST_F(BookmarkTreeTest, WalkAndCounts) {
  std::string visits;
  ForEachBookmarkChild(&root_, 1, [&visits](Bookmark* item, int index) {
    visits += item->guid() + ":" + std::to_string(index) + " ";
  });
  // The index restarts in each folder: C0 is 0 although F, visited just before it, is 2.
  EXPECT_EQ(visits, "B0:0 B1:1 F:2 C0:0 C1:1 C2:2 ");
  visits.clear();
  ForEachBookmarkChild(&root_, 0, [&visits](Bookmark* item, int) { visits += item->guid() + " "; });
  EXPECT_EQ(visits, "B0 B1 F ");
  // Six are B0, B1, F and C0 to C2; the root is left out.
  EXPECT_EQ(CountBookmarkItems(&root_), 6);
  EXPECT_EQ(CountBookmarkFolders(&root_), 1);
  EXPECT_EQ(CountBookmarkItems(nullptr), 0);
  EXPECT_EQ(CountBookmarkFolders(nullptr), 0);
  RootBookmarkFolder empty;
  EXPECT_EQ(CountBookmarkItems(&empty), 0);
  EXPECT_TRUE(empty.IsRootFolder());
  EXPECT_FALSE(folder_->IsRootFolder());
}

TEST_F(BookmarkTreeTest, FindByGuidSearchesPreOrderBelowTheFolder) {
  EXPECT_EQ(root_.FindByGUID("C1"), folder_->GetChild(1));
  EXPECT_EQ(root_.FindByGUID("F"), folder_);
  EXPECT_EQ(folder_->FindByGUID("F"), nullptr);  // the folder itself is not tested
  EXPECT_EQ(root_.FindByGUID("nobody"), nullptr);
  // A duplicate deeper down loses to the first in pre-order.
  auto* inner = new BookmarkFolder(u"", "");
  folder_->InsertChild(inner, 0);
  inner->InsertChild(new UrlBookmark(u"dup", "", "B1"), 0);
  EXPECT_EQ(root_.FindByGUID("B1"), root_.GetChild(1));
}

TEST_F(BookmarkTreeTest, ChildOperations) {
  EXPECT_EQ(root_.GetChild(-1), nullptr);
  EXPECT_EQ(root_.GetChild(3), nullptr);
  EXPECT_EQ(root_.GetIndexOf(folder_), 2);
  // Only direct children have an index, and C0 is a grandchild of the root.
  EXPECT_EQ(root_.GetIndexOf(folder_->GetChild(0)), -1);
  EXPECT_EQ(folder_->GetChild(0)->parent(), folder_);

  // The target index counts without the moved item: taking C0 out leaves C1 C2, and index 2 then
  // puts it last.
  folder_->MoveChild(folder_->GetChild(0), folder_, 0, 2);
  EXPECT_EQ(Order(folder_), "C1 C2 C0 ");
  folder_->MoveChild(folder_->GetChild(2), folder_, 2, 0);
  EXPECT_EQ(Order(folder_), "C0 C1 C2 ");
  Bookmark* b0 = root_.GetChild(0);
  root_.MoveChild(b0, folder_, 0, 1);
  EXPECT_EQ(Order(folder_), "C0 B0 C1 C2 ");
  EXPECT_EQ(b0->parent(), folder_);
  // With B0 gone, B1 has moved up to index 0 of the root.
  root_.MoveChild(root_.GetChild(0), folder_, 0, 99);  // out of range: the end
  EXPECT_EQ(Order(folder_), "C0 B0 C1 C2 B1 ");

  g_destroyed = 0;
  root_.DeleteChild(folder_);  // the folder with its subtree
  // C0 to C2 and the moved B0 and B1 make five; the folder itself is not a counted type.
  EXPECT_EQ(g_destroyed, 5);
  EXPECT_EQ(root_.GetChildCount(), 0);
}

TEST(BookmarkTest, TitleWordsAndFolderUrl) {
  UrlBookmark bookmark(u"Daily NEWS, daily", "http://n/", "");
  // Words come in lower case without the comma, in title order, and a repeated word stays.
  EXPECT_EQ(bookmark.GetTitleWords(), (std::vector<base::string16>{u"daily", u"news", u"daily"}));
  EXPECT_EQ(bookmark.guid().size(), 36u);
  bookmark.SetTitle(u"");
  EXPECT_TRUE(bookmark.GetTitleWords().empty());
  BookmarkFolder folder(u"f", "");
  folder.SetURL("http://not-for-folders/");
  EXPECT_TRUE(folder.url().empty());
  // Both were given an empty GUID, and each got one of its own.
  EXPECT_NE(folder.guid(), bookmark.guid());
}

}  // namespace
}  // namespace zarvo
