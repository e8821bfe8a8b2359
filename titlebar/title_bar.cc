/*
 * Keeps the title bar in step with the active browser and chooses its class by device and its
 * layout by address. Notifications name the active browser or report on it; reports of changed
 * metadata are gathered and reach the listening rows once per display frame, while a switch of
 * browser or a finished load updates them at once. Rows are sorted into listeners as they join the
 * stack and dropped as they leave, each getting the current state on joining. The phone and tablet
 * classes add their own private colours and Ruvak indicator.
 */
#include "titlebar/title_bar.h"

#include <algorithm>

#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "tabs/tabs.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// Does nothing when the view is not in the list, so a row can be removed from lists it never
// joined.
void Remove(HeaderList& list, const std::shared_ptr<sdk::View>& view) {
  list.erase(std::remove(list.begin(), list.end(), view), list.end());
}

// The colours of the private look.
constexpr uint32_t kPhoneGradient = 0xFFD0D2D8;
constexpr uint32_t kPhoneGradientPrivate = 0xFF000610;
constexpr uint32_t kTabletGlassTintPrivate = 0xD0535C62;
// Six digits, without alpha: this one goes through PackedRGBColor, the three above through
// PackedARGBColor.
constexpr uint32_t kTabletRuvakStrip = 0xCF0000;
// The Ruvak indicator fades this long after the switch.
constexpr double kRuvakFadeDelay = 1.0;

}  // namespace

// --- Layouts ---

TitleBarLayout* TitleBar::startPageLayout() { return TitleBarLayoutStartPage::instance(); }
TitleBarLayout* TitleBar::webPageLayout() { return TitleBarLayoutWebPage::instance(); }
TitleBarLayout* TitleBar::findInPageLayout() { return TitleBarLayoutFindInPage::instance(); }
TitleBarLayout* TitleBar::nuvexOverviewLayout() { return TitleBarLayoutNuvexOverview::instance(); }
TitleBarLayout* TitleBar::nuvexArticleLayout() { return TitleBarLayoutNuvexArticle::instance(); }

// The news address must match exactly; any other address that isStartPage accepts gets the start
// page's layout. What is neither a start page nor Nuvex falls through to the web page layout.
TitleBarLayout* TitleBar::layoutForURL(const sdk::URL& url) {
  if (zarvo::isStartPage(url)) {
    return url.absoluteString() == "zarvo:startpage?news" ? nuvexOverviewLayout() : startPageLayout();
  }
  if (zarvo::isNuvex(url)) return zarvo::isNuvexView(url) ? nuvexArticleLayout() : nuvexOverviewLayout();
  return webPageLayout();
}

// --- Building ---

std::shared_ptr<TitleBar> TitleBar::create(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root) {
  if (IsPhone()) return std::make_shared<TitleBar_iPhone>(frame, std::move(root));
  return std::make_shared<TitleBar_iPad>(frame, std::move(root));
}

TitleBar::TitleBar(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root) : HeaderBar(frame, std::move(root)) {
  // Both labels start hidden, yet updateBrowserMetadata fills and sizes them, and their
  // identifiers let them be found.
  urlLabel_ = std::make_shared<sdk::Label>();
  urlLabel_->setAccessibilityIdentifier("Page URL");
  urlLabel_->setHidden(true);
  addSubview(urlLabel_);
  pageTitle_ = std::make_shared<sdk::Label>();
  pageTitle_->setHidden(true);
  pageTitle_->setAccessibilityIdentifier("Page Title");
  insertSubviewBelowSubview(pageTitle_, urlLabel_.get());

  progressBar_ = std::make_shared<ProgressView>(bounds());
  addSubview(progressBar_);
  const sdk::CGFloat pixel = ScreenZarvo::pixel();
  // One device pixel high; layoutSubviews later moves the divider but keeps this height.
  divider_ = std::make_shared<Divider>(sdk::CGRectMake(0, frame.size.height - pixel, frame.size.width, pixel),
                                       sdk::Color::blackColor());
  divider_->setAlpha(0.3);
  addSubview(divider_);

  // The handlers capture a bare this, so the bar must not be destroyed while they are registered;
  // the destructor relies on one removeObserver(this) for all of them.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onActiveBrowserChanged(n); }, ZARVO_kNotificationActiveBrowserChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onMetadataChanged(n); }, ZARVO_kNotificationBrowserMetadataChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onProgressChanged(n); }, ZARVO_kNotificationPageLoadProgress);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onPageLoaded(n); }, ZARVO_kNotificationPageDidLoad);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { beginEditing(); }, ZARVO_kNotificationDidTapStartPageButtons);
}

TitleBar::~TitleBar() {
  Notification::removeObserver(this);
  // The run loop holds the link, so it would go on existing without the bar until invalidated.
  if (metadataLink_) metadataLink_->invalidate();
}

TitleBar_iPhone::TitleBar_iPhone(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root)
    : TitleBar(frame, std::move(root)) {
  gradient()->setColor(PackedARGBColor(kPhoneGradient));
  gradient()->setAlpha(0.3);
  std::shared_ptr<sdk::Image> image = sdk::Image::imageNamed("skin/navbar/ruvak");
  // The cap is half the width, so the picture stretches at its middle and its ends keep their
  // shape; a width of 21 gives a cap of 10. Without a picture the indicator gets a height of 0.
  if (image)
    image = image->stretchableImageWithLeftCapWidthTopCapHeight(static_cast<int64_t>(image->size().width / 2), 0);
  ruvakIndicator_ = std::make_shared<sdk::ImageView>(image);
  ruvakIndicator_->setFrame(sdk::CGRectMake(0, 0, frame.size.width, image ? image->size().height : 0));
  ruvakIndicator_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  ruvakIndicator_->setAlpha(0);
}

TitleBar_iPad::TitleBar_iPad(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root)
    : TitleBar(frame, std::move(root)) {
  // The tab view is one shared instance and a view has one superview, so a new tablet bar takes it
  // away from an earlier one.
  addSubview(Tabs::instance());
  auto strip = std::make_shared<sdk::View>(sdk::CGRectMake(0, frame.size.height - 3, frame.size.width, 3));
  // The flexible top margin keeps the strip on the bottom edge when the bar's height changes.
  strip->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin);
  strip->setBackgroundColor(PackedRGBColor(kTabletRuvakStrip));
  strip->setAlpha(0);
  addSubview(strip);
  ruvakIndicatorView_ = std::move(strip);
}

// --- State ---

void TitleBar::setLayout(TitleBarLayout* layout, bool animated) {
  HeaderBar::setLayout(layout, animated);
  // Having no layout hides the progress bar too.
  progressBar_->setHidden(!layout || !layout->isProgressBarVisible());
}

void TitleBar::setIncognito(bool incognito) {
  // An unchanged value ends here, so onActiveBrowserChanged can pass the state on each time
  // without waking the rows.
  if (incognito == isIncognito()) return;
  HeaderBar::setIncognito(incognito);
  for (const auto& row : incognitoListeners_)
    if (auto* listener = dynamic_cast<zarvo::Incognito*>(row.get())) listener->setIncognito(incognito);
}

void TitleBar_iPhone::setIncognito(bool incognito) {
  // Tested again here because the base method's early return would not stop this one, and the
  // colour would be set anew. It has to come before the base call, after which the two values
  // agree.
  if (incognito == isIncognito()) return;
  TitleBar::setIncognito(incognito);
  gradient()->setColor(PackedARGBColor(incognito ? kPhoneGradientPrivate : kPhoneGradient));
}

void TitleBar_iPad::setIncognito(bool incognito) {
  if (incognito == isIncognito()) return;
  TitleBar::setIncognito(incognito);
  // A null tint takes the private colour off again.
  glass()->setTintColor(incognito ? PackedARGBColor(kTabletGlassTintPrivate) : nullptr);
}

void TitleBar::layoutSubviews() {
  HeaderBar::layoutSubviews();
  const sdk::CGFloat w = bounds().size.width;
  const sdk::CGFloat h = bounds().size.height;
  // Heights are read back from the frames, so the two views only move and widen. In a bar 64 high,
  // a divider of 0.5 goes to 63.5.
  const sdk::CGFloat progressHeight = progressBar_->frame().size.height;
  progressBar_->setFrame(sdk::CGRectMake(0, h - progressHeight, w, progressHeight));
  const sdk::CGFloat dividerHeight = divider_->frame().size.height;
  divider_->setFrame(sdk::CGRectMake(0, h - dividerHeight, w, dividerHeight));
}

void TitleBar::omnibarSearch(const std::string& text) {
  // The root is held weakly; once it is gone the search is dropped.
  if (std::shared_ptr<TitleBarRoot> shell = root()) shell->omnibarSearch(text);
}

void TitleBar::omnibarOpenURL(const sdk::URL& url) {
  if (std::shared_ptr<TitleBarRoot> shell = root()) shell->omnibarOpenURL(url);
}

void TitleBar::setRuvakMode(bool ruvakMode) {
  if (ruvakMode == ruvakMode_) return;
  ruvakMode_ = ruvakMode;
  // The new mode is recorded above even when there is no indicator to fade.
  if (std::shared_ptr<sdk::View> indicator = ruvakIndicatorView())
    zarvo::fadeTo(*indicator, ruvakMode ? 1.0 : 0.0, kRuvakFadeDelay);
}

// --- Rows ---

void TitleBar::willAddHeader(const std::shared_ptr<sdk::View>& header) {
  // These tests are independent, since one row may pass several. A later text field row takes the
  // place of an earlier one here.
  if (auto row = std::dynamic_pointer_cast<TextFieldHeader>(header)) textFieldHeader_ = row;
  // shared_from_this() needs a shared_ptr that already owns the bar, so such a row cannot be added
  // from the constructor.
  if (auto* row = dynamic_cast<OmniFieldHeader*>(header.get()))
    row->setDelegate(std::static_pointer_cast<TitleBar>(shared_from_this()));
  if (auto* listener = dynamic_cast<BrowserMetadataListener*>(header.get())) {
    metadataListeners_.push_back(header);
    // The row hears of the current browser on joining, null if there is none, and need not wait
    // for the next change.
    listener->browserMetadataDidChange(activeBrowser_);
  }
  if (auto* listener = dynamic_cast<zarvo::Incognito*>(header.get())) {
    incognitoListeners_.push_back(header);
    listener->setIncognito(isIncognito());
  }
}

void TitleBar::willRemoveHeader(const std::shared_ptr<sdk::View>& header) {
  // Compared by identity: removing an older row leaves a newer one's text field in charge.
  if (header == textFieldHeader_) textFieldHeader_ = nullptr;
  Remove(metadataListeners_, header);
  Remove(incognitoListeners_, header);
}

// --- The text field ---

bool TitleBar::isEditing() const {
  return textFieldHeader_ && textFieldHeader_->textField() && textFieldHeader_->textField()->isFirstResponder();
}

void TitleBar::beginEditing() {
  if (textFieldHeader_ && textFieldHeader_->textField()) textFieldHeader_->textField()->becomeFirstResponder();
}

void TitleBar::forceEndEditing() {
  if (textFieldHeader_) textFieldHeader_->forceEndEditing();
}

bool TitleBar::isOmniFieldActive() const { return dynamic_cast<OmniFieldHeader*>(textFieldHeader_.get()) != nullptr; }

sdk::View* TitleBar::hitTest(sdk::CGPoint point, sdk::Event* event) {
  if (textFieldHeader_ && textFieldHeader_->textField()) {
    TextField* field = textFieldHeader_->textField().get();
    // The field is asked before the bar, so it wins over views lying above it and can take a touch
    // on a part of it that reaches past the bar's bounds.
    if (sdk::View* hit = field->hitTest(convertPointToView(point, field), event)) return hit;
  }
  return HeaderBar::hitTest(point, event);
}

// --- The page ---

void TitleBar::updateBrowserMetadata() {
  // Cleared even if the update is then held back, so a waiting frame does not repeat it; the next
  // notification sets it again.
  metadataPending_ = false;
  // While an internal page loads the rows keep what they show of its host. A host they do
  // not show yet (one just made active) is shown at once: the rows would otherwise go on
  // showing another host's page, or at launch none (an address field without its start
  // page's search icon), until that load ends. The start page and news articles are
  // drawn natively at once; their document only keeps the page's entry, and may come
  // long after, once the web engine's process is up.
  if (activeBrowser_ && activeBrowser_ == shownBrowser_.lock() && zarvo::isInternal(activeBrowser_->url()) &&
      activeBrowser_->isLoading())
    return;
  // Set only past the early return, so it names the host whose page the rows really show.
  shownBrowser_ = activeBrowser_;
  urlLabel_->setText(activeBrowser_ ? BarLabelText(zarvo::originalURLOrSelf(activeBrowser_->url()).absoluteString())
                                    : std::string());
  urlLabel_->sizeToFit();
  pageTitle_->setText(activeBrowser_ ? BarLabelText(activeBrowser_->title()) : std::string());
  pageTitle_->sizeToFit();
  // A row may leave the stack while it hears of the change.
  HeaderList listeners = metadataListeners_;
  // Looping over the copy keeps the iterators valid; a row removed meanwhile is still told of this
  // one change.
  for (const auto& row : listeners)
    if (auto* listener = dynamic_cast<BrowserMetadataListener*>(row.get()))
      listener->browserMetadataDidChange(activeBrowser_);
}

// Gives null for a host other than the active one, so reports from background tabs leave the bar
// untouched.
std::shared_ptr<TabContentHost> TitleBar::activeHostOf(const sdk::Notification& notification) const {
  std::shared_ptr<TabContentHost> host = notification.object().object<TabContentHost>();
  return host && host == activeBrowser_ ? host : nullptr;
}

void TitleBar::onActiveBrowserChanged(const sdk::Notification& notification) {
  std::shared_ptr<TabContentHost> host = notification.object().object<TabContentHost>();
  if (host != activeBrowser_) activeBrowser_ = host;
  updateBrowserMetadata();
  // Set without animation, so the bar does not slide from one browser's progress to another's.
  progressBar_->setProgress(activeBrowser_ ? activeBrowser_->progress() : 0.0f);
  setIncognito(activeBrowser_ && activeBrowser_->isIncognito());
}

void TitleBar::onMetadataChanged(const sdk::Notification& notification) {
  if (!activeHostOf(notification)) return;
  // Several reports within a frame, say of title and address, set the same flag and cost one
  // update.
  metadataPending_ = true;
  if (!metadataLink_) {
    // A strong reference in the callback would let the run loop keep the bar alive, and the
    // destructor that invalidates the link would not run.
    std::weak_ptr<sdk::View> weak = weak_from_this();
    metadataLink_ = sdk::CADisplayLink::create([weak](sdk::CADisplayLink&) {
      if (std::shared_ptr<sdk::View> bar = weak.lock()) static_cast<TitleBar&>(*bar).metadataFrame();
    });
    metadataLink_->addToRunLoop(sdk::RunLoop::main(), sdk::kCommonRunLoopModes);
  }
  metadataLink_->setPaused(false);
}

void TitleBar::metadataFrame() {
  // Paused before the update: a change reported while the rows are being told can then start the
  // link again for the next frame. Pausing afterwards would leave that change waiting.
  metadataLink_->setPaused(true);
  // The flag may be down already if a finished load or a switch of browser updated the rows first.
  if (metadataPending_) updateBrowserMetadata();
}

void TitleBar::onProgressChanged(const sdk::Notification& notification) {
  if (std::shared_ptr<TabContentHost> host = activeHostOf(notification))
    progressBar_->setProgress(host->progress(), true);
}

void TitleBar::onPageLoaded(const sdk::Notification& notification) {
  std::shared_ptr<TabContentHost> host = activeHostOf(notification);
  if (!host) return;
  // Rows held back while an internal page was loading catch up here, provided the host no longer
  // says it is loading.
  updateBrowserMetadata();
  progressBar_->setProgress(1.0f, true);
  // A page too short to scroll always shows the full bar.
  std::shared_ptr<sdk::View> view = host->view();
  // Content 300 high in a view of 400 brings the full bar back; content of exactly 400 leaves the
  // bar as it is.
  if (view && host->contentSize().height < view->bounds().size.height) setMinimized(false, true);
}
