// Test support for the bookmark browser: a real bookmark collection over "bookmarks.db" in
// a fresh folder, on the process's UI loop and a database thread of its own, that a test
// can close (the exit save writes what is pending) and open again over the same file; and
// a one-line picture of a bookmark tree. Tests include this header; it is not part of the
// library.
#pragma once

#include <memory>
#include <string>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/run_loop.h"
#include "services/threads/chromium_thread.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/store_util/testing/store_test_util.h"

namespace bookmarks_testing {

class BookmarksHome {
 public:
  BookmarksHome() { ChromiumThread::setupUIThread(); }
  ~BookmarksHome() { Close(); }

  // A collection over the folder's file, loaded; false when it did not load.
  bool Open() {
    Close();
    collection_ = new BookmarkCollectionImpl(std::make_unique<BookmarkDBStorage>(dir_.path(), db_.runner()),
                                             ChromiumThread::uiThread()->proxy());
    Settle();
    return collection_->IsLoaded();
  }
  // Lets the collection go: what is unsaved is written on the way.
  void Close() {
    if (!collection_) return;
    collection_ = nullptr;
    Settle();
  }
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      db_.Flush();
      sdk::RunLoop::main().runUntilIdle();
    }
  }
  zarvo::BookmarkCollection* collection() const { return collection_.get(); }

 private:
  zarvo::StoreTestDatabaseThread db_;
  zarvo::StoreTestDir dir_;
  scoped_refptr<BookmarkCollectionImpl> collection_;
};

// "a, F[b, c], d": titles in order, a folder's items in brackets; with urls, each
// bookmark's URL in angle brackets after its title.
inline std::string Describe(const zarvo::BookmarkFolder* folder, bool urls = false) {
  std::string out;
  for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
    const zarvo::Bookmark* item = folder->GetChild(i);
    if (i) out += ", ";
    out += base::UTF16ToUTF8(item->title());
    if (item->GetType() == 1)
      out += "[" + Describe(static_cast<const zarvo::BookmarkFolder*>(item), urls) + "]";
    else if (urls)
      out += " <" + item->url() + ">";
  }
  return out;
}

}  // namespace bookmarks_testing
