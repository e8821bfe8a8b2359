/*
 * Mirrors the program's search engines natively and turns the interface's requests into VMEntry
 * calls. Adding, removing or moving an engine only asks; engines_ changes later, when the program
 * calls back. Those callbacks edit the list, mark the visible cache dirty and, except for loaded,
 * post a notification. loaded has to come first, because added is ignored until then. A search is
 * answered at once instead: searchGET or searchPOST fills url_ while requestSearch is still
 * running.
 */
#include "titlebar/addressfield/search_engine.h"

#include <algorithm>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "toolkit/categories/image_zarvo.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// What the program's search gets for the kind of request: a search the user typed.
constexpr int32_t kSearchRequestTyped = 10;

// Kept apart from the instance slot so that a direct call of init() is refused too, not only a
// second instance().
bool created = false;
// The static is built on first call, so it does not depend on the order of static initialization;
// the reference lets callers assign the slot.
std::shared_ptr<SearchEngineProvider>& Instance() {
  static std::shared_ptr<SearchEngineProvider> provider;
  return provider;
}

// A null engine becomes an empty value, so observers must expect a notification without an object,
// as when the default is cleared.
sdk::Value EngineValue(const std::shared_ptr<SearchEngine>& engine) {
  return engine ? sdk::Value::withObject<SearchEngine>(engine) : sdk::Value();
}

// Only web searches: a template of another scheme (javascript:, file:, an internal one)
// would run or open something other than a search when the user types.
bool IsWebTemplate(const std::string& text) {
  const std::string lower = sdk::AsciiLowercase(text.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement containing the pattern cannot
  // loop. In "q=%25s&x=%25s" the first match is at 2, the search goes on from 4 and finds the
  // second at 7.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// --- SearchEngine ---

sdk::CGSize SearchEngine::barImageSize() { return IsPhone() ? sdk::CGSize{28, 28} : sdk::CGSize{37, 37}; }
sdk::CGSize SearchEngine::listImageSize() { return IsPhone() ? sdk::CGSize{17, 17} : sdk::CGSize{26, 26}; }

std::shared_ptr<SearchEngine> SearchEngine::initWithId(int id) {
  auto engine = std::make_shared<SearchEngine>();
  engine->engineID_ = id;
  // A null string from the program is stored as an empty one, so name() and urlTemplate() never
  // need a null check.
  engine->name_ = VMEntry::nativeui_searchsrc_api_getTitle(id).value_or("");
  engine->urlTemplate_ = VMEntry::nativeui_searchsrc_api_getURL(id).value_or("");
  engine->readOnly_ = !VMEntry::nativeui_searchsrc_api_isEditable(id);
  engine->hidden_ = VMEntry::nativeui_searchsrc_api_isHidden(id);
  VMString icon = VMEntry::nativeui_searchsrc_api_getIcon(id);
  if (icon) {
    engine->barImage_ = ImageZarvo::imageFromDovraPath(*icon, barImageSize());
    engine->listImage_ = ImageZarvo::imageFromDovraPath(*icon, listImageSize());
  }
  // An engine without an icon also lands here, since both pictures are still null.
  if (!engine->barImage_ || !engine->listImage_) {
    engine->barImage_ = sdk::Image::imageNamed(kDefaultBarImage);
    engine->listImage_ = sdk::Image::imageNamed(kDefaultListImage);
  }
  return engine;
}

sdk::URL SearchEngine::urlForQuery(const std::string& query, bool incognito) const {
  return SearchEngineProvider::instance()->requestSearch(*this, query, incognito);
}

// --- SearchEngineProvider ---

std::shared_ptr<SearchEngineProvider> SearchEngineProvider::instance() {
  // init() has already filled the slot by the time it returns; if it throws, the slot stays empty
  // and the exception reaches the caller.
  if (!Instance()) Instance() = init();
  return Instance();
}

std::shared_ptr<SearchEngineProvider> SearchEngineProvider::current() { return Instance(); }

std::shared_ptr<SearchEngineProvider> SearchEngineProvider::init() {
  if (created) throw SearchEngineProviderException("SearchEngineProvider already created");
  // Set before the program is called, so a nested init() during those calls throws while a nested
  // instance() finds the provider.
  created = true;
  std::shared_ptr<SearchEngineProvider> provider(new SearchEngineProvider());
  // The program keeps its listener's VM object, which holds the provider alive; the
  // instance slot holds it too, so that instance() finds it while the calls below run.
  if (!Instance()) Instance() = provider;
  try {
    VMEntry::nativeui_searchsrc_api_createSearchSource(provider);
    // The id is looked up in engines_, so the default is null here if no list has arrived yet;
    // changedDefault then fills it in.
    provider->setDefaultEngine(provider->engineFromId(VMEntry::nativeui_searchsrc_api_getDefault()));
  } catch (const DovraException&) {
    // A provider the program could not be asked for (it is not running) is not kept: it
    // would never hear of an engine. The next instance() asks the program again.
    if (Instance() == provider) Instance() = nullptr;
    created = false;
    throw;
  }
  return provider;
}

void SearchEngineProvider::resetForTesting() {
  created = false;
  Instance() = nullptr;
}

const std::vector<std::shared_ptr<SearchEngine>>& SearchEngineProvider::visibleEngines() {
  // The returned reference is to the cache itself, and a later call after a change rebuilds it in
  // place. Copy the list before doing anything that may change the engines.
  if (visibleDirty_) {
    visibleEngines_.clear();
    if (!engines_.empty()) {
      visibleEngines_.reserve(engines_.size());
      for (const std::shared_ptr<SearchEngine>& engine : engines_)
        if (!engine->isHidden()) visibleEngines_.push_back(engine);
      // Cleared only after a build from a non-empty list; while there are no engines, each call
      // simply empties the cache again.
      visibleDirty_ = false;
    }
  }
  return visibleEngines_;
}

void SearchEngineProvider::setDefaultEngine(std::shared_ptr<SearchEngine> engine) {
  // Stored before posting, so an observer that reads defaultEngine() already sees the new one.
  defaultEngine_ = std::move(engine);
  markVisibleDirty();
  Notification::postNotification(ZARVO_kNotificationDefaultSearchEngineChanged, EngineValue(defaultEngine_));
}

void SearchEngineProvider::addEngineWithName(const std::string& name, const std::string& urlTemplate,
                                             const std::string& queryTemplate) {
  std::string url = urlTemplate;
  // Done before the template is passed on, so the program receives "%s" as the query's place even
  // when the percent sign came escaped.
  ReplaceAll(url, "%25s", "%s");
  if (!IsWebTemplate(url)) {
    LOG(INFO) << "A search engine whose address is not http or https was not added.";
    return;
  }
  VMEntry::nativeui_searchsrc_api_createEntry(url, queryTemplate, std::nullopt, name, std::nullopt);
}

void SearchEngineProvider::removeEngine(const SearchEngine& engine) {
  VMEntry::nativeui_searchsrc_api_remove(engine.engineID());
}

void SearchEngineProvider::moveEngine(const SearchEngine& engine, const SearchEngine* after) {
  // -1 stands for no predecessor, the same value added receives for an engine that goes first.
  VMEntry::nativeui_searchsrc_api_move(engine.engineID(), after ? after->engineID() : -1);
}

int64_t SearchEngineProvider::engineIndexFromId(int id) const {
  // A linear scan; with duplicate ids the first match wins.
  for (size_t i = 0; i < engines_.size(); ++i)
    if (engines_[i]->engineID() == id) return int64_t(i);
  return -1;
}

std::shared_ptr<SearchEngine> SearchEngineProvider::engineFromId(int id) const {
  int64_t index = engineIndexFromId(id);
  return index < 0 ? nullptr : engines_[size_t(index)];
}

sdk::URL SearchEngineProvider::requestSearch(const SearchEngine& engine, const std::string& query, bool incognito) {
  // The answer comes during the call; an earlier search (perhaps a private one) must
  // never stand in for a request the program left unanswered.
  url_ = sdk::URL();
  // The program's last flag is the reverse of incognito. It calls searchGET or searchPOST before
  // this returns, which sets the url_ handed back below.
  VMEntry::nativeui_searchsrc_api_requestSearch(engine.engineID(), std::nullopt, query, kSearchRequestTyped,
                                                !incognito);
  return url_;
}

// --- The program's calls ---

std::string SearchEngineProvider::predefinedEngineName() { return Settings::getString(kSearchEnginePredefinedName); }

std::string SearchEngineProvider::predefinedSearchTemplate() {
  std::string host = Settings::getString(kSearchEnginePredefinedSearchHost);
  // An empty result tells populatePredefinedSearchEntries that there is no engine to add.
  if (host.empty()) return "";
  return "https://" + host + "/m?q=%s&amp;client=ms-zarvo-mobile&amp;channel=new";
}

std::string SearchEngineProvider::predefinedSuggestionSpecification() {
  std::string host = Settings::getString(kSearchEnginePredefinedSuggestionHost);
  if (host.empty()) return "";
  return "https://" + host + "/complete/search?client=zarvo-mobile&amp;hl=#{locale}&amp;q=#{query}|3";
}

void SearchEngineProvider::populatePredefinedSearchEntries() {
  std::string name = predefinedEngineName(), search = predefinedSearchTemplate();
  if (name.empty() || search.empty()) {
    LOG(WARNING) << "No predefined search engine: the settings " << kSearchEnginePredefinedName << " and "
                 << kSearchEnginePredefinedSearchHost << " name none.";
    return;
  }
  // Suggestions are optional: without their host the engine is still added, with null in their
  // place.
  std::string suggestions = predefinedSuggestionSpecification();
  VMEntry::nativeui_searchsrc_api_addPredefinedEntry(
      std::nullopt, search, suggestions.empty() ? VMString() : VMString(suggestions), true, true, name, std::nullopt);
}

// The count only reserves space, and a negative one counts as zero; the engines themselves arrive
// one by one through added. A repeated call drops the old list.
void SearchEngineProvider::loaded(const VMString&, int32_t count) {
  engines_ = {};
  engines_.reserve(size_t(std::max(count, 0)));
  loaded_ = true;
  markVisibleDirty();
}

void SearchEngineProvider::added(int32_t id, int32_t after) {
  if (!loaded_) return;
  // Read from the program before the list is touched, so a failing call leaves the list as it was.
  std::shared_ptr<SearchEngine> engine = newEngineFromId(id);
  int64_t index = engineIndexFromId(after);
  // With One and Three listed, adding Two after One finds index 0 and inserts at 1, between them.
  // An unknown predecessor gives -1 and puts the engine first.
  engines_.insert(engines_.begin() + (index < 0 ? 0 : index + 1), engine);
  markVisibleDirty();
  Notification::postNotification(ZARVO_kNotificationSearchEngineAdded, EngineValue(engine));
}

void SearchEngineProvider::removed(int32_t id, int32_t, int32_t) {
  int64_t index = engineIndexFromId(id);
  if (index < 0) return;
  // Holds the engine past the erase, because the notification below still carries it.
  std::shared_ptr<SearchEngine> engine = engines_[size_t(index)];
  engines_.erase(engines_.begin() + index);
  // Runs after the erase, so the removed engine cannot be found again as the default. Observers
  // hear of the new default before the removal.
  if (engine == defaultEngine_) setDefaultEngine(engineFromId(VMEntry::nativeui_searchsrc_api_getDefault()));
  markVisibleDirty();
  Notification::postNotification(ZARVO_kNotificationSearchEngineRemoved, EngineValue(engine));
}

void SearchEngineProvider::moved(int32_t id, int32_t second, int32_t third) {
  if (second == third) return;
  int64_t from = engineIndexFromId(id);
  if (from < 0) return;
  // Taken before the erase, so the engine ends up at the index the third id had. In One, Two,
  // Three, moving 1 to the place of 3 gives target 2 and the order Two, Three, One. An unknown
  // third id means the last place.
  int64_t target = engineIndexFromId(third);
  if (target < 0) target = int64_t(engines_.size()) - 1;
  std::shared_ptr<SearchEngine> engine = engines_[size_t(from)];
  engines_.erase(engines_.begin() + from);
  // The target is at most the old size minus one, which is the size after the erase, so the insert
  // stays in range.
  engines_.insert(engines_.begin() + std::min<int64_t>(target, int64_t(engines_.size())), engine);
  markVisibleDirty();
  Notification::postNotification(ZARVO_kNotificationSearchEngineMoved, EngineValue(engine));
}

void SearchEngineProvider::changed(int32_t id) {
  int64_t index = engineIndexFromId(id);
  if (index < 0) return;
  // The new record takes the same slot, so the order holds; the visible list is rebuilt because
  // the hidden flag may differ.
  engines_[size_t(index)] = SearchEngine::initWithId(id);
  markVisibleDirty();
  // Carries no engine, so observers have to read the list again.
  Notification::postNotification(ZARVO_kNotificationSearchEngineChanged, sdk::Value());
}

void SearchEngineProvider::changedDefault(int32_t oldId, int32_t newId) {
  // A report whose old id is not the current default is ignored: with default 1, (2, 3) does
  // nothing and (1, 3) switches to 3. With no default, any report is taken. An unknown new id
  // leaves the default null.
  if (!defaultEngine_ || defaultEngine_->engineID() == oldId) setDefaultEngine(engineFromId(newId));
}

void SearchEngineProvider::searchGET(const VMString& url, int32_t, const VMString&, int32_t) {
  url_ = url ? sdk::URL::URLWithString(*url) : sdk::URL();
}

void SearchEngineProvider::searchPOST(const VMString& url, const VMString& postData, const VMString&, int32_t,
                                      const VMString&, int32_t) {
  url_ = url ? sdk::URL::URLWithString(*url) : sdk::URL();
  // The body is attached to the URL itself, so it goes along with the copy requestSearch returns;
  // a null URL gets none.
  if (!url_.isNull()) zarvo::setPostData(url_, postData);
}
