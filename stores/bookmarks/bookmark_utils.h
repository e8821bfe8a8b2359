// Walks and counts over a bookmark folder, for the collection's lookups and saves and for
// the usage counts reported for the root folder.
#pragma once

#include <functional>

namespace zarvo {
class Bookmark;
class BookmarkFolder;
}  // namespace zarvo

// Calls callback(child, index in its folder) for every child, depth-first pre-order when
// `recursive` is 1 (a folder before its subtree, its subtree before its next sibling),
// otherwise for the direct children only. The child count is read anew after every call.
void ForEachBookmarkChild(zarvo::BookmarkFolder* folder, int recursive,
                          const std::function<void(zarvo::Bookmark*, int)>& callback);
// Items (bookmarks and folders) below the folder at any depth, itself not counted; 0 for
// a null folder.
int CountBookmarkItems(zarvo::BookmarkFolder* folder);
// Folders below the folder at any depth; 0 for a null folder.
int CountBookmarkFolders(zarvo::BookmarkFolder* folder);
