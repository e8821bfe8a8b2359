// The serialized form of a favorite's properties: the `serialized_data` column of
// favorites.db, a pickle (sdk/base/pickle.h: a 4-byte payload size, then 32-bit
// little-endian values, each starting on a multiple of 4 bytes, zero padded).
//
// Version 3, the one written:
//   int32   format marker, written as 1 (not checked on reading)
//   int32   n, the number of keywords
//   n x     string16: int32 length in UTF-16 units, the units, padding
//   int32   system_flag (0 or 1)
//   int32   aux_flag (0 or 1)
//   string  aux_text: int32 length in bytes, the bytes, padding
//   int32   activation_count, push_channel, push_id, folder_push_id, push_checksum
// Version 2 is the same without the format marker (the payload starts with n); its
// system_flag is not carried over when a file is migrated.
//
// The title, URL, GUID, position, kind and parent have columns of their own. The
// reference and state of a reference are never saved.
#pragma once

#include "sdk/base/pickle.h"

struct FavoriteItemData;


const int kFavoriteDataFormatMarker = 1;

base::Pickle SerializeFavoriteData(const FavoriteItemData& data);
// Reads the fields in order into *data, stopping at the first one that is not there
// whole: what was read is kept, the rest keeps its value. False when not every field
// could be read.
bool DeserializeFavoriteData(FavoriteItemData* data, const base::Pickle& pickle);
// The same for the version-2 layout.
bool DeserializeFavoriteDataVersion2(FavoriteItemData* data, const base::Pickle& pickle);

