// DovraDelegate: the Speed Dial tree's delegate on the program's side. Thumbnails are
// rendered by the program, the partner-content store is handed to it, activations and
// removals of partner content are reported to it, and its older favorites are walked
// into the tree's importer once. Every call is a call of one of the program's exports.
//
// A call that fails inside the program is logged and dropped: the tree goes on without
// the answer (a thumbnail stays missing, an import stops where it failed). The import
// brings nothing from a program whose root is no folder, and no entry without an address.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "stores/mobile_favorites/mobile_favorites.h"

class DovraDelegate : public mobile::FavoritesDelegate {
 public:
  // The program's id of its root folder.
  static const int32_t kProgramRoot = -1;

  void SetRequestGraphicsSizes(int first, int second) override;
  void RequestThumbnail(int64_t id, const std::string& url_spec, const std::string& file_name,
                        ThumbnailReceiver* receiver) override;
  void CancelThumbnailRequest(int64_t id) override;
  // Null hands the program no store.
  void SetPartnerContentStore(PartnerContentInterface* store) override;
  void PartnerContentActivated() override;
  void PartnerContentRemoved(int push_id) override;
  bool ImportLegacyFavorites(FavoritesImporter* importer) override;
  // "@2x" on a screen of scale exactly 2, otherwise null.
  const char* GetImageSuffix() override;

  int32_t savedPagesFolder() const { return saved_pages_folder_; }
  int32_t legacyBookmarksFolder() const { return legacy_bookmarks_folder_; }

 private:
  void ImportEntry(FavoritesImporter* importer, int32_t id, std::set<int32_t>* visited);
  void ImportFolder(FavoritesImporter* importer, int32_t id, std::set<int32_t>* visited);
  void ImportLeaf(FavoritesImporter* importer, int32_t id);

  int32_t saved_pages_folder_ = 0;
  int32_t legacy_bookmarks_folder_ = -1;
};
