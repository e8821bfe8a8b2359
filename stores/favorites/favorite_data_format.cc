/*
 * Converts a favorite's keywords, flags and other saved properties to a pickle and back. Writing
 * puts a marker first and then the fields in a fixed order; both readers share one field reader
 * and differ only in whether they consume the marker before it. The fields carry no tags, so the
 * writing and reading order must change together.
 */
#include "stores/favorites/favorite_data_format.h"

#include "stores/favorites/favorite_item.h"

namespace {

// Reads the flag as an int, so any nonzero value counts as true. The target is left alone when the
// read fails.
bool ReadFlag(base::PickleIterator* it, bool* flag) {
  int value;
  if (!it->ReadInt(&value)) return false;
  *flag = value != 0;
  return true;
}

// Everything after the format marker: the whole version-2 payload.
bool ReadFields(base::PickleIterator* it, FavoriteItemData* data) {
  int count;
  if (!it->ReadLength(&count)) return false;
  // Cleared only after the count was read, so an empty payload leaves the caller's keywords as
  // they are.
  data->keywords.clear();
  // The count comes from the file: nothing is reserved for it, each keyword is read
  // (and must be there whole) before it is kept.
  for (int i = 0; i < count; ++i) {
    base::string16 keyword;
    if (!it->ReadString16(&keyword)) return false;
    data->keywords.push_back(std::move(keyword));
  }
  return ReadFlag(it, &data->system_flag) && ReadFlag(it, &data->aux_flag) &&
         it->ReadString(&data->aux_text) && it->ReadInt(&data->activation_count) &&
         it->ReadInt(&data->push_channel) && it->ReadInt(&data->push_id) &&
         it->ReadInt(&data->folder_push_id) && it->ReadInt(&data->push_checksum);
}

}  // namespace

base::Pickle SerializeFavoriteData(const FavoriteItemData& data) {
  base::Pickle pickle;
  pickle.WriteInt(kFavoriteDataFormatMarker);
  pickle.WriteInt(static_cast<int>(data.keywords.size()));
  for (const base::string16& keyword : data.keywords) pickle.WriteString16(keyword);
  pickle.WriteBool(data.system_flag);
  pickle.WriteBool(data.aux_flag);
  pickle.WriteString(data.aux_text);
  pickle.WriteInt(data.activation_count);
  pickle.WriteInt(data.push_channel);
  pickle.WriteInt(data.push_id);
  pickle.WriteInt(data.folder_push_id);
  pickle.WriteInt(data.push_checksum);
  return pickle;
}

bool DeserializeFavoriteData(FavoriteItemData* data, const base::Pickle& pickle) {
  base::PickleIterator it(pickle);
  int marker;
  return it.ReadInt(&marker) && ReadFields(&it, data);
}

bool DeserializeFavoriteDataVersion2(FavoriteItemData* data, const base::Pickle& pickle) {
  base::PickleIterator it(pickle);
  return ReadFields(&it, data);
}

