// Test support for the favorites: a storage that writes down what the collection asks of
// it into a FakeStorageState (store_test_util.h), which the test drives. Tests include
// this header; it is not part of the library.
#pragma once

#include "stores/favorites/favorite_storage.h"
#include "stores/store_util/testing/store_test_util.h"

typedef zarvo::FakeStorageState<FavoriteStorage, FavoriteSnapshot> FakeFavoriteStorageState;

class FakeFavoriteStorage : public zarvo::FakeStorageBase<FavoriteStorage, FavoriteSnapshot> {
 public:
  using FakeStorageBase::FakeStorageBase;
  void SaveFavoriteData(const scoped_refptr<FavoriteSnapshot>& snapshot, const SaveCallback& reply) override {
    RecordSave(snapshot, reply);
  }
  void SafeSaveFavoriteDataOnExit(const scoped_refptr<FavoriteSnapshot>& snapshot) override {
    RecordExitSave(snapshot);
  }
};
