// The feed side of NewsView: its views and geometry, the visible area's paint pass, the
// scroll corrections, pull to refresh and its reminder, the listener's feed events, and
// what the view watches (rotation, network, visibility, data saving).
#include <algorithm>
#include <cmath>
#include <string>

#include "net/reachability/reachability_monitor.h"
#include "news/article/news_article_container_view.h"
#include "news/article/news_article_data_source.h"
#include "news/view/news_scroll_view.h"
#include "news/view/news_tile.h"
#include "news/view/news_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/table_view_cell.h"
#include "services/shell/first_startup.h"
#include "services/shell/notification.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// What the first-run flow is told when the person reaches into the feed.
constexpr int kFirstStartupAbortByNews = 1;

}  // namespace

sdk::ScrollView* NewsView::scrollView() const { return scrollView_.get(); }

void NewsView::makeFeedViews() {
  auto self = std::static_pointer_cast<NewsView>(shared_from_this());
  setAccessibilityIdentifier("nuvex_root");

  cell_ = std::make_shared<sdk::TableViewCell>(sdk::TableViewCellStyle::Default, "");
  cell_->setBackgroundColor(nullptr);
  // The row is the whole feed: a touch on the page between tiles (or on the spinner or the
  // failure text) selects it, and a selected cell would cover the skin's background with
  // its grey for as long as the selection lasts. The cell stays transparent in every state.
  cell_->setSelectionStyle(sdk::TableViewCellSelectionStyle::None);

  scrollView_ = std::make_shared<NewsScrollView>(bounds());
  scrollView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  scrollView_->setScrollsToTop(false);
  scrollView_->setDelegate(std::weak_ptr<sdk::TableViewDelegate>(self));
  scrollView_->setDataSource(std::weak_ptr<sdk::TableViewDataSource>(self));
  addSubview(scrollView_);

  pullReminder_ = std::make_shared<sdk::View>();
  pullReminder_->setAlpha(0);
  std::shared_ptr<sdk::Image> arrows = sdk::Image::imageNamed("skin/nuvex/load");
  if (arrows) arrows = arrows->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate);
  pullArrows_ = std::make_shared<sdk::ImageView>(arrows);
  pullLabel_ = std::make_shared<sdk::Label>();
  pullLabel_->setFont(FontZarvo::openSansWithSize(14, 1));
  pullLabel_->setText(Localized("IDS_NEWS_FLOW_PULL_TO_REFRESH_TOOLTIP"));
  pullLabel_->sizeToFit();
  const sdk::CGSize arrowSize = pullArrows_->bounds().size;
  const sdk::CGSize labelSize = pullLabel_->bounds().size;
  const double height = std::max(arrowSize.height, labelSize.height);
  pullReminder_->setFrame({{0, 0}, {labelSize.width + arrowSize.width + kNewsPullReminderGap, height}});
  pullArrows_->setFrame({{0, 0}, {arrowSize.width, height}});
  pullLabel_->setFrame({{arrowSize.width + kNewsPullReminderGap, 0}, {labelSize.width, height}});
  pullReminder_->addSubview(pullArrows_);
  pullReminder_->addSubview(pullLabel_);

  refreshControl_ = std::make_shared<sdk::RefreshControl>();
  std::weak_ptr<NewsView> weak = self;
  refreshControl_->addTarget(
      this,
      [weak](sdk::Control*) {
        if (auto view = weak.lock()) view->refresh();
      },
      sdk::ControlEventValueChanged);
  scrollView_->insertSubviewAtIndex(refreshControl_, 0);

  activity_ = std::make_shared<sdk::ActivityIndicatorView>(sdk::ActivityIndicatorViewStyle::Gray);
  activity_->startAnimating();
  scrollView_->addSubview(activity_);
  errorLabel_ = std::make_shared<sdk::Label>();
  errorLabel_->setHidden(true);
  errorLabel_->setText(Localized("IDS_NUVEX_CONNECTION_FAILED"));
  // A sentence longer than a phone is wide: it wraps, centred, within the feed (layout).
  errorLabel_->setNumberOfLines(0);
  errorLabel_->setTextAlignment(sdk::TextAlignment::Center);
  errorLabel_->sizeToFit();
  scrollView_->addSubview(errorLabel_);
  updateContentInset();
}

void NewsView::updateColors() {
  if (!pullLabel_) return;  // a view make() did not set up
  std::shared_ptr<sdk::Color> text = Skin::current()->startPagePrimaryTextColor();
  pullLabel_->setTextColor(text);
  pullArrows_->setTintColor(text);
  refreshControl_->setTintColor(text);
  // The failure text lies on the same start-page background as the reminder.
  errorLabel_->setTextColor(text);
  if (auto shell = host()) shell->updateNewsHeaderStyle();
}

void NewsView::skinDidChange() {
  if (!newsflow()) return;
  std::shared_ptr<Skin> skin = Skin::current();
  std::vector<std::string> texts;
  if (std::shared_ptr<sdk::Color> color = skin->startPageNuvexEntryTextColor()) {
    texts.push_back("textColor");
    texts.push_back(zarvo::hexString(*color));
  }
  if (std::shared_ptr<sdk::Color> color = skin->startPageNuvexEntryBackgroundColor()) {
    texts.push_back("bgColor");
    texts.push_back(zarvo::hexString(*color));
  }
  std::vector<const char*> pairs;
  for (const std::string& text : texts) pairs.push_back(text.c_str());
  pairs.push_back(nullptr);
  NewsFlow_setSkinVariables(newsflow(), pairs.data());
  updateVisibleArea();
}

void NewsView::observe() {
  sdk::NotificationCenter& center = sdk::NotificationCenter::defaultCenter();
  std::weak_ptr<NewsView> weak = weakSelf();
  auto on = [&center, weak, this](const char* name, std::function<void(NewsView&, const sdk::Notification&)> act) {
    center.addObserver(this, name, nullptr, [weak, act](const sdk::Notification& notification) {
      if (auto view = weak.lock()) act(*view, notification);
    });
  };
  on(ZARVO_kNotificationWillRotate, [](NewsView& view, const sdk::Notification&) { view.willRotate(); });
  on(zarvo::ReachabilityNotification::name(), [](NewsView& view, const sdk::Notification& notification) {
    view.network_ = (zarvo::ReachabilityNotification(notification).newAccessType() & sdk::kReachabilityReachable) != 0;
    view.updateNetwork();
  });
  for (const char* name : {ZARVO_kNotificationForegroundTabDidChange, ZARVO_kNotificationStartPageChanged,
                           ZARVO_kNotificationPageDidLoad})
    on(name, [](NewsView& view, const sdk::Notification&) { view.updateVisible(); });
  on(sdk::kUserDefaultsDidChangeNotification, [](NewsView& view, const sdk::Notification& notification) {
    if (notification.object().objectIdentity() == sdk::UserDefaults::standard().get()) view.updateDataHungry();
  });
  skinDidChange();
  network_ = (zarvo::ReachabilityMonitor::accessType() & sdk::kReachabilityReachable) != 0;
  updateNetwork();
  updateVisible();
  updateDataHungry();
}

void NewsView::setHost(std::weak_ptr<NewsViewHost> host) {
  host_ = std::move(host);
  updateContentInset();
  updateVisible();
}

void NewsView::setFeedEngine(std::unique_ptr<NewsFeedEngine> engine) { feedEngine_ = std::move(engine); }

// --- Geometry ---

sdk::CGPoint NewsView::contentOffset() const {
  const sdk::CGPoint offset = scrollView_->contentOffset();
  return {offset.x, offset.y + contentInset_.top};
}

void NewsView::setContentOffset(sdk::CGPoint offset) {
  scrollView_->setContentOffset({offset.x, offset.y - contentInset_.top});
}

bool NewsView::isPullReminderShown() const { return pullReminder_ && pullReminder_->superview(); }

void NewsView::updateContentInset() {
  if (overviewOnly_)
    contentInset_ = {kNewsTabletTopInset, 0, 0, 0};
  else if (auto shell = host())
    contentInset_ = shell->newsContentInsets();
  double top = contentInset_.top;
  const sdk::CGPoint offset = scrollView_->contentOffset();
  const double oldTop = scrollView_->contentInset().top;
  if (isPullReminderShown()) top += kNewsPullReminderInset;
  // The new inset first, then the offset: an offset moved up to a top the table does not
  // have yet reads as content pulled down past its top, and the refresh control would draw
  // its ring for it (and the scroll event paint a pulled feed).
  const sdk::EdgeInsets inset{top, contentInset_.left, contentInset_.bottom, contentInset_.right};
  scrollView_->setContentInset(inset);
  scrollView_->setScrollIndicatorInsets(inset);
  if (isPullReminderShown()) {
    // The content stays where it is on screen while the inset grows or shrinks.
    scrollView_->setContentOffset({offset.x, offset.y + oldTop - top});
  } else if (offset.y <= -oldTop && top != oldTop) {
    // A feed resting at its top stays there, its first tiles below the title bar: the view
    // may be made before the shell's title bar gives it its insets.
    scrollView_->setContentOffset({offset.x, -top});
  }
}

void NewsView::layoutSubviews() {
  sdk::View::layoutSubviews();
  if (!scrollView_) return;  // a view make() did not set up
  if (loaded_) updateVisibleArea();
  const sdk::CGSize size = bounds().size;
  const double offsetY = scrollView_->contentOffset().y;
  if (offsetY > 0) {
    if (auto firstRun = FirstStartup::instance()) firstRun->abort(kFirstStartupAbortByNews);
  }
  const sdk::CGPoint middle{size.width / 2, size.height / 2 + offsetY};
  const double textWidth = std::max(0.0, size.width - 2 * kNewsErrorLabelMargin);
  const sdk::CGSize fit = errorLabel_->sizeThatFits({textWidth, 0});
  errorLabel_->setBounds({{0, 0}, {std::min(fit.width, textWidth), fit.height}});
  activity_->setCenter(middle);
  errorLabel_->setCenter(middle);
  // Below the inset at rest; up with the content when scrolled, still when pulled down.
  pullReminder_->setCenter(
      {size.width / 2, std::min(contentInset_.top + kNewsPullReminderCentre, -kNewsPullReminderCentre - offsetY)});
}

void NewsView::showTile(NewsTile& tile) {
  tile.setHidden(false);
  if (tile.alpha() == 0) zarvo::fadeIn(tile, kNewsTileFadeIn);
}

void NewsView::update() {
  for (const auto& tile : tiles_) tile->setHidden(true);
  if (!loaded_ || maxColumnHeight_ == 0 || !feedEngine_) return;
  const double offsetY = scrollView_->contentOffset().y;
  const double scale = this->scale();
  const uint32_t top = uint32_t(std::max(0.0, offsetY + scrollOffset_) * scale);
  const uint32_t height = uint32_t(std::max(0.0, bounds().size.height + std::min(offsetY, 0.0)) * scale);
  const std::vector<NewsFeedBox> boxes = feedEngine_->beginPaint(top, height);
  for (const NewsFeedBox& box : boxes) {
    if (box.tag == 0) continue;
    NewsTile* tile = tileWithTag(box.tag);
    if (!tile) continue;
    sdk::CGRect frame = tile->frame();
    frame.origin = {box.x / scale, std::max(0.0, offsetY) + box.y / scale};
    tile->setFrame(frame);
    showTile(*tile);
  }
  feedEngine_->endPaint();
}

void NewsView::scrollToTop() { scrollView_->setContentOffset({0, -scrollView_->contentInset().top}); }

void NewsView::applyScrollOffset() {
  const double owed = scrollOffset_;
  if (owed <= 0) return;
  // Cleared first: the offset's own scroll event paints with nothing owed any more.
  scrollOffset_ = 0;
  const sdk::CGPoint offset = scrollView_->contentOffset();
  scrollView_->setContentOffset({offset.x, offset.y + owed});
  zarvo::layoutNow(*this);
  update();
}

// --- The table ---

int64_t NewsView::tableViewNumberOfRowsInSection(sdk::TableView*, int64_t) { return 1; }

std::shared_ptr<sdk::TableViewCell> NewsView::tableViewCellForRowAtIndexPath(sdk::TableView*, const sdk::IndexPath&) {
  return cell_;
}

std::optional<double> NewsView::tableViewHeightForRowAtIndexPath(sdk::TableView*, const sdk::IndexPath&) {
  return rowHeight_;
}

void NewsView::scrollViewDidScroll(sdk::ScrollView*) {
  zarvo::layoutNow(*this);
  update();
}

void NewsView::scrollViewDidEndDragging(sdk::ScrollView*, bool) {
  sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationNuvexUserDidSwipe);
}

void NewsView::scrollViewDidEndDecelerating(sdk::ScrollView*) { applyScrollOffset(); }

// --- The listener's feed events ---

void NewsView::columnHeightUpdated(uint32_t height, uint32_t addedInFront) {
  const uint32_t oldHeight = maxColumnHeight_;
  maxColumnHeight_ = height;
  empty_ = false;
  // An empty feed laid out again (the width changed) after its wait timed out brings
  // nothing new: the failure stays, as no answer is coming to stop a spinner. A pull or
  // an answer with articles takes it away.
  const bool failureStays = height == 0 && !errorLabel_->isHidden();
  if (!failureStays) errorLabel_->setHidden(true);
  if (height != 0 || rotateSafeZone_ != 0 || failureStays)
    activity_->stopAnimating();
  else
    activity_->startAnimating();
  const double scale = this->scale();
  if (rotateSafeZone_ != 0 && height / scale >= rotateSafeZone_) rotateSafeZone_ = 0;
  if (rotateSafeZone_ == 0) {
    rowHeight_ = std::max(bounds().size.height, height / scale);
    scrollView_->reloadData();
  }
  if (addedInFront != 0) {
    if (!scrollView_->isDecelerating()) {
      // The visible articles stay where they are: the offset moves with them.
      const sdk::CGPoint offset = scrollView_->contentOffset();
      scrollView_->setContentOffset({offset.x, offset.y + addedInFront / scale});
      zarvo::layoutNow(*this);
      update();
      return;
    }
    scrollOffset_ += int(addedInFront / scale);
  }
  if (oldHeight == 0 && height != 0) update();
}

void NewsView::willRotate() {
  applyScrollOffset();
  if (rotateSafeZone_ == 0) rotateSafeZone_ = int(scrollView_->contentOffset().y + bounds().size.height);
}

void NewsView::articleFullyRenderedFrom(int64_t from, int64_t to, sdk::CGRect rect) {
  std::shared_ptr<NewsTile> fresh, old;
  for (const auto& tile : tiles_) {
    if (tile->tag() == to) fresh = tile;
    if (tile->tag() == from) old = tile;
  }
  if (!fresh) return;
  const double scale = this->scale();
  sdk::CGRect frame = fresh->frame();
  frame.origin = {rect.origin.x / scale, rect.origin.y / scale};
  if (old) frame.size = old->frame().size;
  fresh->setFrame(frame);
  fresh->setHidden(false);
  if (!old || old == fresh) {
    if (fresh->alpha() == 0) zarvo::fadeIn(*fresh, kNewsTileFadeIn);
    return;
  }
  std::erase(tiles_, old);
  if (fresh->alpha() == 0) {
    sdk::View::animateWithDuration(
        kNewsTileFadeIn, [&fresh] { fresh->setAlpha(1); }, [old](bool) { old->removeFromSuperview(); });
  } else {
    old->removeFromSuperview();
  }
}

void NewsView::articlesUpdatedFrom(float, float) {
  if (maxColumnHeight_ == 0) return;
  activity_->stopAnimating();
  update();
}

void NewsView::categoryIsEmpty(NewsFlowCategory*) {
  empty_ = true;
  errorLabel_->setHidden(true);
  activity_->stopAnimating();
}

void NewsView::articleCountUpdated(uint32_t added, uint32_t count) {
  updatePullReminder();
  if (articlesDataSource_) articlesDataSource_->newArticleCount(count, added);
}

// --- Pull to refresh ---

void NewsView::refresh() {
  if (isPullReminderShown()) zarvo::fadeOut(*pullReminder_, kNewsPullReminderFadeOut);
  if (!loaded_ || !feedEngine_) {
    // Nothing to refresh before the cache is read: the control stops at once.
    refreshControl_->endRefreshing();
    return;
  }
  errorLabel_->setHidden(true);
  activity_->stopAnimating();
  feedEngine_->refresh(false);
}

void NewsView::reloadArticles() {
  errorLabel_->setHidden(true);
  activity_->startAnimating();
  scrollToTop();
  if (feedEngine_) feedEngine_->refresh(true);
  setNeedsLayout();
}

void NewsView::articlesUpdateFinished() {
  errorLabel_->setHidden(true);
  refreshControl_->endRefreshing();
  setNeedsLayout();
  // A view gone meanwhile has no reminder to hide; holding it would keep its URL protocol
  // registered after the shell let it go.
  std::weak_ptr<NewsView> weak = std::static_pointer_cast<NewsView>(shared_from_this());
  sdk::DispatchQueue::main()->after(kNewsPullReminderHideDelay, [weak] {
    auto self = weak.lock();
    if (!self || !self->isPullReminderShown()) return;
    sdk::View::animateWithDuration(
        kNewsPullReminderAnimation, [&self] { self->pullReminder_->setAlpha(0); },
        [self](bool) {
          // A reminder due again meanwhile stays.
          if (self->pullReminder_->alpha() != 0) return;
          self->pullReminder_->removeFromSuperview();
          self->updateContentInset();
        });
  });
}

void NewsView::timeout() {
  activity_->stopAnimating();
  refreshControl_->endRefreshing();
  setNeedsLayout();
  errorLabel_->setHidden(false);
  const char* failure = newsflow() ? NewsFlow_getLastFailure(newsflow()) : "";
  std::string reason;
  if (failure && *failure)
    reason = failure;
  else if (!(network_ || serviceOnLoopback_) || background_)
    reason = "no network";
  else
    reason = "no request failed, but nothing came that could be shown (no answer, or articles that cannot be laid out)";
  sdk::Log::write("News: the news service at %s gave no news to show: %s; the page says so", serviceAddress_.c_str(),
                  reason.c_str());
}

void NewsView::updatePullReminder() {
  if (!feedEngine_) return;
  const uint32_t delay = feedEngine_->pullReminderDelay();
  if (delay != 0) {
    if (pullTimer_) pullTimer_->invalidate();
    std::weak_ptr<NewsView> weak = weakSelf();
    pullTimer_ = sdk::Timer::scheduled(delay, false, [weak](sdk::Timer&) {
      if (auto view = weak.lock()) view->updatePullReminder();
    });
    return;
  }
  // A reminder taken away after an update kept its alpha: out of the view is not shown.
  if (isPullReminderShown() && pullReminder_->alpha() == 1) return;
  pullReminder_->setAlpha(0);
  addSubview(pullReminder_);
  setNeedsLayout();
  sdk::View::animateWithDuration(kNewsPullReminderAnimation, [this] {
    pullReminder_->setAlpha(1);
    updateContentInset();
  });
}

// --- Visibility, data saving ---

void NewsView::updateVisible() {
  bool visible = false;
  if (auto shell = host()) {
    const sdk::URL url = sdk::URL::URLWithString(shell->foregroundPageURL());
    visible = zarvo::isNuvexView(url) ||
              (zarvo::isStartPage(url) && shell->startPageActivePage() == kNewsStartPageIndex);
  }
  visible_ = visible;
  if (loaded_ && feedEngine_) feedEngine_->setVisible(visible);
}

void NewsView::updateDataHungry() {
  if (loaded_ && feedEngine_) feedEngine_->setDataHungry(!IsCompressingModeChosen());
}

// --- Opening an article ---

void NewsView::showSelection(NewsTile* tile, sdk::Touch* touch) {
  if (tile) tile->setHighlighted(false);
  if (!touch || !feedEngine_) return;
  const sdk::CGPoint point = touch->locationInView(scrollView_.get());
  // Above or left of the feed is no article (and no unsigned coordinate).
  if (point.x < 0 || point.y < 0) return;
  const double scale = this->scale();
  const std::optional<NewsFeedArticle> article =
      feedEngine_->articleAtPoint(uint32_t(point.x * scale), uint32_t(point.y * scale));
  if (!article) return;
  if (auto firstRun = FirstStartup::instance()) firstRun->abort(kFirstStartupAbortByNews);
  std::shared_ptr<NewsViewHost> shell = host();
  if (overviewOnly_) {
    // Only web pages open from the feed: a service's "javascript:" or "file:" link does not.
    const sdk::URL url = sdk::URL::URLWithString(article->url);
    if (!zarvo::isHypertext(url)) return;
    feedEngine_->reportPreview(article->id);
    feedEngine_->reportFull(article->id);
    if (shell) shell->openURL(url, kPageLoadReasonLink);
    return;
  }
  if (article->index < 0) return;
  sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationNuvexWillShowPreview);
  feedEngine_->reportPreview(article->id);
  if (shell) {
    shell->openURL(sdk::URL::URLWithString("nuvex:/view/" + std::to_string(article->index)), kPageLoadReasonLink);
    shell->showNewsArticleTitleBar();
  }
}

void NewsView::showFullArticle(uint32_t index) {
  const std::optional<NewsFeedArticle> article = feedEngine_ ? feedEngine_->articleAtIndex(index) : std::nullopt;
  if (!article) return;
  // The article's address is the service's text: only a web page opens in the tab.
  const sdk::URL url = zarvo::URLWithNeededEscapes(article->url);
  if (url.isNull() || !zarvo::isHypertext(url)) return;
  feedEngine_->reportFull(article->id);
  if (articleContainer_) articleContainer_->setLocked(true);
  if (std::shared_ptr<NewsViewHost> shell = host()) shell->openURL(url, kPageLoadReasonLink);
}

void NewsView::didChangeCurrentArticleIndex(uint32_t index) {
  if (feedEngine_)
    if (const std::optional<NewsFeedArticle> article = feedEngine_->articleAtIndex(index))
      feedEngine_->markShown(article->id);
  sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationNuvexArticleChanged,
                                                sdk::Value(int64_t(index)));
}

std::optional<std::string> NewsView::articleTitleAtIndex(uint32_t index) {
  const std::optional<NewsFeedArticle> article = feedEngine_ ? feedEngine_->articleAtIndex(index) : std::nullopt;
  if (!article) return std::nullopt;
  return article->title;
}

bool NewsView::isContentPending() {
  // A feed nobody sees keeps nothing waiting (a picture of the Speed Dial page).
  if (!visible_) return false;
  if (!loaded_) return true;
  if (maxColumnHeight_ == 0 && errorLabel_->isHidden() && !empty_) return true;
  if (rendersInFlight() > 0 || refreshControl_->isRefreshing()) return true;
  return std::any_of(tiles_.begin(), tiles_.end(),
                     [](const auto& tile) { return !tile->layer()->animationKeys().empty(); });
}
