/*
 * Turns the category and country JSON into linked lists owned by the engine, keeps the current
 * category and country-language pair, and tracks which category icons are in the cache. A new
 * category list passes through NewsFlow_installCategories, which carries hidden flags over, picks
 * icons, looks up their files and then tells the listeners. Missing icons go through the image
 * queue, and OnIcon sets the presence flags that NewsFlow_checkIconsReady sums up for the
 * scheduler. Records are replaced as whole lists, so pointers held by fetch slots or by the engine
 * must be moved or cleared before the old list is freed. While loadingCache is set, ordinary icons
 * count as missing and the category code does not run the scheduler.
 */
#include "news/engine/news_flow_categories.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_text.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/byte_sink.h"

namespace {

// Sides are stored as int32_t, so a larger number from the JSON is refused and not cut.
constexpr int64_t kLargestSide = INT32_MAX;

// ParseIcon accepts sides from 1 up, so the cast to unsigned loses nothing.
uint32_t LongerSide(const NewsFlowCategoryIcon& icon) { return uint32_t(std::max(icon.width, icon.height)); }

// Whether the last path component of the text begins with "icon-mono".
bool NamesMonoIcon(const char* text) {
  // Only the last component counts: "icons/icon-mono-top.png" is mono, "icon-mono/top.png" is not.
  // Without a slash the whole text is looked at.
  const char* slash = std::strrchr(text, '/');
  const char* last = slash ? slash + 1 : text;
  return std::strncmp(last, "icon-mono", 9) == 0;
}

// Fills the icon once every check has passed, so a refused item leaves nothing to free. On success
// the caller owns the copied URL.
bool ParseIcon(const cJSON* item, bool olderForm, NewsFlowCategoryIcon* icon) {
  if (!cJSON_IsObject(item)) return false;
  const char* url = NewsFlowJSON_string(item, olderForm ? "uri" : "url");
  int64_t width, height;
  if (!url || !*url || !NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(item, "width"), 1, kLargestSide, &width) ||
      !NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(item, "height"), 1, kLargestSide, &height))
    return false;
  bool mono;
  if (olderForm) {
    // The flag must be present and a boolean; a missing item is null here, for which cJSON_IsBool
    // is false.
    const cJSON* inactive = cJSON_GetObjectItemCaseSensitive(item, "inactive");
    if (!cJSON_IsBool(inactive)) return false;
    mono = cJSON_IsTrue(inactive);
  } else {
    // A "filename" takes precedence over the URL in telling mono icons. One that is present but no
    // string refuses the icon, with no falling back to the URL.
    const cJSON* filename = cJSON_GetObjectItemCaseSensitive(item, "filename");
    if (filename && !cJSON_IsString(filename)) return false;
    mono = NamesMonoIcon(filename ? filename->valuestring : url);
  }
  icon->url = NewsFlow_copyText(url);
  icon->mono = mono;
  icon->width = int32_t(width);
  icon->height = int32_t(height);
  return icon->url != nullptr;
}

// The colour icon is the largest that is not mono (the largest mono one when all are), the
// mono icon the largest mono one (the colour icon when none is); ties keep the earlier.
void PickStateIcons(NewsFlowCategory* category) {
  // -1 stands for none found yet, and the signed 64-bit type has room for it beside any icon
  // index. With colour icons of 24, 48 and 96 pixels followed by a mono one of 48, colour ends at
  // index 2 and mono at 3.
  int64_t colour = -1, mono = -1;
  for (uint32_t i = 0; i < category->iconCount; i++) {
    const NewsFlowCategoryIcon& icon = category->icons[i];
    int64_t& best = icon.mono ? mono : colour;
    if (best < 0 || LongerSide(icon) > LongerSide(category->icons[best])) best = i;
  }
  // Relies on at least one icon: with none, both values would still be -1 and the cast would give
  // a huge index. NewsFlowCategory_parse turns such a category away before it calls this.
  category->colourIcon = uint32_t(colour >= 0 ? colour : mono);
  category->monoIcon = uint32_t(mono >= 0 ? mono : colour);
}

const char* IconURL(const NewsFlowCategory* category, uint32_t index) { return category->icons[index].url; }

// Whether the icon's file is in the cache; a data: URL is written there first. While the
// cache is being read back, presence comes from the names claimed instead.
bool IconPresent(NewsFlow* flow, const NewsFlowCategory* category, uint32_t index) {
  char* name = NewsFlow_categoryIconName(flow, IconURL(category, index));
  if (!name) return false;
  bool present = false;
  // A data: URL needs no download, so it is decoded and stored here, even during the read-back,
  // and counts as present when the store succeeds.
  if (NewsFlow_isDataURL(IconURL(category, index))) {
    present = NewsFlow_storeDataURL(flow, IconURL(category, index), name);
  } else if (!flow->loadingCache) {
    // The path serves just as the answer to whether the file exists, and is freed at once.
    char* path = flow->platform->getCachePath(flow->platform->userdata, name);
    present = path != nullptr;
    std::free(path);
  }
  std::free(name);
  return present;
}

// Asks once for each different icon: where the picks share an index the earlier answer is reused,
// which also spares decoding a data: URL twice. The chosen icon therefore has to come first and
// the colour icon before the mono one.
void CheckIcons(NewsFlow* flow, NewsFlowCategory* category) {
  category->chosenPresent = IconPresent(flow, category, category->chosenIcon);
  category->colourPresent = category->colourIcon == category->chosenIcon
                                ? category->chosenPresent
                                : IconPresent(flow, category, category->colourIcon);
  category->monoPresent = category->monoIcon == category->chosenIcon   ? category->chosenPresent
                          : category->monoIcon == category->colourIcon ? category->colourPresent
                                                                       : IconPresent(flow, category, category->monoIcon);
}

// Listeners get two facts: whether the chosen icon is present, and whether the colour and mono
// icons both are.
void NotifyIcon(NewsFlow* flow, NewsFlowCategory* category) {
  bool both = category->colourPresent && category->monoPresent;
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->categoryIconAvailable)
      l->categoryIconAvailable(flow, l->userdata, category->code, category->chosenPresent, both);
  });
}

void NotifyCategoriesUpdated(NewsFlow* flow) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->categoriesUpdated) l->categoriesUpdated(flow, l->userdata);
  });
}

// Without a known area, or while the cache is being read back, this does nothing.
void RunSchedulerWhenAreaKnown(NewsFlow* flow) {
  if (flow->areaKnown && !flow->loadingCache) NewsFlow_schedule(flow);
}

// Makes the category current; another one than before clears the articles.
void SelectCategory(NewsFlow* flow, NewsFlowCategory* category) {
  // There is no comparison here; NewsFlow_setCategory returns early when the category is already
  // current. The articles are cleared before the scheduler runs for the new category.
  NewsFlow_clearArticles(flow);
  flow->currentCategory = category;
  RunSchedulerWhenAreaKnown(flow);
}

// Slots of the image queue still fetching icons of a list being replaced no longer point
// at its categories; their completions only free the slot.
void DetachIconFetches(NewsFlow* flow, NewsFlowCategory* list) {
  // Has to run while the old list is still allocated, because it walks the list to compare
  // pointers.
  for (uint32_t i = 0; i < flow->imageQueue.count; i++) {
    NewsFlowFetchSlot* slot = flow->imageQueue.order[i];
    // data[0] holds the kind of fetch. Slots of other kinds are left alone, since their target is
    // not one of these categories.
    if (slot->data[0] < kNewsFlowFetchChosenIcon || slot->data[0] > kNewsFlowFetchMonoIcon) continue;
    for (NewsFlowCategory* c = list; c; c = c->next)
      if (slot->target == c) slot->target = nullptr;
  }
}

// Completion of an icon download. Everything needed is read from the slot first, because the slot
// goes back to the queue before the result is handled.
void OnIcon(void* data, const char* /*contentType*/, int /*retryable*/, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* category = static_cast<NewsFlowCategory*>(slot->target);
  // Puts together the index FetchIcon split over three bytes, lowest first: 44, 1 and 0 give 44 +
  // 256 = 300.
  uint32_t index = uint32_t(slot->data[1]) | uint32_t(slot->data[2]) << 8 | uint32_t(slot->data[3]) << 16;
  NewsFlowFetchQueue_finish(&flow->imageQueue, slot);
  // When this returns true the callback ends at once and touches neither the engine nor the
  // category again.
  if (NewsFlow_endRequest(flow)) return;
  if (!category) {  // its list was replaced meanwhile
    NewsFlow_runImageQueue(flow);
    return;
  }
  category->fetching = false;
  // After a failure the engine asks to be woken when the gate's delay is over. The fetching flag
  // is already cleared, so the retry can start then.
  if (error) {
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&category->iconGate, NewsFlow_retryDelays(kNewsFlowGateImage)));
    return;
  }
  category->iconGate.tries = 0;
  // The downloaded file is every picked icon with the same URL.
  const char* url = index < category->iconCount ? IconURL(category, index) : nullptr;
  // The states before are kept so that listeners hear of a change and not of every finished
  // download. If one URL serves as chosen, colour and mono icon, all three flags turn true but
  // there is one call.
  bool chosenBefore = category->chosenPresent;
  bool bothBefore = category->colourPresent && category->monoPresent;
  if (url) {
    if (!std::strcmp(IconURL(category, category->chosenIcon), url)) category->chosenPresent = true;
    if (!std::strcmp(IconURL(category, category->colourIcon), url)) category->colourPresent = true;
    if (!std::strcmp(IconURL(category, category->monoIcon), url)) category->monoPresent = true;
  }
  bool both = category->colourPresent && category->monoPresent;
  if ((category->chosenPresent && !chosenBefore) || (both && !bothBefore)) NotifyIcon(flow, category);
  // Read before NewsFlow_checkIconsReady, which overwrites the flag. The scheduler then runs just
  // at the step from not ready to ready.
  bool readyBefore = flow->iconsReady;
  if (NewsFlow_checkIconsReady(flow) && !readyBefore) NewsFlow_schedule(flow);
  NewsFlow_runImageQueue(flow);
}

// Starts the download of one icon of the category; false when the queue is full.
bool FetchIcon(NewsFlow* flow, NewsFlowCategory* category, uint32_t index, uint8_t kind) {
  NewsFlowFetchQueue* queue = &flow->imageQueue;
  // This is the one case that returns false, and it tells NewsFlow_runImageQueue to stop walking.
  // Where nothing needs to start or nothing can, the answer is true, so the walk goes on to the
  // next category.
  if (queue->count >= queue->capacity) return false;
  if (NewsFlow_isDataURL(IconURL(category, index))) return true;  // decoded, never fetched
  // A category has one icon download at a time. While one is running the retry gate is not asked
  // at all.
  if (category->fetching || !NewsFlow_retryGate(&category->iconGate, NewsFlow_retryDelays(kNewsFlowGateImage)))
    return true;
  char* name = NewsFlow_categoryIconName(flow, IconURL(category, index));
  uint32_t end = NewsFlowStringBuilder_appendText(&flow->assetBuilder, 0, IconURL(category, index));
  if (!name || end == kNewsFlowBuildFailed) {
    std::free(name);
    return true;
  }
  // The slot is taken after the last step that can fail, so no early return has to give one back.
  NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(queue, flow, category);
  slot->data[0] = kind;
  slot->data[1] = uint8_t(index);
  slot->data[2] = uint8_t(index >> 8);
  slot->data[3] = uint8_t(index >> 16);
  // Set before the request is handed over: were the completion to run inside that call, it would
  // clear the flag, and setting it afterwards would block the category's later downloads.
  category->fetching = true;
  flow->platform->addCacheURL(flow->platform->userdata, flow->assetBuilder.text, kNewsFlowImageAccept, name, OnIcon,
                              slot);
  std::free(name);
  return true;
}

// Lowered ASCII letters up to the first other character, at most 49 of them.
std::string CodeOf(const char* text) {
  std::string code;
  // "de-AT" gives "de", "EN_us" gives "en", and "419" or null gives an empty string.
  for (const char* c = text ? text : ""; *c && code.size() < 49; c++) {
    const char letter = sdk::AsciiToLower(*c);
    if (letter < 'a' || letter > 'z') break;
    code.push_back(letter);
  }
  return code;
}

// Expects both codes as CodeOf returns them; the records' own codes are brought to that form for
// the comparison. Empty codes are refused, because a record whose code starts with a digit also
// becomes empty and would match.
NewsFlowCountryLanguage* FindPair(NewsFlow* flow, const std::string& country, const std::string& language) {
  if (country.empty() || language.empty()) return nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next)
    if (CodeOf(p->country.code) == country && CodeOf(p->language.code) == language) return p;
  return nullptr;
}

// Several pairs may share a country; the first in list order wins.
NewsFlowCountryLanguage* FirstWithCountry(NewsFlow* flow, const std::string& country) {
  if (country.empty()) return nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next)
    if (CodeOf(p->country.code) == country) return p;
  return nullptr;
}

// The one pair whose language matches; a language several pairs share matches none.
template <typename Match>
NewsFlowCountryLanguage* OnlyPair(NewsFlow* flow, Match match) {
  NewsFlowCountryLanguage* found = nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next) {
    if (!match(p)) continue;
    // A second match makes the answer ambiguous, so the search ends with none.
    if (found) return nullptr;
    found = p;
  }
  return found;
}

// With a carrier in another country, that country's pair of the same widely shared
// language is preferred.
NewsFlowCountryLanguage* Adjust(NewsFlow* flow, NewsFlowCountryLanguage* pair, const char* carrierCountry) {
  static const char* const kShared[] = {"en", "fr", "ar", "es", "it", "pt", "ru", "de", "ms", "ro", "zh", "nl", "fa"};
  if (!pair || !carrierCountry) return pair;
  std::string language = CodeOf(pair->language.code);
  bool shared = std::any_of(std::begin(kShared), std::end(kShared), [&](const char* l) { return language == l; });
  // With the pair us and en and the carrier country gb, the result is gb and en if the list has
  // it, else the pair stays. The carrier's code is compared as given, so it must already be in
  // lower case.
  if (!shared || CodeOf(pair->country.code) == carrierCountry) return pair;
  NewsFlowCountryLanguage* local = FindPair(flow, carrierCountry, language);
  return local ? local : pair;
}

// Builds the bare array that is kept in the cache; an empty list gives an empty array. Null means
// memory ran out, and then nothing built so far is left behind.
cJSON* PairsAsJSON(const NewsFlowCountryLanguage* pair) {
  cJSON* array = cJSON_CreateArray();
  for (; array && pair; pair = pair->next) {
    cJSON* item = cJSON_CreateObject();
    cJSON* country = cJSON_CreateObject();
    cJSON* language = cJSON_CreateObject();
    if (!item || !country || !language || !cJSON_AddStringToObject(country, "code", pair->country.code) ||
        !cJSON_AddStringToObject(country, "name", pair->country.name) ||
        !cJSON_AddStringToObject(language, "code", pair->language.code) ||
        !cJSON_AddStringToObject(language, "name", pair->language.name)) {
      // Nothing has been attached yet at this point, so the three objects are deleted one by one;
      // cJSON_Delete accepts null.
      cJSON_Delete(item);
      cJSON_Delete(country);
      cJSON_Delete(language);
      cJSON_Delete(array);
      return nullptr;
    }
    cJSON_AddItemToObject(item, "country", country);
    cJSON_AddItemToObject(item, "language", language);
    cJSON_AddItemToArray(array, item);
  }
  return array;
}

// May return false with one of the two texts already copied. The caller's record owns them by then
// and frees them with the list.
bool ParseNamedCode(const cJSON* object, char** name, char** code) {
  if (!cJSON_IsObject(object)) return false;
  const char* n = NewsFlowJSON_string(object, "name");
  const char* c = NewsFlowJSON_string(object, "code");
  if (!n || !c) return false;
  *name = NewsFlow_copyText(n);
  *code = NewsFlow_copyText(c);
  return *name && *code;
}

}  // namespace

// --- Records ---

NewsFlowCategory* NewsFlowCategory_parse(NewsFlow* flow, const cJSON* element, bool olderForm) {
  if (!cJSON_IsObject(element)) return nullptr;
  const char* code = NewsFlowJSON_string(element, "code");
  const char* name = NewsFlowJSON_string(element, "name");
  const cJSON* icons = cJSON_GetObjectItemCaseSensitive(element, "icons");
  // An empty code is refused, an empty name is not.
  if (!code || !*code || !name || !cJSON_IsArray(icons)) return nullptr;
  // Zeroed memory lets NewsFlowCategory_freeList take a record that is only partly filled.
  auto* category = static_cast<NewsFlowCategory*>(std::calloc(1, sizeof(NewsFlowCategory)));
  if (!category) return nullptr;
  category->engine = flow;
  category->code = NewsFlow_copyText(code);
  category->name = NewsFlow_copyText(name);
  int size = cJSON_GetArraySize(icons);
  // Has room for every element, even if some are skipped. At least one is asked for, because
  // calloc may answer a count of zero with null, which would look like running out of memory.
  category->icons = static_cast<NewsFlowCategoryIcon*>(std::calloc(size_t(std::max(size, 1)), sizeof(NewsFlowCategoryIcon)));
  bool ok = category->code && category->name && category->icons;
  const cJSON* item;
  cJSON_ArrayForEach(item, icons) {
    if (!ok) break;
    NewsFlowCategoryIcon icon{};
    if (ParseIcon(item, olderForm, &icon))
      category->icons[category->iconCount++] = icon;
    else if (olderForm)
      ok = false;  // the engine's own entries are whole or not used
  }
  // In the service's form bad icons are skipped one by one, but a category with no usable icon at
  // all is refused.
  if (!ok || category->iconCount == 0) {
    NewsFlowCategory_freeList(category);
    return nullptr;
  }
  PickStateIcons(category);
  // A starting value; NewsFlow_installCategories picks again with the icon size known by then.
  category->chosenIcon = category->colourIcon;
  return category;
}

// Frees the whole chain from this record on, and accepts null. The next pointer is read before its
// record is freed.
void NewsFlowCategory_freeList(NewsFlowCategory* category) {
  while (category) {
    NewsFlowCategory* next = category->next;
    for (uint32_t i = 0; i < category->iconCount; i++) std::free(category->icons[i].url);
    std::free(category->icons);
    std::free(category->code);
    std::free(category->name);
    std::free(category);
    category = next;
  }
}

// Takes the smallest colour icon whose longer side reaches the size, else the colour icon. With
// 24, 48 and 96 pixels, a size of 48 gives 48, 60 gives 96, and 200 falls back to 96. A size of 0
// means not known and gives the colour icon.
uint32_t NewsFlowCategory_pickChosenIcon(const NewsFlowCategory* category, uint32_t size) {
  if (size == 0) return category->colourIcon;
  int64_t best = -1;
  for (uint32_t i = 0; i < category->iconCount; i++) {
    const NewsFlowCategoryIcon& icon = category->icons[i];
    if (icon.mono || LongerSide(icon) < size) continue;
    if (best < 0 || LongerSide(icon) < LongerSide(category->icons[best])) best = i;
  }
  return best >= 0 ? uint32_t(best) : category->colourIcon;
}

// All or nothing: one bad pair frees the whole list and leaves null. An empty array is a success
// with a null list.
bool NewsFlowCountryLanguage_parseList(const cJSON* array, NewsFlowCountryLanguage** list) {
  *list = nullptr;
  if (!cJSON_IsArray(array)) return false;
  NewsFlowCountryLanguage** tail = list;
  const cJSON* item;
  bool ok = true;
  cJSON_ArrayForEach(item, array) {
    auto* pair = static_cast<NewsFlowCountryLanguage*>(std::calloc(1, sizeof(NewsFlowCountryLanguage)));
    ok = pair != nullptr;
    if (!ok) break;
    *tail = pair;
    // The record is linked in before its texts are parsed, so a failure halfway is cleaned up
    // together with the rest of the list.
    tail = &pair->next;
    ok = cJSON_IsObject(item) &&
         ParseNamedCode(cJSON_GetObjectItemCaseSensitive(item, "country"), &pair->country.name, &pair->country.code) &&
         ParseNamedCode(cJSON_GetObjectItemCaseSensitive(item, "language"), &pair->language.name, &pair->language.code);
    if (!ok) break;
  }
  if (!ok) {
    NewsFlowCountryLanguage_freeList(*list);
    *list = nullptr;
  }
  return ok;
}

// Country and language lie inside the pair's record, so pointers to them end with it.
void NewsFlowCountryLanguage_freeList(NewsFlowCountryLanguage* pair) {
  while (pair) {
    NewsFlowCountryLanguage* next = pair->next;
    std::free(pair->country.name);
    std::free(pair->country.code);
    std::free(pair->language.name);
    std::free(pair->language.code);
    std::free(pair);
    pair = next;
  }
}

// --- Data URLs ---

bool NewsFlow_isDataURL(const char* url) { return url && sdk::StartsWithIgnoringAsciiCase(url, "data:"); }

bool NewsFlow_storeDataURL(NewsFlow* flow, const char* url, const char* name) {
  const char* comma = std::strchr(url, ',');
  if (!NewsFlow_isDataURL(url) || !comma) return false;
  size_t meta = size_t(comma - url);
  // "data:" has 5 characters and ";base64" 7, so from 12 on the seven characters before the comma
  // lie wholly behind the scheme. "data:;base64," is the shortest text that qualifies.
  bool base64 = meta >= 12 && sdk::EqualsIgnoringAsciiCase(std::string_view(comma - 7, 7), ";base64");
  // The payload may be percent-encoded as any URL; Base64 text is decoded after that.
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  // The sinks form a chain: percent decoder, then the Base64 decoder if there is one, then the
  // buffer.
  ByteSink* base64Decoder = base64 ? ByteSink_newBase64Decoder(buffer) : nullptr;
  ByteSink* percent = ByteSink_newPercentDecoder(base64Decoder ? base64Decoder : buffer);
  ByteSink_write(percent, comma + 1, std::strlen(comma + 1));
  // Freed from the front of the chain, so no sink is left pointing at one already gone. The bytes
  // are taken from the buffer after both decoders are finished.
  ByteSink_free(percent);
  ByteSink_free(base64Decoder);
  size_t length = 0;
  void* bytes = ByteSink_getBuffer(buffer, &length, nullptr);
  ByteSink_free(buffer);
  bool stored = flow->platform->addCacheData(flow->platform->userdata, name, bytes, length);
  std::free(bytes);
  return stored;
}

// --- Category list ---

void NewsFlow_installCategories(NewsFlow* flow, NewsFlowCategory* list, const char* version) {
  // Takes over the new list and frees the old one. The old list is kept until the current category
  // and the hidden flags have been carried across by code.
  NewsFlowCategory* old = flow->categories;
  NewsFlowCategory* oldCurrent = flow->currentCategory;
  // Points into the old list's memory, so it may be used only before that list is freed. With no
  // current category, "top" is looked for.
  const char* currentCode = oldCurrent ? oldCurrent->code : "top";
  NewsFlowCategory* newCurrent = nullptr;
  for (NewsFlowCategory* category = list; category; category = category->next) {
    category->chosenIcon = NewsFlowCategory_pickChosenIcon(category, flow->iconSize);
    if (!newCurrent && !std::strcmp(category->code, currentCode)) newCurrent = category;
    for (NewsFlowCategory* before = old; before; before = before->next)
      if (!std::strcmp(before->code, category->code)) {
        // The user's choice outlives the reload; a category with a new code starts out shown.
        category->hidden = before->hidden;
        break;
      }
  }
  // Must come before the free below, or a download still running would write into a freed category
  // when it completes.
  DetachIconFetches(flow, old);
  flow->categories = list;
  flow->currentCategory = newCurrent;
  NewsFlowCategory_freeList(old);
  // The current category went: top stories, without the articles of the one that went.
  // The scheduler runs once the list is complete.
  bool lost = oldCurrent && !newCurrent;
  if (lost) {
    NewsFlow_clearArticles(flow);
    flow->currentCategory = NewsFlow_findCategory(flow, "top");
  }

  std::free(flow->categoriesVersion);
  flow->categoriesVersion = NewsFlow_copyText(version);
  flow->categoriesLoaded = true;
  // Needs the icons chosen above and comes before the listeners are called, so they see presence
  // flags that already fit the new list.
  for (NewsFlowCategory* category = list; category; category = category->next) CheckIcons(flow, category);
  NewsFlow_buildCategoryHint(flow);
  NotifyCategoriesUpdated(flow);
  // Starts from flow->categories and not from the parameter, as a listener called just above may
  // have changed the engine's list.
  for (NewsFlowCategory* category = flow->categories; category; category = category->next)
    if (category->chosenPresent || (category->colourPresent && category->monoPresent)) NotifyIcon(flow, category);
  // The scheduler runs at most once here: either because all chosen icons are present, or because
  // the current category was lost.
  if (NewsFlow_checkIconsReady(flow) && !flow->loadingCache) NewsFlow_schedule(flow);
  else if (lost) RunSchedulerWhenAreaKnown(flow);
}

// A failure leaves the engine's present list as it was, since nothing is installed until all
// categories have parsed.
bool NewsFlow_loadCategories(NewsFlow* flow, const char* text, size_t length) {
  cJSON* document = NewsFlowJSON_parse(text, length);
  const cJSON* categories = cJSON_GetObjectItemCaseSensitive(document, "categories");
  if (!cJSON_IsObject(document) || !cJSON_IsArray(categories)) {
    cJSON_Delete(document);
    return false;
  }
  NewsFlowCategory* list = nullptr;
  NewsFlowCategory** tail = &list;
  const cJSON* element;
  bool ok = true;
  cJSON_ArrayForEach(element, categories) {
    NewsFlowCategory* category = NewsFlowCategory_parse(flow, element, false);
    if (!category) {
      ok = false;  // one bad category rejects the list
      break;
    }
    *tail = category;
    tail = &category->next;
  }
  // The document is deleted after this call, because the version text passed on belongs to it. On
  // success the list passes to the engine.
  if (ok) NewsFlow_installCategories(flow, list, NewsFlowJSON_string(document, "version"));
  else NewsFlowCategory_freeList(list);
  cJSON_Delete(document);
  return ok;
}

bool NewsFlow_loadCategoryList(NewsFlow* flow) {
  if (!NewsFlow_buildCategoryListName(flow)) return false;
  const char* name = flow->categoryListNameBuilder.text;
  size_t length = 0;
  char* text = flow->platform->getCacheData(flow->platform->userdata, name, &length);
  if (!text) return false;
  bool loaded = NewsFlow_loadCategories(flow, text, length);
  std::free(text);
  // A file that cannot be used is removed, so it is not tried again. The name still lies in the
  // name builder, whose text must therefore stay unchanged up to here.
  if (!loaded) flow->platform->removeCache(flow->platform->userdata, name);
  return loaded;
}

// The hint is null when nothing is hidden. Otherwise it names the shown categories apart from
// "top": with tech, world and sport, and tech hidden, it is "sport,world". If all but "top" are
// hidden it is an empty text, which differs from null.
void NewsFlow_buildCategoryHint(NewsFlow* flow) {
  std::free(flow->categoryHint);
  flow->categoryHint = nullptr;
  std::vector<const char*> shown;
  bool anyHidden = false;
  for (NewsFlowCategory* c = flow->categories; c; c = c->next) {
    if (!std::strcmp(c->code, "top")) continue;
    if (c->hidden) anyHidden = true;
    else shown.push_back(c->code);
  }
  if (!anyHidden) return;
  // Sorting makes the hint independent of the order of the category list.
  std::sort(shown.begin(), shown.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  std::string hint;
  for (const char* code : shown) {
    if (!hint.empty()) hint += ',';
    hint += code;
  }
  flow->categoryHint = NewsFlow_copyText(hint.c_str());
}

// Applies a changed icon size to the current list. Listeners are told when a chosen icon goes from
// missing to present. It does not recompute iconsReady; that takes a call of
// NewsFlow_checkIconsReady.
void NewsFlow_pickChosenIcons(NewsFlow* flow) {
  for (NewsFlowCategory* category = flow->categories; category; category = category->next) {
    uint32_t chosen = NewsFlowCategory_pickChosenIcon(category, flow->iconSize);
    if (chosen == category->chosenIcon) continue;
    category->chosenIcon = chosen;
    bool before = category->chosenPresent;
    category->chosenPresent = IconPresent(flow, category, chosen);
    if (category->chosenPresent && !before) NotifyIcon(flow, category);
  }
}

// The result is stored as well as returned, so a caller that wants to notice the change has to
// read iconsReady first. An empty list counts as ready.
bool NewsFlow_checkIconsReady(NewsFlow* flow) {
  bool ready = true;
  for (NewsFlowCategory* category = flow->categories; category; category = category->next)
    ready = ready && category->chosenPresent;
  flow->iconsReady = ready;
  return ready;
}

// Fills the image queue by urgency: chosen icons first, then the colour and mono icons, then the
// articles' pictures. A full queue ends the pass, and OnIcon starts another when a download
// succeeds.
void NewsFlow_runImageQueue(NewsFlow* flow) {
  if (flow->destroyWhenIdle || !flow->networkAvailable) return;
  if (!flow->iconsReady)
    for (NewsFlowCategory* c = flow->categories; c; c = c->next)
      if (!c->chosenPresent && !FetchIcon(flow, c, c->chosenIcon, kNewsFlowFetchChosenIcon)) return;
  for (NewsFlowCategory* c = flow->categories; c; c = c->next) {
    if (c->colourPresent && c->monoPresent) continue;
    // One icon per category in a pass, colour before mono. A category allows a single download at
    // a time, so the mono icon has its turn in a later pass.
    bool colour = !c->colourPresent;
    if (!FetchIcon(flow, c, colour ? c->colourIcon : c->monoIcon,
                   colour ? kNewsFlowFetchColourIcon : kNewsFlowFetchMonoIcon))
      return;
  }
  NewsFlow_runArticleImageQueue(flow);
}

// --- Getters and choices ---

NewsFlowCategory* NewsFlow_getCategories(NewsFlow* flow) { return flow ? flow->categories : nullptr; }
NewsFlowCategory* NewsFlowCategory_getNext(NewsFlowCategory* category) { return category ? category->next : nullptr; }
const char* NewsFlowCategory_getCode(NewsFlowCategory* category) { return category ? category->code : nullptr; }
const char* NewsFlowCategory_getName(NewsFlowCategory* category) { return category ? category->name : nullptr; }
// Null counts as top stories, as it does in NewsFlow_setCategory.
bool NewsFlowCategory_isTop(NewsFlowCategory* category) { return !category || !std::strcmp(category->code, "top"); }
bool NewsFlowCategory_isIgnored(NewsFlowCategory* category) { return category && category->hidden; }

// Rebuilds the hint when the flag really changes. No request is started and no listener is called
// here.
void NewsFlowCategory_setIgnored(NewsFlowCategory* category, bool hidden) {
  if (!category || category->hidden == hidden) return;
  category->hidden = hidden;
  NewsFlow_buildCategoryHint(category->engine);
}

namespace {

// The path of one picked icon, or null; a data: URL whose file went is written again, any
// other icon whose file went counts as missing.
char* IconPath(NewsFlowCategory* category, uint32_t index, bool* present) {
  // A flag that is already down answers null without asking the platform.
  if (!category || !*present) return nullptr;
  NewsFlow* flow = category->engine;
  char* name = NewsFlow_categoryIconName(flow, IconURL(category, index));
  if (!name) return nullptr;
  char* path = flow->platform->getCachePath(flow->platform->userdata, name);
  if (!path && NewsFlow_isDataURL(IconURL(category, index)) && NewsFlow_storeDataURL(flow, IconURL(category, index), name))
    path = flow->platform->getCachePath(flow->platform->userdata, name);
  std::free(name);
  // Clearing the flag is what lets NewsFlow_runImageQueue fetch the icon again.
  if (!path) *present = false;
  return path;
}

}  // namespace

char* NewsFlowCategory_getIconPath(NewsFlowCategory* category) {
  if (!category || !category->chosenPresent) return nullptr;
  char* path = IconPath(category, category->chosenIcon, &category->chosenPresent);
  if (!path) {  // the file went: fetched again
    // The queue passes over chosen icons while iconsReady is set, so the flag must be taken down
    // before it runs.
    category->engine->iconsReady = false;
    NewsFlow_runImageQueue(category->engine);
  }
  return path;
}

// Starts no download itself, unlike NewsFlowCategory_getIconPath. If the file went, the cleared
// flag makes a later pass of the image queue fetch it.
char* NewsFlowCategory_getIconPathForState(NewsFlowCategory* category, bool mono) {
  if (!category) return nullptr;
  return mono ? IconPath(category, category->monoIcon, &category->monoPresent)
              : IconPath(category, category->colourIcon, &category->colourPresent);
}

NewsFlowCategory* NewsFlow_findCategory(NewsFlow* flow, const char* code) {
  if (!flow || !code) return nullptr;
  for (NewsFlowCategory* c = flow->categories; c; c = c->next)
    if (!std::strcmp(c->code, code)) return c;
  return nullptr;
}

NewsFlowCategory* NewsFlow_getCategory(NewsFlow* flow) { return flow ? flow->currentCategory : nullptr; }

void NewsFlow_setCategory(NewsFlow* flow, NewsFlowCategory* category) {
  // Null asks for top stories. Before any list is loaded that is null too, and equals the current
  // category, so nothing happens.
  NewsFlowCategory* target = category ? category : NewsFlow_findCategory(flow, "top");
  if (target == flow->currentCategory) return;
  SelectCategory(flow, target);
}

NewsFlowCountryLanguage* NewsFlow_getCountryLanguages(NewsFlow* flow) {
  return flow ? flow->countryLanguages : nullptr;
}
NewsFlowCountryLanguage* NewsFlowCountryLanguage_getNext(NewsFlowCountryLanguage* pair) {
  return pair ? pair->next : nullptr;
}
// The result points into the pair's record and is valid until the country list is replaced.
NewsFlowCountry* NewsFlowCountryLanguage_getCountry(NewsFlowCountryLanguage* pair) {
  return pair ? &pair->country : nullptr;
}
NewsFlowLanguage* NewsFlowCountryLanguage_getLanguage(NewsFlowCountryLanguage* pair) {
  return pair ? &pair->language : nullptr;
}
const char* NewsFlowCountry_getCode(NewsFlowCountry* country) { return country ? country->code : nullptr; }
const char* NewsFlowCountry_getName(NewsFlowCountry* country) { return country ? country->name : nullptr; }
const char* NewsFlowLanguage_getCode(NewsFlowLanguage* language) { return language ? language->code : nullptr; }
const char* NewsFlowLanguage_getName(NewsFlowLanguage* language) { return language ? language->name : nullptr; }

// Compares the codes byte for byte, unlike FindPair, which lowers them and cuts them at the first
// character that is no letter.
NewsFlowCountryLanguage* NewsFlow_findCountryLanguage(NewsFlow* flow, const char* country, const char* language) {
  if (!flow || !country || !language) return nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next)
    if (!std::strcmp(p->country.code, country) && !std::strcmp(p->language.code, language)) return p;
  return nullptr;
}

// Returns the country of the first pair that has it; other pairs of the same country hold copies
// of their own.
NewsFlowCountry* NewsFlow_findCountry(NewsFlow* flow, const char* code) {
  if (!flow || !code) return nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next)
    if (!std::strcmp(p->country.code, code)) return &p->country;
  return nullptr;
}

NewsFlowLanguage* NewsFlow_findLanguage(NewsFlow* flow, const char* code) {
  if (!flow || !code) return nullptr;
  for (NewsFlowCountryLanguage* p = flow->countryLanguages; p; p = p->next)
    if (!std::strcmp(p->language.code, code)) return &p->language;
  return nullptr;
}

NewsFlowCountryLanguage* NewsFlow_getCountryLanguage(NewsFlow* flow) {
  return flow ? flow->currentCountryLanguage : nullptr;
}

void NewsFlow_setCountryLanguage(NewsFlow* flow, NewsFlowCountryLanguage* pair) {
  if (pair == flow->currentCountryLanguage) return;
  // The list on its way belongs to the pair being left.
  if (flow->categoriesInFlight) flow->categoriesAskAgain = true;
  NewsFlow_clearArticles(flow);
  // Set before the cached list is looked for, because the name of that entry is built from the
  // engine's state alone.
  flow->currentCountryLanguage = pair;
  if (!NewsFlow_loadCategoryList(flow)) {
    flow->categoriesNeedRequest = true;
    // With a request already on its way no second one is started; categoriesAskAgain, set above,
    // records that its answer is for the wrong pair.
    if (!flow->categoriesInFlight) NewsFlow_requestCategories(flow);
  }
  RunSchedulerWhenAreaKnown(flow);
}

// Expects an object with a "countries" array. If that does not parse, false is returned and the
// engine's list, version and cache entry stay as they are.
bool NewsFlow_installCountries(NewsFlow* flow, const char* body, size_t length) {
  cJSON* document = NewsFlowJSON_parse(body, length);
  NewsFlowCountryLanguage* list = nullptr;
  if (!cJSON_IsObject(document) ||
      !NewsFlowCountryLanguage_parseList(cJSON_GetObjectItemCaseSensitive(document, "countries"), &list)) {
    cJSON_Delete(document);
    return false;
  }
  // Built now, while the old version is still stored. It is null on the first list, when there is
  // no entry to replace.
  char* oldName = flow->countriesLoaded ? NewsFlow_countryListName(flow, flow->countriesVersion) : nullptr;
  NewsFlowCountryLanguage* old = flow->countryLanguages;
  NewsFlowCountryLanguage* oldPair = flow->currentCountryLanguage;
  bool loadedBefore = flow->countriesLoaded;
  flow->countryLanguages = list;
  flow->countriesLoaded = true;
  std::free(flow->countriesVersion);
  flow->countriesVersion = NewsFlow_copyText(NewsFlowJSON_string(document, "version"));
  cJSON_Delete(document);
  flow->countriesGate.tries = 0;
  if (oldPair) {
    // The old records live until the new pair is chosen, so no pointer is compared after
    // it was freed.
    NewsFlowCountryLanguage* same = NewsFlow_findCountryLanguage(flow, oldPair->country.code, oldPair->language.code);
    if (same) {
      // The pair still exists, so just the pointer moves to the new record; articles and
      // categories stay.
      flow->currentCountryLanguage = same;
    } else {
      NewsFlowCountryLanguage* pair = list;
      while (pair && std::strcmp(pair->country.code, oldPair->country.code) != 0) pair = pair->next;
      // Takes the first pair of the same country, or null if the country is gone. The current pair
      // is still the old record here, so the check for an unchanged pair does not stop the switch.
      NewsFlow_setCountryLanguage(flow, pair);
    }
  }
  NewsFlowCountryLanguage_freeList(old);
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->countriesAndLanguagesUpdated) l->countriesAndLanguagesUpdated(flow, l->userdata);
  });
  // Just the first list starts the scheduler; a later one replaces what is already in use.
  if (!loadedBefore) NewsFlow_schedule(flow);

  char* name = NewsFlow_countryListName(flow, flow->countriesVersion);
  cJSON* pairs = PairsAsJSON(flow->countryLanguages);
  char* text = pairs ? cJSON_PrintUnformatted(pairs) : nullptr;
  // If memory ran out, nothing is written and the old entry is not removed, so the next start
  // still finds a list.
  if (name && text) {
    flow->platform->addCacheData(flow->platform->userdata, name, text, std::strlen(text));
    // The entry of the version before would be read back in place of this one.
    if (oldName && std::strcmp(oldName, name) != 0) flow->platform->removeCache(flow->platform->userdata, oldName);
  }
  std::free(oldName);
  std::free(name);
  cJSON_free(text);
  cJSON_Delete(pairs);
  return true;
}

NewsFlowCountryLanguage* NewsFlow_chooseCountryLanguage(NewsFlow* flow, const char* savedCountry,
                                                        const char* savedLanguage, const char* preferredLanguage,
                                                        const char* localeCountry, const char* localeLanguage,
                                                        uint32_t mobileCountryCode) {
  // Looks for a pair from the strongest hint to the weakest: saved choice, preferred language,
  // locale, carrier, English fallbacks, first of the list. It returns the pair without making it
  // current, and null when the list is empty. A country code of 0 means no carrier is known.
  const char* carrier = mobileCountryCode ? MobileCountryCode_toCountry(mobileCountryCode) : nullptr;
  // An exact saved choice is returned as it is; the carrier may change the result when just the
  // country matched.
  if (NewsFlowCountryLanguage* p = FindPair(flow, CodeOf(savedCountry), CodeOf(savedLanguage))) return p;
  if (NewsFlowCountryLanguage* p = FirstWithCountry(flow, CodeOf(savedCountry))) return Adjust(flow, p, carrier);

  if (preferredLanguage && *preferredLanguage) {
    std::string language = CodeOf(preferredLanguage);
    NewsFlowCountryLanguage* p = nullptr;
    // The length of the code is also the place of the first character after it, at worst the
    // closing NUL. "en-GB" gives the language "en" and the country "gb"; "en_US" has no hyphen
    // there and is treated as plain "en".
    if (preferredLanguage[language.size()] == '-') {
      p = FindPair(flow, CodeOf(preferredLanguage + language.size() + 1), language);
      // For a tag such as "zh-Hans" the second part normally names no country, so the whole tag in
      // lower case is compared with the pairs' full language codes.
      const std::string whole = sdk::AsciiLowercase(preferredLanguage);
      if (!p && whole.size() <= 48) {
        p = OnlyPair(flow,
                     [&](NewsFlowCountryLanguage* pair) { return sdk::AsciiLowercase(pair->language.code) == whole; });
      }
    } else if (!language.empty()) {
      // A bare language decides just when a single pair has it; otherwise the locale is tried
      // next.
      p = OnlyPair(flow, [&](NewsFlowCountryLanguage* pair) { return CodeOf(pair->language.code) == language; });
    }
    if (p) return Adjust(flow, p, carrier);
  }

  if (NewsFlowCountryLanguage* p = FindPair(flow, CodeOf(localeCountry), CodeOf(localeLanguage))) return p;
  if (NewsFlowCountryLanguage* p = FirstWithCountry(flow, CodeOf(localeCountry))) return Adjust(flow, p, carrier);
  if (carrier)
    if (NewsFlowCountryLanguage* p = FirstWithCountry(flow, carrier)) return p;
  // Tried in this order, each with English, before settling for whatever comes first in the list.
  for (const char* country : {"zz", "us", "gb"})
    if (NewsFlowCountryLanguage* p = FindPair(flow, country, "en")) return p;
  return flow->countryLanguages;
}
