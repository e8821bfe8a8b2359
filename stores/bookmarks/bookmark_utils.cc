#include "stores/bookmarks/bookmark_utils.h"

#include <vector>

#include "stores/bookmarks/bookmark.h"

void ForEachBookmarkChild(zarvo::BookmarkFolder* folder, int recursive,
                          const std::function<void(zarvo::Bookmark*, int)>& callback) {
  if (!folder) return;
  // Depth-first pre-order with a stack of its own: the tree may be far deeper than the
  // thread's stack. Each folder's child count is read anew after every child.
  struct Level {
    zarvo::BookmarkFolder* folder;
    int next;
  };
  std::vector<Level> path = {{folder, 0}};
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next >= level.folder->GetChildCount()) {
      path.pop_back();
      continue;
    }
    const int index = level.next++;
    zarvo::Bookmark* child = level.folder->GetChild(index);
    callback(child, index);
    if (recursive == 1 && child->GetType() == 1) path.push_back({static_cast<zarvo::BookmarkFolder*>(child), 0});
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
