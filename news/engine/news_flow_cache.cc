/*
 * Restores the engine's state from the platform's cache and builds the names its entries are
 * stored under. Since a name carries the kind, locale and version of its entry, loading starts by
 * sorting the listed names and removing those that fit no kind. Category, country and template
 * entries are then read, and an entry that cannot be used is removed. Icons, pictures and article
 * entries are only candidates at first: each loader claims the names it still needs, and what
 * nobody claimed is removed at the end. The name builders and the sorting must therefore agree on
 * prefixes, separators and encoding.
 */
#include "news/engine/news_flow_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_platform.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_templates.h"
#include "news/render/news_template.h"
#include "sdk/foundation/byte_sink.h"
#include "sdk/foundation/url_escape.h"

namespace {

// The text URL-encoded, at most `room` bytes and never half an escape.
std::string Encoded(const char* text, size_t room = kNewsFlowNameMaximum) {
  text = text ? text : "";
  // One byte more than the room, for the terminator; the string is then shortened to what was
  // written.
  std::string out(room + 1, '\0');
  NewsFlow_urlEncode(text, std::strlen(text), out.data(), out.size());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A name cut to the longest allowed, never inside an escape.
char* CutName(std::string name) {
  if (name.size() > kNewsFlowNameMaximum) name.resize(sdk::PercentEscapedCutLength(name, kNewsFlowNameMaximum));
  return NewsFlow_copyText(name);
}

// Whether the text is something NewsFlow_urlEncode writes: unreserved bytes and escapes.
bool IsEncodedForm(std::string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // An escape needs two more bytes, so a text ending in "%2" is refused before the digits are
      // read.
      if (i + 2 >= text.size() || sdk::HexDigitValue(text[i + 1]) < 0 || sdk::HexDigitValue(text[i + 2]) < 0)
        return false;
      i += 2;
      continue;
    }
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("-_.!~*'()", c) != nullptr;
    if (!unreserved) return false;
  }
  return true;
}

// The decoder writes into the buffer and is freed before the terminator is added straight to the
// buffer, which makes the result a C string. The caller frees it.
char* PercentDecoded(std::string_view text) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* decoder = ByteSink_newPercentDecoder(buffer);
  ByteSink_write(decoder, text.data(), text.size());
  ByteSink_free(decoder);
  ByteSink_write(buffer, "", 1);
  char* decoded = static_cast<char*>(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);
  return decoded;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

struct Listing {
  std::vector<std::string> names;
  bool failed = false;
};

// Called back by the platform's listing; the exception is caught here so that it does not pass
// through the platform's code.
void* Collect(void* data, const char* name) {
  auto* listing = static_cast<Listing*>(data);
  try {
    listing->names.emplace_back(name);
  } catch (...) {  // memory ran out: the names gathered so far are used
    listing->failed = true;
    return nullptr;
  }
  return listing;
}

// The entry's text, or null when it is missing; the caller frees it.
char* ReadEntry(NewsFlow* flow, const std::string& name, size_t* length) {
  *length = 0;
  return flow->platform->getCacheData(flow->platform->userdata, name.c_str(), length);
}

void Remove(NewsFlow* flow, const std::string& name) {
  flow->platform->removeCache(flow->platform->userdata, name.c_str());
}

// What the listing holds, sorted by kind; a name of no kind was removed at once.
struct Sorted {
  // There may be several of these. Of the older lists, the country lists and each template kind,
  // the first acceptable name is kept and later ones are removed.
  std::vector<std::string> categoryLists;  // of the current form
  std::string olderCategoryList;
  std::string olderCategoriesVersion;  // encoded
  std::string countryList;
  // Empty when the name ends right after the locale.
  std::string countriesVersion;  // encoded
  std::string templates[kNewsFlowTemplateKindCount];
  std::string templateVersions[kNewsFlowTemplateKindCount];
  // Still encoded, so it is compared directly with templateVersions.
  std::string templatesVersion;  // of the first template the mode uses
  bool templateOfModeFound = false;
  // Icons, pictures and article entries, kept only if a loader claims them.
  std::vector<std::string> candidates;
};

// A return keeps the name; every other path falls through to the removal at the end. Once a prefix
// matches, later branches are not tried, so a known prefix with an unacceptable rest is removed
// too, as is a list or template of another locale.
void SortName(NewsFlow* flow, const std::string& name, Sorted* sorted) {
  std::string ll = flow->locale;
  std::string currentLists = "categories_top_loc_" + ll + "_";
  std::string olderLists = "categories_top_" + ll + "_";
  std::string countries = "countries_" + ll + "_";
  std::string_view n = name;

  if (StartsWith(n, currentLists)) {
    std::string_view rest = n.substr(currentLists.size());
    // Either the client id alone or encoded text before "_18": "DE_18" passes, a bare "_18" does
    // not. The length test also keeps the subtraction from wrapping.
    bool ours = rest == kNewsFlowClientId ||
                (rest.size() > 3 && rest.substr(rest.size() - 3) == "_18" && IsEncodedForm(rest));
    if (ours) {
      sorted->categoryLists.push_back(name);
      return;
    }
  } else if (StartsWith(n, olderLists)) {
    std::string_view rest = n.substr(olderLists.size());
    if (sorted->olderCategoryList.empty() && NewsFlow_isValidVersion(rest.data(), rest.size()) &&
        IsEncodedForm(rest)) {
      sorted->olderCategoryList = name;
      sorted->olderCategoriesVersion = rest;
      return;
    }
  } else if (StartsWith(n, countries)) {
    std::string_view rest = n.substr(countries.size());
    // Unlike the older category list and the templates, a country list may have no version.
    if (sorted->countryList.empty() && (rest.empty() || NewsFlow_isValidVersion(rest.data(), rest.size())) &&
        IsEncodedForm(rest)) {
      sorted->countryList = name;
      sorted->countriesVersion = rest;
      return;
    }
  } else if (StartsWith(n, "template_")) {
    for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++) {
      std::string prefix = std::string("template_") + kNewsFlowTemplateNames[kind] + "_" + ll + "_";
      if (!StartsWith(n, prefix)) continue;
      std::string_view version = n.substr(prefix.size());
      // A second name for this kind, or a version that does not pass, leaves the loop and is
      // removed below.
      if (!sorted->templates[kind].empty() || !NewsFlow_isValidVersion(version.data(), version.size()) ||
          !IsEncodedForm(version))
        break;
      sorted->templates[kind] = name;
      sorted->templateVersions[kind] = version;
      // The first template the mode uses sets the version every other must carry.
      if (NewsFlow_modeUsesTemplate(flow, kind) && !sorted->templateOfModeFound) {
        sorted->templateOfModeFound = true;
        sorted->templatesVersion = version;
      }
      return;
    }
  } else if (StartsWith(n, kNewsFlowCategoryIconPrefix) || StartsWith(n, kNewsFlowThumbnailPrefix) ||
             StartsWith(n, kNewsFlowImagePrefix) || StartsWith(n, "articles_")) {
    sorted->candidates.push_back(name);
    return;
  } else if (n == "feedback" || n == "articles") {
    // Kept whatever they contain; sorting looks at names only.
    return;
  }
  Remove(flow, name);
}

// An older category list: an array of categories whose icons have "uri" and "inactive".
void MigrateOlderCategoryList(NewsFlow* flow, const Sorted& sorted) {
  const std::string& name = sorted.olderCategoryList;
  size_t length;
  char* text = ReadEntry(flow, name, &length);
  cJSON* document = text ? NewsFlowJSON_parse(text, length) : nullptr;
  std::free(text);
  NewsFlowCategory* list = nullptr;
  // The older list is used only while no country and language pair is current.
  bool ok = cJSON_IsArray(document) && !flow->currentCountryLanguage;
  NewsFlowCategory** tail = &list;
  const cJSON* element;
  // One category that does not parse rejects the whole list. The tail pointer keeps the order of
  // the array.
  if (ok) cJSON_ArrayForEach(element, document) {
      NewsFlowCategory* category = NewsFlowCategory_parse(flow, element, true);
      if (!category) {
        ok = false;
        break;
      }
      *tail = category;
      tail = &category->next;
    }
  // The document goes before the list is installed, so the parsed categories must not point into
  // it.
  cJSON_Delete(document);
  char* version = ok ? PercentDecoded(sorted.olderCategoriesVersion) : nullptr;
  // The version may be null here because it was never decoded or because decoding failed; either
  // way the list is dropped and the entry removed.
  if (!ok || !version) {
    NewsFlowCategory_freeList(list);
    std::free(version);
    Remove(flow, name);
    return;
  }
  // The list is handed over and not freed here, while the version remains this function's to free.
  NewsFlow_installCategories(flow, list, version);
  std::free(version);
  // The migrated list only serves until a new one arrives: NewsFlow_loadCache sees this flag at
  // its end and sends the request.
  flow->categoriesNeedRequest = true;
}

void LoadCountryList(NewsFlow* flow, const Sorted& sorted) {
  size_t length;
  char* text = ReadEntry(flow, sorted.countryList, &length);
  cJSON* document = text ? NewsFlowJSON_parse(text, length) : nullptr;
  std::free(text);
  NewsFlowCountryLanguage* list = nullptr;
  char* version = nullptr;
  // The version is decoded only after the list parsed. An empty version leaves it null and still
  // counts as success, so on failure there is never a version to free.
  bool ok = NewsFlowCountryLanguage_parseList(document, &list) &&
            (sorted.countriesVersion.empty() || (version = PercentDecoded(sorted.countriesVersion)));
  cJSON_Delete(document);
  if (!ok) {
    NewsFlowCountryLanguage_freeList(list);
    Remove(flow, sorted.countryList);
    return;
  }
  // The old list and version are replaced only now that the new ones are complete, and listeners
  // are told after both are in place.
  NewsFlowCountryLanguage_freeList(flow->countryLanguages);
  flow->countryLanguages = list;
  flow->countriesLoaded = true;
  std::free(flow->countriesVersion);
  flow->countriesVersion = version;
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->countriesAndLanguagesUpdated) l->countriesAndLanguagesUpdated(flow, l->userdata);
  });
}

// Templates are taken all together or not at all, so that the engine never mixes versions. Entries
// of another version are removed first. If one of the rest cannot be read or parsed, those already
// parsed are freed and all entries of the chosen version are removed.
void LoadTemplates(NewsFlow* flow, const Sorted& sorted) {
  NewsTemplate* parsed[kNewsFlowTemplateKindCount] = {};
  // Without a template the mode uses there is no version to match, so each entry found is removed
  // as a mismatch.
  bool ok = sorted.templateOfModeFound;
  for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++) {
    const std::string& name = sorted.templates[kind];
    if (name.empty()) continue;
    if (sorted.templateVersions[kind] != sorted.templatesVersion) {
      Remove(flow, name);
      continue;
    }
    // After a failure the loop goes on, without reading more text, so that entries of other
    // versions are still removed.
    if (!ok) continue;
    size_t length;
    char* text = ReadEntry(flow, name, &length);
    // The template language reads text up to its end; an entry holding a NUL is not one.
    if (text && std::strlen(text) == length) parsed[kind] = NewsTemplate_parse(text, nullptr, nullptr);
    std::free(text);
    ok = parsed[kind] != nullptr;
  }
  char* version = ok ? PercentDecoded(sorted.templatesVersion) : nullptr;
  if (!version) {
    // Reached with some slots still null: kinds that had no entry, failed to parse or were not
    // tried.
    for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++) {
      NewsTemplate_free(parsed[kind]);
      if (!sorted.templates[kind].empty() && sorted.templateVersions[kind] == sorted.templatesVersion)
        Remove(flow, sorted.templates[kind]);
    }
    return;
  }
  // From here the parsed templates belong to the flow and are not freed in this function.
  std::free(flow->templatesVersion);
  flow->templatesVersion = version;
  for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++)
    if (parsed[kind]) NewsFlow_setTemplate(flow, kind, parsed[kind]);
}

// The chosen icons of every cached category list stay in the cache; the lists themselves
// are loaded when their pair is selected.
void ClaimListedIcons(NewsFlow* flow, const Sorted& sorted, NewsFlowCacheCandidates* candidates) {
  for (const std::string& name : sorted.categoryLists) {
    size_t length;
    char* text = ReadEntry(flow, name, &length);
    cJSON* document = text ? NewsFlowJSON_parse(text, length) : nullptr;
    std::free(text);
    const cJSON* element;
    // When the entry was missing or did not parse, cJSON returns a null array for the null
    // document and the loop runs zero times.
    cJSON_ArrayForEach(element, cJSON_GetObjectItemCaseSensitive(document, "categories")) {
      NewsFlowCategory* category = NewsFlowCategory_parse(flow, element, false);
      // Here a bad category is merely skipped, since the list is read only for its icon names.
      if (!category) continue;
      uint32_t chosen = NewsFlowCategory_pickChosenIcon(category, flow->iconSize);
      char* icon = NewsFlow_categoryIconName(flow, category->icons[chosen].url);
      // The result does not matter: an icon that is not in the cache has nothing to keep.
      if (icon) NewsFlowCacheCandidates_claim(candidates, icon);
      std::free(icon);
      NewsFlowCategory_freeList(category);
    }
    cJSON_Delete(document);
  }
}

// The engine's categories take their present icons from the claimed names.
void ClaimCategoryIcons(NewsFlow* flow, NewsFlowCacheCandidates* candidates) {
  for (NewsFlowCategory* category = flow->categories; category; category = category->next) {
    // The earlier state is remembered so that listeners hear only of icons that became present in
    // this pass.
    bool before = category->chosenPresent;
    bool bothBefore = category->colourPresent && category->monoPresent;
    // An icon with a data URL counts as present even if its name was not listed. A remote icon
    // counts only when it is the chosen one and its name is among the candidates; a remote colour
    // or mono icon that is not chosen stays absent.
    auto claim = [&](uint32_t index, bool chosen) {
      const char* url = category->icons[index].url;
      char* name = NewsFlow_categoryIconName(flow, url);
      bool present = false;
      if (name && NewsFlow_isDataURL(url)) {
        // Written from its URL while the list was read; only the chosen one's was listed.
        NewsFlowCacheCandidates_claim(candidates, name);
        present = true;
      } else if (name && chosen) {
        present = NewsFlowCacheCandidates_claim(candidates, name);
      }
      std::free(name);
      return present;
    };
    category->chosenPresent = claim(category->chosenIcon, true);
    // Where the colour or mono icon is the chosen one, the result is shared. With chosen 0, colour
    // 0 and mono 2, colour follows chosen and only mono is claimed separately.
    category->colourPresent = category->colourIcon == category->chosenIcon ? category->chosenPresent
                                                                           : claim(category->colourIcon, false);
    category->monoPresent = category->monoIcon == category->chosenIcon ? category->chosenPresent
                                                                       : claim(category->monoIcon, false);
    bool both = category->colourPresent && category->monoPresent;
    // Told when the chosen icon is newly present or when the colour and mono pair is newly
    // complete; an icon that goes absent causes no call.
    if ((category->chosenPresent && !before) || (both && !bothBefore)) {
      NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
        if (l->categoryIconAvailable)
          l->categoryIconAvailable(flow, l->userdata, category->code, category->chosenPresent, both);
      });
    }
  }
}

}  // namespace

// After the client id there must be an encoded slash or no escape at all: with the id in front,
// "%2F7" and "7" pass while "%207" does not. A null text is treated as empty and refused.
bool NewsFlow_isValidVersion(const char* encoded, size_t length) {
  std::string_view text(encoded ? encoded : "", encoded ? length : 0);
  if (!StartsWith(text, kNewsFlowClientId)) return false;
  std::string_view rest = text.substr(2);
  return StartsWith(rest, "%2F") || StartsWith(rest, "%2f") || rest.find('%') == std::string_view::npos;
}

// Judges the form of the name alone, without looking in the cache. Any locale and version pass, so
// this accepts names that SortName would remove.
bool NewsFlow_isEntryName(const char* name, size_t length) {
  static constexpr std::string_view kPrefixes[] = {"categories_",
                                                   "countries_",
                                                   "template_",
                                                   kNewsFlowCategoryIconPrefix,
                                                   kNewsFlowThumbnailPrefix,
                                                   kNewsFlowImagePrefix,
                                                   kNewsFlowFigurePrefix,
                                                   kNewsFlowAdImagePrefix,
                                                   "articles_"};
  const std::string_view n(name ? name : "", name ? length : 0);
  if (n == "articles" || n == "feedback") return true;
  // "article-" and ".html" take 13 bytes together, so a longer name has at least one byte of id
  // between them.
  if (n.starts_with("article-") && n.ends_with(".html") && n.size() > 13) return true;
  // A bare prefix such as "countries_" does not count; something must follow it.
  for (std::string_view prefix : kPrefixes)
    if (n.size() > prefix.size() && n.starts_with(prefix)) return true;
  return false;
}

// Unlike NewsFlow_isEntryName, this also accepts a bare prefix.
bool NewsFlow_isArticlePictureName(const char* name, size_t length) {
  const std::string_view n(name ? name : "", name ? length : 0);
  return n.starts_with(kNewsFlowThumbnailPrefix) || n.starts_with(kNewsFlowImagePrefix) ||
         n.starts_with(kNewsFlowFigurePrefix);
}

// A null version encodes to nothing: for the locale "en" the name is "countries_en_", the form
// SortName accepts as a list without a version.
char* NewsFlow_countryListName(const NewsFlow* flow, const char* version) {
  return CutName(std::string("countries_") + flow->locale + "_" + Encoded(version));
}

char* NewsFlow_templateName(const NewsFlow* flow, const char* name, const char* version) {
  return CutName(std::string("template_") + Encoded(name) + "_" + flow->locale + "_" + Encoded(version));
}

// The name comes from the URL's MD5 digest if the platform provides one. Otherwise it is spelled
// from the URL with every byte other than letters, digits, "-" and "_" replaced, so "a.b/c"
// becomes "a_b_c". Loading and claiming must both use this function, or a cached icon is not found
// again.
char* NewsFlow_categoryIconName(const NewsFlow* flow, const char* url) {
  url = url ? url : "";
  std::string name = kNewsFlowCategoryIconPrefix;
  char* digest = flow->platform->md5 ? flow->platform->md5(flow->platform->userdata, url, std::strlen(url)) : nullptr;
  // Only 32 lowercase hex digits are accepted; any other digest is treated like a missing one.
  bool hex = digest && std::strlen(digest) == 32 &&
             std::all_of(digest, digest + 32, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (hex) {
    name += digest;
  } else {
    // May run one byte past the maximum; CutName then shortens the name.
    for (const char* c = url; *c && name.size() <= kNewsFlowNameMaximum; c++) {
      bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
                  *c == '_';
      name += kept ? *c : '_';
    }
  }
  std::free(digest);
  return CutName(std::move(name));
}

char* NewsFlow_articlePageName(const char* articleId) {
  std::string id = Encoded(articleId);
  // The 13 bytes are "article-" and ".html". A long id is encoded again with less room instead of
  // cutting the finished name, which would lose the ending that NewsFlow_isEntryName looks for.
  if (id.size() > kNewsFlowNameMaximum - 13) id = Encoded(articleId, kNewsFlowNameMaximum - 13);
  return NewsFlow_copyText("article-" + id + ".html");
}

// Picture "p1", parameter "w" and article "a7" append "p1_w_a7". Without a picture the parameter
// is left out as well and only "a7" is appended. The result stays in the flow's builder for that
// size, so the next call for the same size reuses it.
bool NewsFlow_buildPictureName(NewsFlow* flow, bool large, const char* picture, const char* parameter,
                               const char* articleId) {
  NewsFlowStringBuilder* b = large ? &flow->imageNameBuilder : &flow->thumbnailNameBuilder;
  uint32_t p = 0;
  if (picture && *picture) {
    p = NewsFlowStringBuilder_appendEncoded(b, p, picture);
    if (parameter && *parameter) {
      p = NewsFlowStringBuilder_appendText(b, p, "_");
      p = NewsFlowStringBuilder_appendEncoded(b, p, parameter);
    }
    p = NewsFlowStringBuilder_appendText(b, p, "_");
  }
  // Only this last result is tested, so a failure of an earlier append has to be carried along
  // through the position.
  return NewsFlowStringBuilder_appendEncoded(b, p, articleId ? articleId : "") != kNewsFlowBuildFailed;
}

// Article "a7" and figure 3 append "a7_3_image".
bool NewsFlow_buildFigureName(NewsFlow* flow, const char* articleId, uint32_t figure) {
  NewsFlowStringBuilder* b = &flow->figureNameBuilder;
  uint32_t p = NewsFlowStringBuilder_appendEncoded(b, 0, articleId ? articleId : "");
  return NewsFlowStringBuilder_appendFormat(b, p, "_%u_image", figure) != kNewsFlowBuildFailed;
}

bool NewsFlow_buildAdImageName(NewsFlow* flow, uint32_t feedId) {
  return NewsFlowStringBuilder_appendFormat(&flow->adImageNameBuilder, 0, "%u", feedId) != kNewsFlowBuildFailed;
}

// A binary search, so the names must be in strcmp order. Claiming a name again changes nothing,
// which lets several categories or articles share one entry.
bool NewsFlowCacheCandidates_claim(NewsFlowCacheCandidates* candidates, const char* name) {
  char** end = candidates->names + candidates->count;
  char** at = std::lower_bound(candidates->names, end, name,
                               [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  if (at == end || std::strcmp(*at, name) != 0) return false;
  candidates->claimed[at - candidates->names] = true;
  return true;
}

void NewsFlow_loadCache(NewsFlow* flow) {
  flow->loadingCache = true;
  Listing listing;
  flow->platform->listCache(flow->platform->userdata, Collect, &listing);

  Sorted sorted;
  // Sorting waits until the listing has ended, so that entries are not removed while the platform
  // is still going through them.
  for (const std::string& name : listing.names) SortName(flow, name, &sorted);

  // A list of the current form makes the older one superfluous, and it is removed unread.
  if (!sorted.olderCategoryList.empty()) {
    if (!sorted.categoryLists.empty())
      Remove(flow, sorted.olderCategoryList);
    else
      MigrateOlderCategoryList(flow, sorted);
  }
  if (!sorted.countryList.empty()) LoadCountryList(flow, sorted);
  LoadTemplates(flow, sorted);

  // std::string compares bytes as unsigned, as strcmp does, so this order suits the search in
  // NewsFlowCacheCandidates_claim.
  std::sort(sorted.candidates.begin(), sorted.candidates.end());
  std::vector<char*> names;
  // These pointers lead into the strings of sorted.candidates, which must not be changed or moved
  // from here on.
  for (std::string& name : sorted.candidates) names.push_back(name.data());
  // The trailing parentheses set every flag to false; one extra element avoids an array of length
  // zero.
  std::unique_ptr<bool[]> claimed(new bool[names.size() + 1]());
  NewsFlowCacheCandidates candidates{names.data(), claimed.get(), uint32_t(names.size())};
  ClaimListedIcons(flow, sorted, &candidates);
  NewsFlow_loadFeedbackDocument(flow);
  NewsFlow_loadArticlesDocument(flow, &candidates);

  // Categories may be loaded by now, for instance through the migration above. Their icons must be
  // claimed before the removal below.
  if (flow->categoriesLoaded) ClaimCategoryIcons(flow, &candidates);
  flow->loadingCache = false;
  // Checked only after loadingCache is cleared and the icons' presence is known.
  if (flow->categoriesLoaded && NewsFlow_checkIconsReady(flow)) NewsFlow_schedule(flow);
  // Must follow every claim: a loader that ran later would find its entries gone.
  for (uint32_t i = 0; i < candidates.count; i++)
    if (!claimed[i]) Remove(flow, names[i]);

  // Requests go out last, once the flags set during loading are final and the cached state is in
  // place.
  if (flow->categoriesNeedRequest) NewsFlow_requestCategories(flow);
  if (flow->countriesNeedRequest) NewsFlow_requestCountries(flow);
}
