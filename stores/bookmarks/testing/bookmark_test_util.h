// Test support for the bookmarks: a storage that writes down what the collection asks of
// it into a FakeStorageState (store_test_util.h), which the test drives. Tests include
// this header; it is not part of the library.
#pragma once

#include "stores/bookmarks/bookmark_storage.h"
#include "stores/store_util/testing/store_test_util.h"

typedef zarvo::FakeStorageState<BookmarkStorage, BookmarkSnapshot> FakeBookmarkStorageState;

class FakeBookmarkStorage : public zarvo::FakeStorageBase<BookmarkStorage, BookmarkSnapshot> {
 public:
  using FakeStorageBase::FakeStorageBase;
  void SaveBookmarkData(const scoped_refptr<BookmarkSnapshot>& snapshot, const SaveCallback& reply) override {
    RecordSave(snapshot, reply);
  }
  void SafeSaveBookmarkDataOnExit(const scoped_refptr<BookmarkSnapshot>& snapshot) override {
    RecordExitSave(snapshot);
  }
};
