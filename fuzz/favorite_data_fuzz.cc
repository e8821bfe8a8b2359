// The serialized properties of a favorite, as read from a favorites.db file (both layout
// versions): no crash and no read outside the bytes; what reads whole writes back the
// same and reads again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stores/favorites/favorite_data_format.h"
#include "stores/favorites/favorite_item.h"

namespace {

bool SameFields(const FavoriteItemData& a, const FavoriteItemData& b) {
  return a.keywords == b.keywords && a.system_flag == b.system_flag && a.aux_flag == b.aux_flag &&
         a.aux_text == b.aux_text && a.activation_count == b.activation_count &&
         a.push_channel == b.push_channel && a.push_id == b.push_id && a.folder_push_id == b.folder_push_id &&
         a.push_checksum == b.push_checksum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::Pickle pickle(reinterpret_cast<const char*>(data), size);
  FavoriteItemData v2;
  DeserializeFavoriteDataVersion2(&v2, pickle);
  FavoriteItemData v3;
  if (!DeserializeFavoriteData(&v3, pickle)) return 0;
  FavoriteItemData again;
  if (!DeserializeFavoriteData(&again, SerializeFavoriteData(v3)) || !SameFields(v3, again)) abort();
  return 0;
}
