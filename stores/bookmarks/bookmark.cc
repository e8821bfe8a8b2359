#include "stores/bookmarks/bookmark.h"

#include <algorithm>

#include "sdk/base/guid.h"
#include "stores/suggestion/title_word_index.h"

namespace zarvo {

Bookmark::Bookmark(const base::string16& title, const std::string& url, const std::string& guid)
    : title_(title), url_(url), guid_(guid.empty() ? base::GenerateGUID() : guid) {}

Bookmark::~Bookmark() = default;

std::vector<base::string16> Bookmark::GetTitleWords() const { return TitleWordIndex::ExtractWords(title_); }

BookmarkFolder::~BookmarkFolder() {
  // The subtree is taken apart with a list of its own, not by recursion: a chain of
  // folders can be far deeper than the stack. Every folder is emptied before it is
  // deleted, so that no destructor below this one has anything left to do.
  std::vector<Bookmark*> pending;
  pending.swap(children_);
  while (!pending.empty()) {
    Bookmark* item = pending.back();
    pending.pop_back();
    if (item->GetType() == 1) {
      std::vector<Bookmark*>& below = static_cast<BookmarkFolder*>(item)->children_;
      pending.insert(pending.end(), below.begin(), below.end());
      below.clear();
    }
    delete item;
  }
}

Bookmark* BookmarkFolder::GetChild(int index) const {
  return index >= 0 && index < GetChildCount() ? children_[index] : nullptr;
}

int BookmarkFolder::GetIndexOf(const Bookmark* item) const {
  auto it = std::find(children_.begin(), children_.end(), item);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

Bookmark* BookmarkFolder::FindByGUID(const std::string& guid) const {
  // Depth-first pre-order with a stack of its own (the tree may be deeper than the
  // thread's stack): each child is tested before its own children are searched.
  struct Level {
    const BookmarkFolder* folder;
    size_t next;
  };
  std::vector<Level> path = {{this, 0}};
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next >= level.folder->children_.size()) {
      path.pop_back();
      continue;
    }
    Bookmark* child = level.folder->children_[level.next++];
    if (child->guid() == guid) return child;
    if (child->GetType() == 1) path.push_back({static_cast<BookmarkFolder*>(child), 0});
  }
  return nullptr;
}

void BookmarkFolder::InsertChild(Bookmark* item, int index) {
  if (index < 0 || index > GetChildCount()) index = GetChildCount();
  children_.insert(children_.begin() + index, item);
  item->set_parent(this);
}

void BookmarkFolder::DeleteChild(Bookmark* item) {
  auto it = std::find(children_.begin(), children_.end(), item);
  if (it == children_.end()) return;
  children_.erase(it);
  delete item;
}

void BookmarkFolder::MoveChild(Bookmark* item, BookmarkFolder* target, int old_index, int new_index) {
  if (GetChild(old_index) != item) return;
  // Unlinking first and inserting at the requested index is the same as linking the item
  // at that index (one further on when it still held an earlier place) and then dropping
  // its old link.
  children_.erase(children_.begin() + old_index);
  target->InsertChild(item, new_index);
}

}  // namespace zarvo
