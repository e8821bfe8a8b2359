// The files the user picked for the file-upload fields of pages. A page never names a
// file itself: when the user picks one, the picked file is kept here under a token drawn
// at random, and the form field takes the token as its value. The token travels in the
// posted form data; only a token that was drawn here, for the same field name, turns
// back into a file to upload (VeskRequest_setParameter kind 12). A path typed into a
// page, or a token of another field, uploads nothing.
//
// Process-wide, main thread only. The most recent picks are kept (VESK_UPLOAD_FILES_KEPT);
// an older one is forgotten.
#pragma once

#include <cstdint>

inline constexpr int32_t VESK_UPLOAD_FILES_KEPT = 16;
// Hex digits of a token.
inline constexpr int32_t VESK_UPLOAD_TOKEN_LENGTH = 32;

// Keeps the runtime path of the file picked for the field and writes its token (NUL-
// terminated) into `token`, which holds VESK_UPLOAD_TOKEN_LENGTH + 1 bytes. 0; 4 for a
// null or empty argument; 2 when memory runs out; 1 when no random token can be drawn.
int VeskUploadFiles_add(const char* fieldName, const char* path, char* token);
// The path kept for the token when it was drawn for this field (compared byte for byte
// over both lengths); null otherwise. Borrowed until the next add or clear.
const char* VeskUploadFiles_find(const char* fieldName, uint32_t fieldNameLength, const char* token,
                                 uint32_t tokenLength);
// Forgets every pick.
void VeskUploadFiles_clear(void);
