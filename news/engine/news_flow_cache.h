// The engine's cache entries: their names, and the read-back of the cache folder when the
// engine starts.
//
// Names are plain file names the engine builds. Every part of a name that comes from the
// service (country and language codes, versions, template names, article ids) is
// URL-encoded (NewsFlow_urlEncode), so no name holds "/", "\" or a NUL, or is "." or "..".
// Template, country-list, icon and article-page names are cut to 511 bytes, never inside
// an escape.
//
//   categories_top_loc_<ll>_[<country>_<language>_]18   a category-list reply, as received
//   countries_<ll>_<version>                             the country and language pairs
//   template_<name>_<ll>_<version>                       a template's text
//   caticon_<MD5 of the icon's URL text>                 a category icon
//   thumb_[<picture>[_<parameter>]_]<id>, image_...         an article's thumbnail, large image
//   full_<id>_<figure>_image                             a figure of a full content
//   adimg_<feed id>                                      an ad's image
//   article-<id>.html                                    an expanded article page
//   articles, feedback                                   the engine's own documents
//
// <ll> is the locale given at creation. Anything else found in the folder at start is
// removed, never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

inline constexpr size_t kNewsFlowNameMaximum = 511;

// The prefixes of the pictures' names: what the name builders start with, what the
// read-back of the folder keeps while something claims it, and what the host checks a
// downloaded picture by.
inline constexpr char kNewsFlowThumbnailPrefix[] = "thumb_";
inline constexpr char kNewsFlowImagePrefix[] = "image_";
inline constexpr char kNewsFlowFigurePrefix[] = "full_";
inline constexpr char kNewsFlowCategoryIconPrefix[] = "caticon_";
inline constexpr char kNewsFlowAdImagePrefix[] = "adimg_";

// Whether the name has the form of one of the entries above: a prefix with something
// after it, an article page with an id, or one of the engine's two documents. The host
// lists and removes only such names, so a file of someone else's in the folder stays.
bool NewsFlow_isEntryName(const char* name, size_t length);
// Whether the entry is an article's picture (thumbnail, large image or figure): the
// engine answers a missing one with the placeholder. A category's icon is not one: the
// tiles wait for every chosen icon, so a missing icon would hold the whole feed back.
bool NewsFlow_isArticlePictureName(const char* name, size_t length);

// Whether an encoded version may stand in a name: it begins with "18" (the client id) and
// then either continues with an encoded "/" or holds no escape at all.
bool NewsFlow_isValidVersion(const char* encoded, size_t length);

// Names, newly allocated (malloc); null when memory runs out. A null version is "".
char* NewsFlow_countryListName(const NewsFlow* flow, const char* version);
char* NewsFlow_templateName(const NewsFlow* flow, const char* name, const char* version);
char* NewsFlow_categoryIconName(const NewsFlow* flow, const char* url);
char* NewsFlow_articlePageName(const char* articleId);
// Names built into the engine's name builders (thumbnail or large image, figure, ad
// image); false when memory runs out. The picture kind (a template's picture name, such
// as "w120") and its parameter may be null.
bool NewsFlow_buildPictureName(NewsFlow* flow, bool large, const char* picture, const char* parameter,
                               const char* articleId);
bool NewsFlow_buildFigureName(NewsFlow* flow, const char* articleId, uint32_t figure);
bool NewsFlow_buildAdImageName(NewsFlow* flow, uint32_t feedId);

// Cache entries found at start that stay only while something claims them (category
// icons, thumbnails, large images).
struct NewsFlowCacheCandidates {
  char** names;  // sorted by bytes
  bool* claimed;
  uint32_t count;
};
// Claims the candidate of that name; false when there is none.
bool NewsFlowCacheCandidates_claim(NewsFlowCacheCandidates* candidates, const char* name);

// Reads the cache folder back (through listCache) and restores the country list, the
// templates and an older category list, claims the icons of cached category lists, and
// removes what it cannot use. Called once by the host after creation, before the network
// is reported.
void NewsFlow_loadCache(NewsFlow* flow);
