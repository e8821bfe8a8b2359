// NewsView: the news page, the owner of a news engine (news/engine/news_flow.h). It makes
// the cache folder ("<Caches>/<bundle identifier>/news", 0700) and the cookie jar, then
// its NewsFlowHost (news_flow_host.h), which holds them, the screen scale and the engine
// for both (the view asks it for them): the engine's host object, whose two tables the
// engine is made over and which carries out every slot (HTTP fetches through ZVConnection,
// the cache, tile measuring on one MeasureSurface and tile drawing off the main thread,
// dates, hashing, text shortening and the news URLs). The host hands the listener's events
// to this view's own methods, which the feed and the edition choice fill in, and gives the
// tiles it draws to this view; no slot reaches any other view.
//
// The feed: a NewsScrollView (a table of one empty row as tall as the laid-out feed) with
// a refresh control, the spinner and the error label; the tiles lie on it where the
// engine's paint list puts them. Every scroll step tells the engine the visible area and
// paints; articles added above the visible part move the offset by their height (at once
// while dragging, at the end of a fling while decelerating, or when a rotation starts); a
// rotation keeps the row height until the relaid-out feed is as tall again. The pull
// reminder sits above the feed, 30 points of extra inset, while the engine says a pull is
// due. The engine's calls go through a NewsFeedEngine (news_feed_engine.h), and what the
// view needs of the shell through its NewsViewHost (news_view_host.h).
//
// Cache entries are plain file names the engine builds; a name that is not one (empty,
// ".", "..", or holding "/" or a NUL) is refused and never joined to a path. Only regular
// files of the folder are listed, opened (links are not followed) or read, and an entry
// larger than kMaxCacheEntryBytes is not read (and logged). Writes of whole entries go
// through a temporary file renamed into place.
//
// A tile handle given to the engine is the tag of a NewsTile (news_tile.h); 0 is no image.
//
// Thread rules: main thread, the engine included; the cache listing at start and cache
// removals run on the host's serial queue "newsview-init", tile drawing on its
// "nuvex-render", and their results come back on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "news/article/news_article_container_delegate.h"
#include "news/article/news_article_feed.h"
#include "news/engine/news_flow.h"
#include "news/view/news_feed_engine.h"
#include "news/view/news_view_host.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/view.h"

class NewsArticleContainerView;
class NewsArticleDataSource;
class NewsFlowHost;
class NewsScrollView;
class NewsArticleRenderer;
class NewsTile;

namespace sdk {
class ActivityIndicatorView;
class DispatchQueue;
class Image;
class ImageView;
class Label;
class Notification;
class RefreshControl;
class ScrollView;
class TableViewCell;
class Timer;
class Touch;
class URL;
class URLProtocolClass;
}  // namespace sdk

namespace zarvo {
class CookieStorage;
}  // namespace zarvo

// The user-defaults key of the install's persistent news user id.
inline constexpr char kNuvexUUIDKey[] = "NuvexUUID";
// The user's choices, kept in the user defaults: the current category's code, the codes of
// the hidden categories (a list of texts), and the edition's country and language codes.
inline constexpr char kNuvexCategoryKey[] = "NuvexCategory";
inline constexpr char kNuvexIgnoredKey[] = "NuvexIgnored";
inline constexpr char kNuvexCountryKey[] = "NuvexCountry";
inline constexpr char kNuvexLanguageKey[] = "NuvexLanguage";
// The largest cache entry the host's getCacheData reads.
inline constexpr size_t kMaxCacheEntryBytes = size_t(32) << 20;

// The feed's geometry and timing, in points and seconds.
inline constexpr double kNewsTabletTopInset = 10;
inline constexpr double kNewsPullReminderInset = 30;
inline constexpr double kNewsPullReminderCentre = 15;
inline constexpr double kNewsPullReminderGap = 5;
// The margin, and the phone's top inset, that the engine lays out with.
inline constexpr double kNewsLayoutMargin = 5;
inline constexpr double kNewsTileFadeIn = 0.25;
inline constexpr double kNewsPullReminderAnimation = 0.3;
inline constexpr double kNewsPullReminderHideDelay = 0.4;
inline constexpr double kNewsTopDistanceToContent = 3.0;
// Space left each side of the connection failure text, points.
inline constexpr double kNewsErrorLabelMargin = 20;
// Seconds the pull reminder's fade-out takes when the feed is pulled.
inline constexpr double kNewsPullReminderFadeOut = 0.2;

class NewsView : public sdk::View,
                 public NewsArticleFeed,
                 public NewsArticleContainerViewDelegate,
                 public sdk::TableViewDataSource,
                 public sdk::TableViewDelegate {
 public:
  // A new view of type T (a NewsView); whoever makes it holds it.
  template <class T = NewsView>
  static std::shared_ptr<T> make() {
    auto view = std::make_shared<T>();
    view->init();
    return view;
  }
  // The views made and not yet torn down, the one made last first: what a request that
  // names no view (a page's report through the "nuvex" protocol) is matched against.
  static std::vector<NewsView*> liveViews();

  // Only make() makes a working view: the constructor makes no engine.
  NewsView();
  // Removes the listener from the engine and ends it (it saves its feedback queue), lets go
  // of the host (which lives on while the engine's requests are out), stops observing,
  // flushes the cookie jar.
  ~NewsView() override;

  const char* className() const override { return "NewsView"; }

  // The engine, the folder, the jar and the scale are the host's; the view asks it.
  NewsFlow* newsflow() const;
  const std::string& userAgent() const { return userAgent_; }
  // The engine has read its cache.
  bool isLoaded() const { return loaded_; }
  std::shared_ptr<zarvo::CookieStorage> cookies() const;
  // The cache folder's path, ending with "/"; "" without a cache.
  const std::string& cacheRoot() const;
  // The engine's host, and its two tables (both carrying the host as their userdata); null
  // before init.
  const std::shared_ptr<NewsFlowHost>& flowHost() const { return flowHost_; }
  const NewsFlowPlatform* platform() const;
  NewsFlowListener* listener() const;
  const std::vector<std::shared_ptr<NewsTile>>& tiles() const { return tiles_; }
  sdk::ScrollView* scrollView() const;
  NewsScrollView* feedTable() const { return scrollView_.get(); }
  // The host's serial queue "nuvex-render" that draws tiles.
  const std::shared_ptr<sdk::DispatchQueue>& renderQueue() const;
  sdk::EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(sdk::EdgeInsets inset) { contentInset_ = inset; }

  // What the view asks of the shell; held weakly. Setting it reads the insets and the
  // visibility again.
  void setHost(std::weak_ptr<NewsViewHost> host);
  std::shared_ptr<NewsViewHost> host() const { return host_.lock(); }
  // The engine's calls; the view's engine unless a test gave another.
  NewsFeedEngine* feedEngine() const { return feedEngine_.get(); }
  void setFeedEngine(std::unique_ptr<NewsFeedEngine> engine);

  // --- The feed ---
  // The scroll position from the top of the content area (the table's offset less the
  // top inset) and back.
  sdk::CGPoint contentOffset() const;
  void setContentOffset(sdk::CGPoint offset);
  // The table's insets: the device's (tablet 10 points, phone the title bar's news layout)
  // and 30 points more at the top while the pull reminder shows, the content kept still; a
  // feed resting at its top stays at its new top.
  void updateContentInset();
  void layoutSubviews() override;
  // The paint pass: every tile hidden, then those of the visible boxes placed and shown.
  void update();
  void scrollToTop();
  // The table's offset moves by the correction owed from articles added during a fling.
  void applyScrollOffset();
  double scrollOffset() const { return scrollOffset_; }
  double rotateSafeZone() const { return rotateSafeZone_; }
  void willRotate();
  // The refresh control's pull; reloadArticles after the shown categories changed.
  void refresh();
  void reloadArticles();
  void updatePullReminder();
  sdk::View* pullReminder() const { return pullReminder_.get(); }
  bool isPullReminderShown() const;
  sdk::RefreshControl* refreshControl() const { return refreshControl_.get(); }
  sdk::ActivityIndicatorView* activity() const { return activity_.get(); }
  sdk::Label* errorLabel() const { return errorLabel_.get(); }
  sdk::Label* pullLabel() const { return pullLabel_.get(); }
  sdk::ImageView* pullArrows() const { return pullArrows_.get(); }
  // The skin's start-page text colour on the pull reminder's label and arrows, the refresh
  // control and the error label; the news header restyles itself through the host. Run at
  // creation and on every skin change.
  void updateColors();
  // The skin's news colours handed to the engine as the templates' "textColor" and
  // "bgColor" (a colour the skin does not give is left out), then a new tick; run at the
  // start-up load and on every skin change after it.
  void skinDidChange();
  // The engine hears of a network when the system reaches one, or, for a service on this
  // machine's loopback addresses, always: such a service needs no other interface.
  bool isServiceOnLoopback() const { return serviceOnLoopback_; }
  // The feed is seen: the foreground tab shows a news view URL, or the start page with
  // its news page active.
  void updateVisible();
  bool isFeedVisible() const { return visible_; }
  void updateDataHungry();
  // The start page made the feed its active page.
  void didBecomeActive() { update(); }
  // A tile was tapped: the article under the touch opens (the phone's preview, the
  // tablet's page), for the link reason.
  void showSelection(NewsTile* tile, sdk::Touch* touch);
  // While the feed is seen: pending until the first height came (or an error or an empty
  // category shows), and while a tile is drawn or fades in or a pull is refreshing.
  bool isContentPending() override;

  // --- The table's data source and delegate ---
  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;
  // The feed row's height, points.
  double rowHeight() const { return rowHeight_; }
  // Tiles being drawn that have not come back yet.
  int rendersInFlight() const;
  // The live tile of that tag, null when none.
  NewsTile* tileWithTag(int64_t tag) const;

  // The application goes to the background and comes back; the engine hears that the
  // network is gone meanwhile.
  bool isInBackground() const { return background_; }
  void enterBackground();
  void enterForeground();
  // The application terminates and its process ends without tearing the view down: the
  // engine writes what it keeps across launches (its unsent feedback), the cache removals
  // queued so far are carried out (kSaveWaitSeconds at most) and the cookie jar is saved.
  // Before the engine has read its cache nothing of it is written: its feedback entry is
  // not read yet. False when something could not be kept (logged).
  static constexpr double kSaveWaitSeconds = 2;
  bool saveState();
  // Tells the engine the part of the feed that is visible (the engine's tick).
  virtual void updateVisibleArea();

  // --- Tiles the host drew ---
  // A hidden, transparent NewsTile of the picture goes into the feed; its tag is the
  // engine's handle of it.
  int64_t addTile(std::shared_ptr<sdk::Image> image, const std::string& title);
  // The engine let go of the tile of that tag: it leaves the feed.
  void freeData(int64_t tag);

  // --- The edition and category choices ---
  // One row of the country list: country code, language code, shown name (the country's
  // name, or "Country - Language" when the list has the country in more than one language).
  struct CountryRow {
    std::string country;
    std::string language;
    std::string name;
  };
  // The rows by name, ignoring case; none before the first country list.
  const std::optional<std::vector<CountryRow>>& countries() const { return countries_; }
  // The row of the edition in use.
  int64_t currentCountryIndex() const { return currentCountryIndex_; }
  // The user picked that row: its codes are stored, and the engine takes the edition when
  // it has it. A row outside the rows changes nothing.
  void setCurrentCountryIndex(int64_t row);
  // The user picked a category of the engine: the feed goes to its top, the engine shows
  // it and the code is stored.
  void showCategory(const std::string& code);
  // The engine's current category's code, "top" while it has none (owned by the engine).
  const char* originCategory() const;
  // The engine's categories copied out, in its order: what the category list and the
  // settings show.
  struct Category {
    std::string name;
    std::string code;
    // The cached file of its icon at the device's size; none while there is none.
    std::optional<std::string> iconPath;
    bool ignored = false;
    // Its colour and mono icons' cached files; none while missing.
    std::optional<std::string> colourIconPath;
    std::optional<std::string> monoIconPath;
  };
  std::vector<Category> categories() const;
  // The current category's code; none without an engine or before it has categories.
  std::optional<std::string> currentCategoryCode() const;
  // The settings' Done: each (code, shown) pair hides or shows the engine's category, a code
  // the engine no longer has being skipped. Only a change reloads the feed and stores the
  // hidden codes; true when something changed.
  bool applyShownCategories(const std::vector<std::pair<std::string, bool>>& shown);

  // --- The listener's events; the feed and the edition choice give them their effect ---
  virtual void categoriesUpdated(NewsFlow* flow);
  virtual void categoryIconAvailable(const std::string& code, bool small, bool large);
  virtual void countriesAndLanguagesUpdated(NewsFlow* flow);
  virtual void articlesUpdatedFrom(float from, float to);
  virtual void categoryIsEmpty(NewsFlowCategory* category);
  virtual void columnHeightUpdated(uint32_t height, uint32_t addedInFront);
  virtual void articleFullyRenderedFrom(int64_t from, int64_t to, sdk::CGRect rect);
  virtual void articlesUpdateFinished();
  virtual void timeout();
  virtual void articleCountUpdated(uint32_t added, uint32_t count);
  virtual void articleFullContentAvailable(const std::string& articleId);
  virtual void articleImageAvailable(const std::string& articleId, bool thumbnail);

  // --- Article pages ---
  // The pairs of a page report's query (news/article/news_article_page_report.h).
  static std::map<std::string, std::string> parseQueryString(std::string_view query);
  // A laid-out article page reports (the query without its "?"): read and handed to this
  // view's renderer; false when it is refused or there is no renderer.
  bool reportArticlePage(const std::string& articleId, std::string_view query);
  // This view's renderer has the page file of that document (a file URL, its fragment
  // aside) loaded to render it.
  bool isRenderingArticlePage(const sdk::URL& document) const;
  // The renderer of article pages; null before init.
  const std::shared_ptr<NewsArticleRenderer>& renderer() const { return renderer_; }
  // Replaces the renderer (a test's double).
  void setRenderer(std::shared_ptr<NewsArticleRenderer> renderer) { renderer_ = std::move(renderer); }
  // The article view's list of articles, fed from the engine's article count and the
  // arrival of articles' full content; null before init.
  const std::shared_ptr<NewsArticleDataSource>& articlesDataSource() const { return articlesDataSource_; }
  // The article view of this feed, which every tab's content host shows for this feed's
  // articles: made at init with this view as its delegate, its renderer and its list;
  // null before init.
  const std::shared_ptr<NewsArticleContainerView>& articleContainer() const { return articleContainer_; }

  // --- The article view (NewsArticleContainerViewDelegate) ---
  // A page's link: the article's web page opens in the foreground tab, for the link reason,
  // with the article container locked. Only an http or https address opens; any other
  // records no full view and locks nothing.
  void showFullArticle(uint32_t index) override;
  // Another article is current: the engine marks it shown and
  // ZARVO_kNotificationNuvexArticleChanged is posted with its index.
  void didChangeCurrentArticleIndex(uint32_t index) override;
  std::optional<std::string> articleTitleAtIndex(uint32_t index) override;

  // --- NewsArticleFeed ---
  NewsFlowArticle* articleAtIndex(uint32_t index) override;
  std::optional<std::string> writeArticlePage(NewsFlowArticle* article, uint32_t width, uint32_t height) override;
  bool didReportArticlePage(const std::string& articleId, const std::string& query) override {
    return reportArticlePage(articleId, query);
  }
  std::string articlePageFolder() const override { return cacheRoot(); }

  // Height of the laid-out feed as the engine last reported it, pixels.
  uint32_t maxColumnHeight() const { return maxColumnHeight_; }

 protected:
  // Creation: formatter, surface, queues, cache folder and jar, user id, engine, views,
  // and the start-up load posted to "newsview-init".
  void init();

 private:
  // The start-up load's main-queue steps.
  void didListCache(std::vector<std::string> entries);
  void didGetBrowserInfo(const std::string& userAgent, const std::string& acceptLanguage);
  void updateNetwork();
  void makeFeedViews();
  void observe();
  std::weak_ptr<NewsView> weakSelf();
  void showTile(NewsTile& tile);
  // The screen scale the host draws tiles at; 1 before init.
  double scale() const;

  std::shared_ptr<NewsFlowHost> flowHost_;
  std::vector<std::shared_ptr<NewsTile>> tiles_;
  std::shared_ptr<sdk::ActivityIndicatorView> activity_;
  std::shared_ptr<NewsScrollView> scrollView_;
  std::shared_ptr<sdk::TableViewCell> cell_;
  std::shared_ptr<sdk::RefreshControl> refreshControl_;
  std::shared_ptr<sdk::View> pullReminder_;
  std::shared_ptr<sdk::ImageView> pullArrows_;
  std::shared_ptr<sdk::Label> pullLabel_;
  std::shared_ptr<sdk::Label> errorLabel_;
  std::shared_ptr<sdk::Timer> pullTimer_;
  std::unique_ptr<NewsFeedEngine> feedEngine_;
  std::weak_ptr<NewsViewHost> host_;
  sdk::EdgeInsets contentInset_{};
  double rowHeight_ = 0;
  // Points still owed to the offset for articles added above during a fling.
  double scrollOffset_ = 0;
  // Non-zero from a rotation until the relaid-out feed is that tall again (points).
  double rotateSafeZone_ = 0;
  bool visible_ = false;
  // An empty category was reported since the last height.
  bool empty_ = false;
  bool background_ = false;
  bool network_ = false;
  bool serviceOnLoopback_ = false;
  // The news service's API address, as the log names it.
  std::string serviceAddress_;
  uint32_t maxColumnHeight_ = 0;
  bool overviewOnly_ = false;
  bool loaded_ = false;
  std::string userAgent_;
  std::shared_ptr<NewsArticleRenderer> renderer_;
  std::shared_ptr<NewsArticleDataSource> articlesDataSource_;
  std::shared_ptr<NewsArticleContainerView> articleContainer_;
  // The "nuvex" protocol registered while the view lives, answering from the cache folder.
  std::shared_ptr<sdk::URLProtocolClass> nuvexProtocol_;
  std::optional<std::vector<CountryRow>> countries_;
  int64_t currentCountryIndex_ = 0;
};
