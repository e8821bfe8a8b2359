// The engine's side of template expansion: the root variables, the members of articles,
// pictures, full contents, figures, media, category icons, ads and skins, and the
// expansion of tiles and pages.
#include "news/engine/news_flow_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_text.h"
#include "news/engine/news_flow_values_internal.h"
#include "sdk/foundation/byte_sink.h"
#include "news/render/news_placeholder_image.h"
#include "news/render/news_template.h"

using namespace news_flow_values;

namespace news_flow_values {

// A null text leaves `out` as it came in, so callers can pass the result of a failed lookup
// straight through. With `owned` true the renderer frees the text, which must then be a heap
// allocation. Text that belongs to JSON, a skin or the engine goes in with false.
void SetString(NewsTemplateValue* out, const char* text, bool owned) {
  if (!text) return;
  out->type = NewsTemplateValue_string;
  out->string = text;
  out->stringOwned = owned;
}

// The range check comes before the cast, so a value such as 3000000000 stays undefined instead of
// wrapping to a negative number.
void SetInteger(NewsTemplateValue* out, int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) return;
  out->type = NewsTemplateValue_integer;
  out->integer = int32_t(value);
}

void SetBoolean(NewsTemplateValue* out, bool value) {
  out->type = NewsTemplateValue_boolean;
  out->boolean = value;
}

// A null payload leaves the value undefined, so a failed allocation can be passed in directly.
// `lookup` is what the renderer calls for the object's members, and it must expect exactly this
// payload type because the type is lost in the void pointer.
void SetObject(NewsTemplateValue* out, void* payload, NewsTemplateLookupFn lookup, bool owned) {
  if (!payload) return;
  out->type = NewsTemplateValue_object;
  out->object = payload;
  out->lookup = lookup;
  out->objectOwned = owned;
}

void SetArray(NewsTemplateValue* out, void* payload, NewsTemplateIndexFn index, bool owned) {
  if (!payload) return;
  out->type = NewsTemplateValue_array;
  out->object = payload;
  out->index = index;
  out->objectOwned = owned;
}

bool IntegerMember(const cJSON* object, const char* key, int64_t* value) {
  return NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(object, key), INT32_MIN, INT32_MAX, value);
}

// Width may already be written when height turns out to be missing, so both are reset before
// returning false. With width 400 and no height the caller gets 0, 0 and not 400, 0. A size of
// zero still returns true, so callers that divide must test the width themselves.
bool ImageSize(const NewsFlowItem* item, int64_t* width, int64_t* height) {
  const cJSON* image = cJSON_GetObjectItemCaseSensitive(item->properties, "image");
  *width = *height = 0;
  if (IntegerMember(image, "width", width) && IntegerMember(image, "height", height) && *width >= 0 && *height >= 0)
    return true;
  *width = *height = 0;
  return false;
}

// Leaves `out` untouched for a zero, negative or oversized dimension. The upper bound also keeps
// the casts to unsigned from cutting the value.
void BlankPicture(NewsTemplateValue* out, int64_t width, int64_t height) {
  if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX)
    NewsPlaceholderImage_dataURL(out, unsigned(width), unsigned(height));
}

}  // namespace news_flow_values

namespace {

NewsFlowTemplateContext* Context(void* data) { return static_cast<NewsFlowTemplateContext*>(data); }

void ArticleMember(NewsTemplateValue* out, void* data, void* object, const char* name);

// --- JSON properties ---

void JSONMember(NewsTemplateValue* out, void*, void* object, const char* name);

// Maps a JSON value to a template value without copying, so strings and objects stay tied to the
// article's JSON tree. A null pointer or a JSON null matches no branch and leaves `out` undefined,
// which is how missing members are reported.
void JSONValue(NewsTemplateValue* out, const cJSON* value) {
  if (cJSON_IsString(value)) {
    SetString(out, value->valuestring, false);
  } else if (cJSON_IsBool(value)) {
    SetBoolean(out, cJSON_IsTrue(value));
  } else if (cJSON_IsNumber(value)) {
    int64_t number;
    // Whole numbers take the first branch. A fraction inside the 32-bit range is cut towards zero,
    // so 12.7 becomes 12, and a number outside the range stays undefined.
    if (NewsFlowJSON_integer(value, INT32_MIN, INT32_MAX, &number)) SetInteger(out, number);
    else if (value->valuedouble >= INT32_MIN && value->valuedouble <= INT32_MAX)
      SetInteger(out, int64_t(value->valuedouble));
  } else if (cJSON_IsObject(value)) {
    // The cast only satisfies the void payload; JSONMember reads the node and does not change it.
    // The node belongs to the article, hence not owned.
    SetObject(out, const_cast<cJSON*>(value), JSONMember, false);
  } else if (cJSON_IsArray(value)) {
    // Templates cannot index a JSON array. It reads as true, even when empty, so a template can
    // test that the property is there.
    SetBoolean(out, true);
  }
}

// A null object is allowed: cJSON finds nothing in it and the result is undefined. Chained reads
// such as a member of a missing "image" depend on this.
void JSONMember(NewsTemplateValue* out, void*, void* object, const char* name) {
  JSONValue(out, cJSON_GetObjectItemCaseSensitive(static_cast<cJSON*>(object), name));
}

// --- Category icons ---

void CategoryIconMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* category = static_cast<NewsFlowCategory*>(object);
  NewsFlow* flow = Context(data)->engine;
  // Also covers a category without icons, where no index is below the count.
  if (category->chosenIcon >= category->iconCount) return;
  const NewsFlowCategoryIcon* icon = &category->icons[category->chosenIcon];
  const bool dataURL = NewsFlow_isDataURL(icon->url);
  const bool cached = category->chosenPresent;
  if (!std::strcmp(name, "width")) {
    SetInteger(out, icon->width);
  } else if (!std::strcmp(name, "height")) {
    SetInteger(out, icon->height);
  } else if (!std::strcmp(name, "url")) {
    // An icon that is not in the cache is shown by its own URL, and a data URL carries its picture
    // itself, so neither asks the platform for a file.
    if (!cached || dataURL) {
      SetString(out, icon->url, false);
      return;
    }
    // The entry name is a heap string used for this one call. A null name and a null URL end in
    // the same fallback below.
    char* entry = NewsFlow_categoryIconName(flow, icon->url);
    char* url = entry ? flow->platform->getCacheURL(flow->platform->userdata, entry, nullptr, nullptr,
                                                    Context(data)->forArticlePage)
                      : nullptr;
    std::free(entry);
    if (url) {
      SetString(out, url, true);
      return;
    }
    // The flag said the icon was cached but no URL came back, so the flag is dropped and the icon
    // set is marked not ready. This read shows a blank of the icon's size, which keeps the layout
    // steady; a later read finds the flag false and gets the icon's own URL.
    category->chosenPresent = false;
    flow->iconsReady = false;
    BlankPicture(out, icon->width, icon->height);
  } else if (!std::strcmp(name, "path")) {
    if (dataURL) {
      SetString(out, icon->url, false);
      return;
    }
    // Without a cached file there is no path to give, so unlike "url" this stays undefined and
    // does not fall back to the icon's address.
    if (!cached) return;
    char* entry = NewsFlow_categoryIconName(flow, icon->url);
    char* path = entry ? flow->platform->getCachePath(flow->platform->userdata, entry) : nullptr;
    std::free(entry);
    if (path) {
      SetString(out, path, true);
      return;
    }
    category->chosenPresent = false;
    flow->iconsReady = false;
  }
}

NewsFlowCategory* CategoryOf(NewsFlow* flow, const NewsFlowItem* item) {
  return NewsFlow_findCategory(flow, NewsFlowJSON_string(item->properties, "category"));
}

// --- Images, full contents, figures and media ---

void ImageMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* item = static_cast<NewsFlowItem*>(object);
  int64_t width, height;
  bool sized = ImageSize(item, &width, &height);
  if (!std::strcmp(name, "aspectratio1000")) {
    // Height per thousand of width, rounded down: 400 by 300 gives 300 * 1000 / 400 = 750. The
    // 64-bit product cannot overflow for 32-bit sizes, and a quotient too large for 32 bits is
    // dropped by SetInteger.
    if (sized && width > 0) SetInteger(out, height * 1000 / width);
    return;
  }
  // While pictures are held back only "url" changes; width, height and the rest still come from
  // the JSON. A picture without a size gives undefined here, so a template's test of image.url
  // fails.
  if (!std::strcmp(name, "url") && Context(data)->imagePending) {
    if (sized) BlankPicture(out, width, height);
    return;
  }
  JSONMember(out, data, cJSON_GetObjectItemCaseSensitive(item->properties, "image"), name);
}

// What a figure or media object holds.
struct FigurePlace {
  NewsFlowItem* item;
  uint32_t figure;
  uint32_t media;
};

// Places are allocated one per value because the renderer frees each owned payload on its own.
// When memory runs out the result is null, which SetObject and SetArray turn into an undefined
// value.
FigurePlace* NewPlace(NewsFlowItem* item, uint32_t figure, uint32_t media) {
  auto* place = static_cast<FigurePlace*>(std::malloc(sizeof(FigurePlace)));
  if (place) *place = FigurePlace{item, figure, media};
  return place;
}

void MediaMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  const FigurePlace* place = static_cast<FigurePlace*>(object);
  NewsFlowContext_media(out, Context(data), place->item, place->figure, place->media, name);
}

// Media are indexed by type, not by number, and the first entry of that type wins. In a figure
// holding a video and then an image, media["image"] yields a place with media index 1.
void MediaIndex(NewsTemplateValue* out, void*, void* array, NewsTemplateValue index) {
  const FigurePlace* place = static_cast<FigurePlace*>(array);
  const NewsFlowFullContent* content = place->item->fullContent;
  if (index.type != NewsTemplateValue_string || !index.string || !content || place->figure >= content->figureCount)
    return;
  const NewsFlowFigure* figure = &content->figures[place->figure];
  for (uint32_t m = 0; m < figure->mediaCount; m++) {
    const char* type = NewsFlowJSON_string(figure->media[m].properties, "type");
    if (type && !std::strcmp(type, index.string)) {
      // A fresh place is made instead of handing on the array's own one, since both payloads are
      // owned and would otherwise be freed twice.
      SetObject(out, NewPlace(place->item, place->figure, m), MediaMember, true);
      return;
    }
  }
}

// The figure index is checked again here because the place stores just numbers and the content is
// read anew from the item. The 0 passed on for "media" is a filler: MediaIndex picks the real
// index.
void FigureMember(NewsTemplateValue* out, void*, void* object, const char* name) {
  const FigurePlace* place = static_cast<FigurePlace*>(object);
  const NewsFlowFullContent* content = place->item->fullContent;
  if (!content || place->figure >= content->figureCount) return;
  if (!std::strcmp(name, "caption"))
    SetString(out, content->figures[place->figure].caption, false);
  else if (!std::strcmp(name, "media"))
    SetArray(out, NewPlace(place->item, place->figure, 0), MediaIndex, true);
}

// The negative test must come before the cast to unsigned. With two figures, indexes 0 and 1
// answer and index 2 stays undefined.
void FigureIndex(NewsTemplateValue* out, void*, void* array, NewsTemplateValue index) {
  auto* item = static_cast<NewsFlowItem*>(array);
  const NewsFlowFullContent* content = item->fullContent;
  if (index.type != NewsTemplateValue_integer || index.integer < 0 || !content ||
      uint32_t(index.integer) >= content->figureCount)
    return;
  SetObject(out, NewPlace(item, uint32_t(index.integer), 0), FigureMember, true);
}

// The item itself is the payload of the "figure" array. It is lent, not owned, because the
// renderer must not free an article. Content that has not arrived gives an undefined "content" but
// still a defined "available".
void FullMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* item = static_cast<NewsFlowItem*>(object);
  if (!std::strcmp(name, "available"))
    SetBoolean(out, NewsFlow_fullContentComplete(Context(data)->engine, item));
  else if (!std::strcmp(name, "content"))
    SetString(out, item->fullContent ? item->fullContent->content : nullptr, false);
  else if (!std::strcmp(name, "figure"))
    SetArray(out, item, FigureIndex, false);
}

// --- Skin and ad ---

void SkinMember(NewsTemplateValue* out, void* data, void*, const char* name) {
  SetString(out, NewsFlow_skinVariable(Context(data)->engine, name), false);
}

// The ad values are fetched again for each member, because the object's payload is the article and
// not a copy of them. The image URL is handed to the renderer to free, while the alt text is lent.
void AdImageMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* item = static_cast<NewsFlowItem*>(object);
  NewsFlowTemplateContext* context = Context(data);
  NewsFlowAdValues ad{};
  if (!NewsFlow_availableAd(context->engine, item, &ad) || !ad.hasImage) return;
  if (!std::strcmp(name, "url")) SetString(out, NewsFlow_adImageURL(context->engine, item), true);
  else if (!std::strcmp(name, "alt")) SetString(out, ad.text, false);
  else if (!std::strcmp(name, "width")) SetInteger(out, ad.width);
  else if (!std::strcmp(name, "height")) SetInteger(out, ad.height);
}

// An ad offers either "image" or "text", not both. With an image, the text is reached as the
// image's "alt", so a template can choose its markup by testing which of the two is defined.
void AdMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* item = static_cast<NewsFlowItem*>(object);
  NewsFlowAdValues ad{};
  if (!NewsFlow_availableAd(Context(data)->engine, item, &ad)) return;
  if (!std::strcmp(name, "url")) SetString(out, ad.clickURL, false);
  else if (!std::strcmp(name, "image") && ad.hasImage) SetObject(out, item, AdImageMember, false);
  else if (!std::strcmp(name, "text") && !ad.hasImage) SetString(out, ad.text, false);
}

// --- Articles ---

void ArticleMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  auto* item = static_cast<NewsFlowItem*>(object);
  NewsFlow* flow = Context(data)->engine;
  if (!std::strcmp(name, "id")) {
    SetString(out, item->id, false);
  } else if (!std::strcmp(name, "categoryicon")) {
    // Reads the icon's URL directly, so the article member is a string where the function of the
    // same name gives an object. With no matching category the article's own JSON value is used.
    if (NewsFlowCategory* category = CategoryOf(flow, item))
      CategoryIconMember(out, data, category, "url");
    else
      JSONMember(out, data, item->properties, name);
  } else if (!std::strcmp(name, "image")) {
    // Defined when there is a non-empty picture URL, so a template can test `image` itself before
    // it reads members.
    if (NewsFlowItem_hasImage(item)) SetObject(out, item, ImageMember, false);
  } else if (!std::strcmp(name, "full")) {
    // The JSON "full" must be true for the object to exist; false, a number or a missing member
    // all read as undefined.
    if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item->properties, "full")))
      SetObject(out, item, FullMember, false);
  } else if (!std::strcmp(name, "summary")) {
    // The normalized copy is owned by the renderer. If none could be made, the original text is
    // lent instead, and a missing summary passes through as null and stays undefined.
    const char* summary = NewsFlowJSON_string(item->properties, "summary");
    if (char* normalized = summary ? NewsFlowText_normalizeLineBreaks(summary) : nullptr)
      SetString(out, normalized, true);
    else
      SetString(out, summary, false);
  } else if (!std::strcmp(name, "skin")) {
    // SkinMember ignores its object, but SetObject refuses a null payload, so the engine is passed
    // to make the value defined.
    SetObject(out, flow, SkinMember, false);
  } else {
    JSONMember(out, data, item->properties, name);
  }
}

// The layout's neighbour as an article object, false when there is none.
void Neighbour(NewsTemplateValue* out, NewsFlow* flow, NewsFlowItem* item, bool previous) {
  // Before there is a layout the answer is undefined; with a layout but no article on that side it
  // is false.
  NewsFlowLayout* layout = flow->layout;
  if (!layout) return;
  NewsFlowItem* other = previous ? layout->previous(layout->self, item) : layout->next(layout->self, item);
  if (other) SetObject(out, other, ArticleMember, false);
  else SetBoolean(out, false);
}

void OwnedOrFalse(NewsTemplateValue* out, char* text) {
  if (text) SetString(out, text, true);
  else SetBoolean(out, false);
}

}  // namespace

void NewsFlow_getTemplateVariable(NewsTemplateValue* out, void* data, void* object, const char* name) {
  NewsFlowTemplateContext* context = Context(data);
  NewsFlow* flow = context->engine;
  // A null object means a root name, answered for the context's article. A given object is taken
  // to be an article, and its names skip the root variables below.
  NewsFlowItem* item = object ? static_cast<NewsFlowItem*>(object) : context->article;
  if (!item) return;
  if (object) {
    ArticleMember(out, data, item, name);
    return;
  }
  const NewsFlowPlatform* platform = flow->platform;
  if (!std::strcmp(name, "columnwidth")) {
    SetInteger(out, flow->columnWidth);
  } else if (!std::strcmp(name, "quality")) {
    // Left undefined in a probing run, so what the probe learns does not take in the current
    // quality word.
    if (!context->probing) SetString(out, flow->qualityWord, false);
  } else if (!std::strcmp(name, "nocategory")) {
    SetBoolean(out, NewsFlowCategory_isTop(flow->currentCategory));
  } else if (!std::strcmp(name, "previous") || !std::strcmp(name, "next")) {
    // The two names differ in their first letter, which is enough to tell the direction.
    Neighbour(out, flow, item, name[0] == 'p');
  } else if (!std::strcmp(name, "previousurl") || !std::strcmp(name, "nexturl")) {
    OwnedOrFalse(out, platform->swipeURL ? platform->swipeURL(platform->userdata, item->id, name[0] == 'p') : nullptr);
  } else if (!std::strcmp(name, "url")) {
    // Root "url" hides the article's property of that name and yields the host's link with click
    // data; the plain address is still reached through a neighbour, as in next.url. The click data
    // is built only when the host can make such a link, and is freed once the link exists.
    char* clickData = platform->fullURL ? NewsFlow_clickData(flow, item) : nullptr;
    OwnedOrFalse(out, clickData ? platform->fullURL(platform->userdata, item->id, clickData) : nullptr);
    std::free(clickData);
  } else if (!std::strcmp(name, "ad")) {
    NewsFlowAdValues ad{};
    // The values here just decide whether there is an ad. The object carries the article, since
    // this local copy is gone when the renderer asks for members.
    if (NewsFlow_availableAd(flow, item, &ad)) SetObject(out, item, AdMember, false);
    else SetBoolean(out, false);
  } else if (!std::strcmp(name, "gridlayout")) {
    SetBoolean(out, !flow->overviewMode);
  } else {
    ArticleMember(out, data, item, name);
  }
}

// --- Media, pictures and category icons for the functions ---

void NewsFlowContext_media(NewsTemplateValue* out, NewsFlowTemplateContext* context, NewsFlowItem* item,
                           uint32_t figure, uint32_t index, const char* name) {
  NewsFlowFullContent* content = item->fullContent;
  // Guards both indexes for callers that pass numbers straight from a template.
  if (!content || figure >= content->figureCount || index >= content->figures[figure].mediaCount) return;
  NewsFlowMedia* media = &content->figures[figure].media[index];
  if (std::strcmp(name, "url") != 0) {
    JSONMember(out, context, media->properties, name);
    return;
  }
  NewsFlow* flow = context->engine;
  // The entry name is built from article id and figure number, without the media index. If the
  // name or the URL cannot be had, the cached flag is cleared and the code falls through to the
  // answers for a picture that is not there.
  if (media->cached) {
    char* url = NewsFlow_buildFigureName(flow, item->id, figure)
                    ? flow->platform->getCacheURL(flow->platform->userdata, flow->figureNameBuilder.text,
                                                  media->contentType, item->id, context->forArticlePage)
                    : nullptr;
    if (url) {
      SetString(out, url, true);
      return;
    }
    media->cached = false;  // the file went: fetched again
  }
  if (media->failed) {
    SetString(out, flow->placeholderImageURL, false);
    return;
  }
  // Known sizes give a blank of that size, so 40 by 30 reserves its room on the page. Media
  // without both sizes, such as a video, show their own URL.
  int64_t width, height;
  if (IntegerMember(media->properties, "width", &width) && IntegerMember(media->properties, "height", &height))
    BlankPicture(out, width, height);
  else
    SetString(out, NewsFlowJSON_string(media->properties, "url"), false);
}

void NewsFlowContext_categoryIcon(NewsTemplateValue* out, NewsFlowTemplateContext* context) {
  if (NewsFlowCategory* category = CategoryOf(context->engine, context->article))
    SetObject(out, category, CategoryIconMember, false);
}

// --- Expansion ---

void NewsFlow_expandTemplate(NewsFlow* flow, NewsFlowItem* article, bool tile, bool imageAvailable, ByteSink* sink) {
  NewsTemplate* tmpl = tile ? (flow->overviewMode ? flow->previewTileTemplate : flow->simpleTileTemplate)
                            : flow->pageTemplate;
  if (!tmpl || !article) return;
  // Zeroed so that the lazily computed strings start as null and probing is off.
  NewsFlowTemplateContext context{};
  context.engine = flow;
  context.article = article;
  context.imagePending = !imageAvailable;
  context.forArticlePage = !tile;
  // The context is freed after the rendering has ended, because values made during it may still
  // point at its strings.
  NewsTemplate_render(tmpl, sink, NewsFlow_getTemplateVariable, NewsFlow_templateFunction, &context);
  NewsFlowContext_free(&context);
}

char* NewsFlow_expandArticleTemplate(NewsFlow* flow, NewsFlowItem* article, bool tile, bool imageAvailable,
                                     size_t* length) {
  // The template is checked here as well so that a missing one returns null, which a caller can
  // tell from a template that expanded to nothing.
  NewsTemplate* tmpl = tile ? (flow->overviewMode ? flow->previewTileTemplate : flow->simpleTileTemplate)
                            : flow->pageTemplate;
  if (!tmpl || !article) return nullptr;
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  NewsFlow_expandTemplate(flow, article, tile, imageAvailable, buffer);
  // The terminator is written as one more byte and then taken off the reported length: a 5-byte
  // page makes a size of 6 and a length of 5.
  ByteSink_write(buffer, "", 1);
  size_t size = 0;
  char* text = static_cast<char*>(ByteSink_getBuffer(buffer, &size, nullptr));
  ByteSink_free(buffer);
  if (length) *length = size - 1;
  return text;
}

void NewsFlowContext_free(NewsFlowTemplateContext* context) {
  for (char** text : {&context->largeImageURL, &context->thumbnailURL, &context->largeImagePath,
                      &context->thumbnailPath}) {
    // Clearing the pointer makes a second call on the same context harmless.
    std::free(*text);
    *text = nullptr;
  }
}

bool NewsFlowItem_hasImage(const NewsFlowItem* item) {
  const char* url = NewsFlowJSON_string(cJSON_GetObjectItemCaseSensitive(item->properties, "image"), "url");
  return url && url[0];
}

// --- Click data ---

namespace {

// Writes a 4-byte little-endian length and then the bytes. An absent field has length -1 and no
// bytes, which keeps it apart from an empty one with length 0. "tech" becomes 4, 0, 0, 0 and its
// four letters.
void WriteField(ByteSink* sink, const char* text, size_t length, bool present) {
  int32_t size = present ? int32_t(length) : -1;
  // The shifts work on the unsigned value, so -1 gives four bytes of 255 without shifting a
  // negative number.
  uint8_t prefix[4] = {uint8_t(size), uint8_t(uint32_t(size) >> 8), uint8_t(uint32_t(size) >> 16),
                       uint8_t(uint32_t(size) >> 24)};
  ByteSink_write(sink, prefix, 4);
  if (present && length) ByteSink_write(sink, text, length);
}

// The last argument is the pointer as a boolean: null is an absent field and "" a present one of
// length 0.
void WriteText(ByteSink* sink, const char* text) { WriteField(sink, text, text ? std::strlen(text) : 0, text); }

// Numbers travel as decimal text, so 7 is a field of length 1. A missing, fractional or
// out-of-range number is written as absent.
void WriteNumber(ByteSink* sink, const cJSON* object, const char* key) {
  int64_t number;
  if (!IntegerMember(object, key, &number)) {
    WriteField(sink, nullptr, 0, false);
    return;
  }
  char digits[24];
  int length = std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(number));
  WriteField(sink, digits, size_t(length), true);
}

}  // namespace

char* NewsFlow_clickData(NewsFlow* flow, NewsFlowItem* article) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  // Fields go into the encoder, which passes Base64 text on to the buffer. Readers tell the fields
  // apart by position alone, so their order and number must stay: three for the feed, then
  // category, country, language and URL.
  ByteSink* base64 = ByteSink_newBase64Encoder(buffer);
  const cJSON* feed = cJSON_GetObjectItemCaseSensitive(article->properties, "feed");
  if (cJSON_IsObject(feed)) {
    WriteNumber(base64, feed, "id");
    WriteText(base64, NewsFlowJSON_string(feed, "ombrix_ContentProvider"));
    WriteNumber(base64, feed, "ombrix_aggregator_id");
  } else {
    // Keeps the later fields in their places when the article has no feed.
    for (int i = 0; i < 3; i++) WriteField(base64, nullptr, 0, false);
  }
  WriteText(base64, NewsFlowJSON_string(article->properties, "category"));
  NewsFlowCountryLanguage* pair = flow->currentCountryLanguage;
  WriteText(base64, pair ? pair->country.code : nullptr);
  WriteText(base64, pair ? pair->language.code : nullptr);
  WriteText(base64, NewsFlowJSON_string(article->properties, "url"));
  // The encoder has to end before the terminator is added, because Base64 works in groups of three
  // bytes and the last group may still be open. The terminator then goes to the buffer directly,
  // unencoded. An article with just the URL "u" has 7 * 4 + 1 = 29 bytes, which makes 40
  // characters.
  ByteSink_free(base64);
  ByteSink_write(buffer, "", 1);
  char* text = static_cast<char*>(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);
  return text;
}
