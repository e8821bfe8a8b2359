// The user's choices of edition and categories: kept in the user defaults, applied to every
// list the engine reports, and the country list's rows for the settings screens.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "news/engine/news_flow_categories.h"
#include "news/view/news_scroll_view.h"
#include "news/view/news_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"

namespace {

// A stored text; none when the key is missing or holds anything but a text.
std::optional<std::string> StoredText(const char* key) {
  const sdk::Value value = sdk::UserDefaults::standard()->objectForKey(key);
  // A missing key comes back as a null value, which is not a text either, so one test covers both.
  if (!value.isString()) return std::nullopt;
  return value.string();
}

// The stored hidden codes; none unless the key holds a list of texts only.
std::vector<std::string> StoredIgnored() {
  const sdk::Value value = sdk::UserDefaults::standard()->objectForKey(kNuvexIgnoredKey);
  if (!value.isArray()) return {};
  std::vector<std::string> codes;
  for (const sdk::Value& code : value.array()) {
    // One entry of another type voids the whole list: with {"tech", 5} stored nothing is hidden,
    // not even "tech".
    if (!code.isString()) return {};
    codes.push_back(code.string());
  }
  return codes;
}

// Folds ASCII letters and compares the rest as unsigned bytes, so "austria" sorts before
// "Schweiz", and a byte of a non-ASCII letter sorts after every ASCII one even where char is
// signed. It is a strict ordering, as std::sort requires.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(sdk::AsciiToLower(x)) < static_cast<unsigned char>(sdk::AsciiToLower(y));
  });
}

// Building a std::string from a null pointer is undefined, so the engine's texts pass through here
// and an absent one becomes empty.
const char* Text(const char* text) { return text ? text : ""; }

// The engine's malloc'd path, freed; none for null.
std::optional<std::string> TakePath(char* path) {
  if (!path) return std::nullopt;
  // The copy has to be made before the free; after it the engine's buffer is gone.
  std::string copy = path;
  std::free(path);
  return copy;
}

// The SIM carrier's mobile country code as a number; 0 without a carrier or a numeric code.
uint32_t MobileCountryCode() {
  const std::optional<sdk::Carrier>& carrier = sdk::Device::current().carrier;
  if (!carrier || carrier->mobileCountryCode.empty()) return 0;
  // strtoul would stop quietly at the first other character and read "26x" as 26; such a code
  // counts as none instead.
  for (char c : carrier->mobileCountryCode)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  return static_cast<uint32_t>(std::strtoul(carrier->mobileCountryCode.c_str(), nullptr, 10));
}

// The region of the current locale: what follows the first "_" of its identifier.
std::optional<std::string> LocaleRegion() {
  const std::string identifier = sdk::Locale::currentLocaleIdentifier();
  const size_t underscore = identifier.find('_');
  // "de_CH" gives "CH"; a bare "de" has no region.
  if (underscore == std::string::npos) return std::nullopt;
  std::string region = identifier.substr(underscore + 1);
  // The second part alone, without any keywords ("en_US@calendar=...").
  const size_t end = region.find_first_of("_@");
  if (end != std::string::npos) region.resize(end);
  // An identifier such as "en_" leaves nothing after the cut, and counts as having no region.
  if (region.empty()) return std::nullopt;
  return region;
}

}  // namespace

// Settles the current category in steps: the stored one if this list has it, else the one the
// engine already has, else "top", else the first of the list. The notification goes out last, so
// its observers see the final category and the hidden flags already applied.
void NewsView::categoriesUpdated(NewsFlow* flow) {
  if (!flow) return;
  if (std::optional<std::string> stored = StoredText(kNuvexCategoryKey))
    if (NewsFlowCategory* category = NewsFlow_findCategory(flow, stored->c_str())) NewsFlow_setCategory(flow, category);
  if (!NewsFlow_getCategory(flow))
    if (NewsFlowCategory* top = NewsFlow_findCategory(flow, "top")) NewsFlow_setCategory(flow, top);
  // Codes this list does not have stay stored for a later list.
  for (const std::string& code : StoredIgnored())
    if (NewsFlowCategory* category = NewsFlow_findCategory(flow, code.c_str()))
      NewsFlowCategory_setIgnored(category, true);
  if (!NewsFlow_getCategory(flow))
    if (NewsFlowCategory* first = NewsFlow_getCategories(flow)) NewsFlow_setCategory(flow, first);
  // The title bar's header reads the current category's name when it hears this.
  Notification::postNotification(ZARVO_kNotificationNuvexCategoriesUpdated, sdk::Value());
}

// The large flag alone decides: ("tech", true, false) posts nothing, ("local", false, true) posts
// "local".
void NewsView::categoryIconAvailable(const std::string& code, bool, bool large) {
  if (large) Notification::postNotification(ZARVO_kNotificationNuvexCategoryIconAvailable, sdk::Value(code));
}

void NewsView::countriesAndLanguagesUpdated(NewsFlow* flow) {
  if (!flow) return;
  // Counted in a pass of its own, because a row's name depends on pairs that may come later in the
  // list: "ch" with "fr" and "de" counts 2, and both its rows get the language added.
  std::map<std::string, size_t> languagesOfCountry;
  for (NewsFlowCountryLanguage* pair = NewsFlow_getCountryLanguages(flow); pair;
       pair = NewsFlowCountryLanguage_getNext(pair))
    languagesOfCountry[Text(NewsFlowCountry_getCode(NewsFlowCountryLanguage_getCountry(pair)))]++;
  std::vector<CountryRow> rows;
  for (NewsFlowCountryLanguage* pair = NewsFlow_getCountryLanguages(flow); pair;
       pair = NewsFlowCountryLanguage_getNext(pair)) {
    const std::string country = Text(NewsFlowCountry_getCode(NewsFlowCountryLanguage_getCountry(pair)));
    const std::string language = Text(NewsFlowLanguage_getCode(NewsFlowCountryLanguage_getLanguage(pair)));
    std::string name = Text(NewsFlowCountry_getName(NewsFlow_findCountry(flow, country.c_str())));
    if (languagesOfCountry[country] > 1)
      name += std::string(" - ") + Text(NewsFlowLanguage_getName(NewsFlow_findLanguage(flow, language.c_str())));
    rows.push_back({country, language, std::move(name)});
  }
  std::sort(rows.begin(), rows.end(), [](const CountryRow& a, const CountryRow& b) { return LessIgnoringCase(a.name, b.name); });
  // The rows and a zero index are in place before an edition is chosen. When none is chosen the
  // index stays 0 even if there are no rows, so readers must check that the row exists.
  countries_ = std::move(rows);
  currentCountryIndex_ = 0;

  const std::optional<std::string> storedCountry = StoredText(kNuvexCountryKey);
  const std::optional<std::string> storedLanguage = StoredText(kNuvexLanguageKey);
  const std::string internalLocale = NvxLocalization_getString("IDS_INTERNAL_LOCALE", -1);
  const std::optional<std::string> region = LocaleRegion();
  const std::string preferred = sdk::Locale::firstPreferredLanguage();
  // Null stands for a choice that is absent. The pointers lead into the locals above, which have
  // to outlive the call.
  NewsFlowCountryLanguage* chosen = NewsFlow_chooseCountryLanguage(
      flow, storedCountry ? storedCountry->c_str() : nullptr, storedLanguage ? storedLanguage->c_str() : nullptr,
      internalLocale.empty() ? nullptr : internalLocale.c_str(), region ? region->c_str() : nullptr,
      preferred.empty() ? nullptr : preferred.c_str(), MobileCountryCode());
  // Told in both outcomes, hence before the return below; at this point the engine does not have
  // the edition yet and the current row is still 0.
  if (std::shared_ptr<NewsViewHost> shell = host()) shell->newsCountriesAndLanguagesUpdated(chosen != nullptr);
  if (!chosen) return;
  NewsFlow_setCountryLanguage(flow, chosen);
  const std::string country = Text(NewsFlowCountry_getCode(NewsFlowCountryLanguage_getCountry(chosen)));
  const std::string language = Text(NewsFlowLanguage_getCode(NewsFlowCountryLanguage_getLanguage(chosen)));
  // Sorting has broken the engine's order, so the row is found by its two codes.
  for (size_t row = 0; row < countries_->size(); row++)
    if ((*countries_)[row].country == country && (*countries_)[row].language == language) {
      currentCountryIndex_ = static_cast<int64_t>(row);
      break;
    }
}

void NewsView::setCurrentCountryIndex(int64_t row) {
  // The list may have been rebuilt under an open list screen.
  if (!countries_ || row < 0 || row >= static_cast<int64_t>(countries_->size())) return;
  // A copy, so the codes stay valid even if countries_ is replaced before the method ends.
  const CountryRow picked = (*countries_)[static_cast<size_t>(row)];
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  // Stored before the engine is asked, so that the pick survives when the engine does not have the
  // pair now.
  defaults->setString(picked.country, kNuvexCountryKey);
  defaults->setString(picked.language, kNuvexLanguageKey);
  NewsFlowCountryLanguage* pair =
      newsflow() ? NewsFlow_findCountryLanguage(newsflow(), picked.country.c_str(), picked.language.c_str()) : nullptr;
  // Otherwise the stored codes take effect with the next country list.
  if (!pair) return;
  NewsFlow_setCountryLanguage(newsflow(), pair);
  // The current row moves only together with the engine's edition; the return above leaves both as
  // they were.
  currentCountryIndex_ = row;
}

void NewsView::showCategory(const std::string& code) {
  if (!newsflow()) return;
  if (scrollView_) scrollToTop();
  if (NewsFlowCategory* category = NewsFlow_findCategory(newsflow(), code.c_str()))
    NewsFlow_setCategory(newsflow(), category);
  // Stored even when the engine has no such category; categoriesUpdated looks the code up again in
  // the next list.
  sdk::UserDefaults::standard()->setString(code, kNuvexCategoryKey);
}

const char* NewsView::originCategory() const {
  NewsFlowCategory* current = newsflow() ? NewsFlow_getCategory(newsflow()) : nullptr;
  const char* code = current ? NewsFlowCategory_getCode(current) : nullptr;
  return code ? code : "top";
}

std::vector<NewsView::Category> NewsView::categories() const {
  std::vector<Category> list;
  if (!newsflow()) return list;
  for (NewsFlowCategory* category = NewsFlow_getCategories(newsflow()); category;
       category = NewsFlowCategory_getNext(category)) {
    Category copy;
    copy.name = Text(NewsFlowCategory_getName(category));
    copy.code = Text(NewsFlowCategory_getCode(category));
    copy.ignored = NewsFlowCategory_isIgnored(category);
    // Each of these three calls hands over a malloc'd string, which TakePath copies and frees. The
    // finished list holds copies throughout, so it stays valid when the engine's own list changes.
    copy.iconPath = TakePath(NewsFlowCategory_getIconPath(category));
    copy.colourIconPath = TakePath(NewsFlowCategory_getIconPathForState(category, false));
    copy.monoIconPath = TakePath(NewsFlowCategory_getIconPathForState(category, true));
    list.push_back(std::move(copy));
  }
  return list;
}

// Unlike originCategory, which falls back to "top", this tells the caller that there is no current
// category.
std::optional<std::string> NewsView::currentCategoryCode() const {
  NewsFlowCategory* current = newsflow() ? NewsFlow_getCategory(newsflow()) : nullptr;
  const char* code = current ? NewsFlowCategory_getCode(current) : nullptr;
  if (!code) return std::nullopt;
  return std::string(code);
}

// Sets the flags one by one while gathering the hidden codes, then reloads once for the whole
// batch and stores the list.
bool NewsView::applyShownCategories(const std::vector<std::pair<std::string, bool>>& shown) {
  if (!newsflow()) return false;
  bool changed = false;
  sdk::Value hidden = sdk::Value::emptyArray();
  for (const auto& [code, isShown] : shown) {
    NewsFlowCategory* category = NewsFlow_findCategory(newsflow(), code.c_str());
    if (!category) continue;
    // Ignored is the opposite of shown: a category not ignored with isShown false compares false
    // with true and is changed, while one already ignored is left alone.
    if (NewsFlowCategory_isIgnored(category) != !isShown) {
      NewsFlowCategory_setIgnored(category, !isShown);
      changed = true;
    }
    if (!isShown) hidden.append(sdk::Value(code));
  }
  if (!changed) return false;
  reloadArticles();
  // The gathered list replaces the stored one whole: it holds the codes passed as not shown that
  // the engine has.
  sdk::UserDefaults::standard()->setObject(std::move(hidden), kNuvexIgnoredKey);
  return true;
}
