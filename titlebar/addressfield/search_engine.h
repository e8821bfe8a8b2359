// The search engines. The program's search source owns the list, its order, the default
// engine and how a search URL is made; SearchEngineProvider is the one native mirror of
// it: the program tells it of every change through the listener natives, it keeps the
// engines as SearchEngine records in the program's order and turns the interface's
// requests (add, remove, move an engine; the URL of a search) into calls of the program.
// Every other part of the interface reads search engines only from here.
//
// Main thread only: the program runs there and calls the listener there.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/vm_search_source_listener.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/image.h"

// One engine as the program describes it; made from the program's data and never updated
// (a change makes a new record).
class SearchEngine {
 public:
  // Icon sizes in points: the engine grid's and the search button's, by idiom.
  static sdk::CGSize barImageSize();
  static sdk::CGSize listImageSize();
  // The pictures shown for an engine whose icon cannot be loaded.
  static constexpr char kDefaultBarImage[] = "skin/omnibar/default-engine-topbar";
  static constexpr char kDefaultListImage[] = "skin/omnibar/default-engine";

  // Reads the engine of that id from the program: title, URL template, flags, and the
  // icon (a path under the application base folder) at both sizes; when either size
  // cannot be loaded, both pictures are the skin's defaults. A failing call raises
  // DovraException.
  static std::shared_ptr<SearchEngine> initWithId(int id);

  // The URL of a search for the query (carrying a POST body for a POST engine), as the
  // program builds it; the null URL when the program gave none.
  sdk::URL urlForQuery(const std::string& query, bool incognito) const;

  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  const std::shared_ptr<sdk::Image>& barImage() const { return barImage_; }
  void setBarImage(std::shared_ptr<sdk::Image> image) { barImage_ = std::move(image); }
  const std::shared_ptr<sdk::Image>& listImage() const { return listImage_; }
  void setListImage(std::shared_ptr<sdk::Image> image) { listImage_ = std::move(image); }
  const std::string& urlTemplate() const { return urlTemplate_; }
  void setUrlTemplate(const std::string& urlTemplate) { urlTemplate_ = urlTemplate; }
  int engineID() const { return engineID_; }
  void setEngineID(int id) { engineID_ = id; }

 private:
  bool readOnly_ = false;
  bool hidden_ = false;
  std::string name_;
  std::shared_ptr<sdk::Image> barImage_;
  std::shared_ptr<sdk::Image> listImage_;
  std::string urlTemplate_;
  int engineID_ = 0;
};

// Raised by a second provider in one process.
class SearchEngineProviderException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
  static const char* name() { return "SearchEngineProviderException"; }
};

class SearchEngineProvider : public VMSearchSourceListener {
 public:
  // The one provider, made on first use.
  static std::shared_ptr<SearchEngineProvider> instance();
  // A new provider: asks the program to create its search source with it as listener,
  // then takes the program's default engine. A second one in the process raises
  // SearchEngineProviderException ("SearchEngineProvider already created"). When the
  // program cannot be asked, its DovraException goes to the caller and no provider is
  // kept or counted as made.
  static std::shared_ptr<SearchEngineProvider> init();
  // The provider made so far, without making one; null before the first instance().
  static std::shared_ptr<SearchEngineProvider> current();
  // Forgets the process's provider so that a test can make another.
  static void resetForTesting();

  // The engines that are not hidden, in list order; empty before the program loaded a
  // list (or when every engine is hidden).
  const std::vector<std::shared_ptr<SearchEngine>>& visibleEngines();
  const std::vector<std::shared_ptr<SearchEngine>>& engines() const { return engines_; }

  const std::shared_ptr<SearchEngine>& defaultEngine() const { return defaultEngine_; }
  // Stores the engine and posts ZARVO_kNotificationDefaultSearchEngineChanged, every
  // time; the program is not told.
  void setDefaultEngine(std::shared_ptr<SearchEngine> engine);

  // Asks the program for a new engine; it reports it through added::. Only http and
  // https templates are passed on ("%25s" read as "%s"); any other is refused quietly.
  void addEngineWithName(const std::string& name, const std::string& urlTemplate, const std::string& queryTemplate);
  // Asks the program; the list changes when it reports the change back.
  void removeEngine(const SearchEngine& engine);
  // Puts the engine after the other, or first when there is no other.
  void moveEngine(const SearchEngine& engine, const SearchEngine* after);

  std::shared_ptr<SearchEngine> newEngineFromId(int id) const { return SearchEngine::initWithId(id); }
  // The index in the list of the engine of that id; -1 when none has it.
  int64_t engineIndexFromId(int id) const;
  std::shared_ptr<SearchEngine> engineFromId(int id) const;
  void markVisibleDirty() { visibleDirty_ = true; }

  // The URL of the last search the program built: the answer to the request in progress,
  // or the null URL when the program did not answer it.
  const sdk::URL& url() const { return url_; }
  // Clears url(), asks the program for the search and answers what it gave.
  sdk::URL requestSearch(const SearchEngine& engine, const std::string& query, bool incognito);

  // --- The program's calls ---
  void populatePredefinedSearchEntries() override;
  void loaded(const VMString& unused, int32_t count) override;
  void added(int32_t id, int32_t after) override;
  void removed(int32_t id, int32_t, int32_t) override;
  void moved(int32_t id, int32_t second, int32_t third) override;
  void changed(int32_t id) override;
  void changedDefault(int32_t oldId, int32_t newId) override;
  void searchGET(const VMString& url, int32_t, const VMString&, int32_t) override;
  void searchPOST(const VMString& url, const VMString& postData, const VMString&, int32_t, const VMString&,
                  int32_t) override;

  // The predefined engine's texts, from its deployment settings (the bundle's defaults).
  static std::string predefinedEngineName();
  static std::string predefinedSearchTemplate();
  static std::string predefinedSuggestionSpecification();

 private:
  SearchEngineProvider() = default;

  std::vector<std::shared_ptr<SearchEngine>> engines_;
  bool loaded_ = false;  // a list exists (the first loaded:: came)
  std::vector<std::shared_ptr<SearchEngine>> visibleEngines_;
  bool visibleDirty_ = true;
  std::shared_ptr<SearchEngine> defaultEngine_;
  sdk::URL url_;
};

// The settings that name the predefined engine and its hosts.
inline constexpr char kSearchEnginePredefinedName[] = "SearchEngine_PredefinedName";
inline constexpr char kSearchEnginePredefinedSearchHost[] = "SearchEngine_PredefinedSearchHost";
inline constexpr char kSearchEnginePredefinedSuggestionHost[] = "SearchEngine_PredefinedSuggestionHost";
