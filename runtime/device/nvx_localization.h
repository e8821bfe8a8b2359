// Localized texts: the application layer and the runtime look up every text the user
// sees by an "IDS_" key in the application bundle's strings tables.
//
// With the user default "longest-strings" set (read once per process), a lookup returns
// the widest translation among the bundle's languages instead, measured in the
// application's Open Sans font at size 10 (a layout check for translators). Measuring
// needs the platform services' text width; without it the user's language is used.
//
// Any thread: lookups are serialised (the widest-text check measures on the calling thread).
#pragma once

#include <cstdint>
#include <string>

// The text for a UTF-8 key (length -1: up to the terminator); the key itself when the
// tables have no translation. A null key gives an empty text.
std::string NvxLocalization_getString(const char* key, int32_t length);
// The text for a 0-terminated key: what the views ask for.
inline std::string Localized(const char* key) { return NvxLocalization_getString(key, -1); }

// Forgets what was read once per process (the "longest-strings" default and the language
// bundles), so that the next lookup reads them again. For tests.
void NvxLocalization_reset(void);
