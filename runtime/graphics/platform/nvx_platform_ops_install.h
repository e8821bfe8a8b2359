// The install of the graphics platform operation table at runtime start: a table of
// do-nothing defaults with the runtime's own functions in the slots it has them for, kept
// in the global record (NvxGlobals::platformOps) until shutdown.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxGraphicsContext;
struct NvxImage;
struct NvxPlatformOps;

// Builds the table into the global record (an installed one is replaced); 2 when memory
// runs out.
int NvxPlatformOps_install(void);
// Frees the global record's table; nothing when there is none.
void NvxPlatformOps_destroy(void);
// Fills a table: the defaults, then the Core Text slots (0-6), the image decoder (7), the
// inflater (8-10) and the script tests (11, 12). Returns the table.
NvxPlatformOps* NvxPlatformOps_fill(NvxPlatformOps* table);
// The module that installs the table at NvxGlobals_init and frees it at shutdown.
extern const NvxGlobalsModule NvxPlatformOps_globalsModule;

// Slot 7: decodes the bytes with the runtime's own decoders (raw 'R', JPEG, PNG, WebP)
// through a drawing context over the graphics context, converted to its preferred type.
// The image (a new reference) or null; *status (may be null) 0 on success, 4 when the
// decoded image object could not hand over its image for want of memory, 1 for any other
// failure (no drawing context, bad or unknown data: the decoders report no image alike).
NvxImage* NvxPlatformOps_decodeImage(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length,
                                     int32_t reserved, int32_t* status);

// Slot 11: whether Hebrew text can be shown (bit value 2 of the script capabilities).
bool NvxPlatformOps_supportsHebrew(void);
// Slot 12: whether Arabic text can be shown (bit value 4 or 8).
bool NvxPlatformOps_supportsArabic(void);
