/*
 * Walks a bookmark tree in pre-order, and counts entries by running that walk with a counting
 * callback. The starting folder itself is never passed to the callback, so neither count includes
 * it; a null folder counts as zero.
 */
#include "common/bookmarks/bookmark_utils.h"

#include "common/bookmarks/bookmark.h"

void ForEachBookmarkChild(zarvo::BookmarkFolder* folder, int recursive,
                          const std::function<void(zarvo::Bookmark*, int)>& callback) {
  if (!folder) return;
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    zarvo::Bookmark* child = folder->GetChild(i);
    callback(child, i);
    // A recursive walk reads the child again after its callback, which must therefore not free it.
    if (recursive == 1 && child->GetType() == 1)
      ForEachBookmarkChild(static_cast<zarvo::BookmarkFolder*>(child), 1, callback);
  }
}

int CountBookmarkItems(zarvo::BookmarkFolder* folder) {
  int count = 0;
  ForEachBookmarkChild(folder, 1, [&count](zarvo::Bookmark*, int) { ++count; });
  return count;
}

int CountBookmarkFolders(zarvo::BookmarkFolder* folder) {
  int count = 0;
  ForEachBookmarkChild(folder, 1, [&count](zarvo::Bookmark* item, int) { count += item->GetType() == 1; });
  return count;
}
