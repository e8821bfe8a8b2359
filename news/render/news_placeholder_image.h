// Fully transparent PNG images of a given size as "data:" URLs, for template pages that ask
// for an image not in the cache yet: the page keeps its layout until the image arrives.
// The ten most recently asked sizes are kept; the cache is not locked and is used on one
// thread (the news engine's).
#pragma once

#include <cstdint>

struct NewsTemplateValue;

// Fills `out` with a string value, not owned: "data:image/png;base64," and the Base64 text
// of a transparent grey-and-alpha PNG of width × height. The text stays valid until ten
// newer sizes have been asked for; callers that keep it longer copy it. A width or height
// of 0, or more than kNewsPlaceholderImageMaxPixels pixels, leaves `out` undefined.
void NewsPlaceholderImage_dataURL(NewsTemplateValue* out, unsigned width, unsigned height);

// Whether the URL of that size is in the cache now.
bool NewsPlaceholderImage_isCached(unsigned width, unsigned height);

// Placeholders stand for pictures on a phone or tablet page; larger sizes are refused.
constexpr uint64_t kNewsPlaceholderImageMaxPixels = uint64_t(4096) * 4096;
