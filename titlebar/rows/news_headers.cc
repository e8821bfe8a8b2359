/*
 * Keeps the title bar's news rows in step with the news feed, which is looked up through the row's
 * root whenever it is needed. A categories notification or a new root makes the overview row read
 * the feed again, set the gear's state and name the current category. A tap on that name goes the
 * other way: the popup's choice is sent to the feed and written into the label at once. The
 * article row turns a press on its back button into a layout change followed by a step back in the
 * page, then refills its bar. Phones colour these parts by private mode, tablets by the skin.
 */
#include "titlebar/rows/news_headers.h"

#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/graphics_context.h"
#include "services/shell/notification.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/popups/popup_list_view.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/skin.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The news feed of the root of the bar the view lies in; null without a root or a feed.
std::shared_ptr<NewsFeed> Feed(const sdk::View& view) {
  std::shared_ptr<TitleBarRoot> root = RootOfRowHolding(view);
  return root ? root->newsFeed() : nullptr;
}

// The pointer itself lives on the heap and is not deleted, so no row is torn down by static
// destruction at exit. It is returned by reference so that shared() can fill it and
// resetForTesting() can clear it.
std::shared_ptr<NewsHeader>& SharedHeader() {
  static auto* header = new std::shared_ptr<NewsHeader>();
  return *header;
}

// Template mode draws the picture's shape in the view's tint colour; without it the setTintColor
// calls on the arrow and the gear would change nothing.
std::shared_ptr<sdk::Image> Template(const char* name) {
  std::shared_ptr<sdk::Image> image = sdk::Image::imageNamed(name);
  return image ? image->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

std::shared_ptr<sdk::Font> OpenSans(sdk::CGFloat size) {
  FontZarvo::loadCustomFonts();
  return FontZarvo::openSansWithSize(size, 1);
}

std::shared_ptr<sdk::Color> SelectorColor() { return Skin::current()->startPageSelectorBubbleTextColor(); }

// A transparent picture: a bar given it draws nothing there.
std::shared_ptr<sdk::Image> EmptyImage() {
  // Nothing is drawn between begin and end, and the context is not opaque, so its one pixel stays
  // clear. Each begin needs its end, or later drawing would land in this context.
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(1, 1), false, 1);
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

}  // namespace

// --- CategoryLabel ---

CategoryLabel::CategoryLabel() : sdk::Label(sdk::CGRectZero) {
  setBackgroundColor(sdk::Color::clearColor());
  setFont(OpenSans(16));
  setTextColor(IsTablet() ? SelectorColor() : sdk::Color::blackColor());
  setUserInteractionEnabled(true);
  arrow_ = std::make_shared<sdk::ImageView>(Template(IsTablet() ? "skin/nuvex/arrow-white" : "skin/nuvex/arrow"));
  arrow_->setTintColor(SelectorColor());
  // The label still has no size here, so an 8 by 6 arrow starts at (-8, -6). The flexible left and
  // top margins then keep it in the bottom right corner: once the label is 100 by 20, the arrow
  // lies at (92, 14).
  const sdk::CGSize arrow = arrow_->frame().size;
  arrow_->setFrame(
      sdk::CGRectMake(frame().size.width - arrow.width, frame().size.height - arrow.height, arrow.width, arrow.height));
  arrow_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin | sdk::ViewAutoresizingFlexibleTopMargin);
  arrow_->setHidden(true);
  addSubview(arrow_);
  // A button that says what it opens; its value is the category shown.
  setIsAccessibilityElement(true);
  const std::string hint = NvxLocalization_getString("IDS_TOOLTIP_HINT_NUVEX_CATEGORY", -1);
  setAccessibilityLabel(hint);
  setAccessibilityHint(hint);
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
}

void CategoryLabel::setTintColor(std::shared_ptr<sdk::Color> color) {
  setTextColor(color);
  // The pointer is moved last; moving it before the text has taken its colour would hand the text
  // a null one.
  arrow_->setTintColor(std::move(color));
}

void CategoryLabel::setIncognito(bool incognito) {
  incognito_ = incognito;
  // A tablet keeps the flag alone, since its colours come from the skin through
  // NewsHeader::updateStyle().
  if (IsTablet()) return;
  setTextColor(incognito ? sdk::Color::whiteColor() : sdk::Color::blackColor());
  // Loaded without template mode, so from here on the arrow's colour is that of the chosen file
  // and not the tint.
  arrow_->setImage(sdk::Image::imageNamed(incognito ? "skin/nuvex/arrow-white" : "skin/nuvex/arrow"));
}

void CategoryLabel::setText(const std::string& text) {
  sdk::Label::setText(text);
  // Must follow the new text: it measures through sizeThatFits(), arrow included, and the resize
  // carries the arrow to the new corner.
  sizeToFit();
  setAccessibilityValue(text);
  arrow_->setHidden(text.empty());
}

sdk::CGSize CategoryLabel::sizeThatFits(sdk::CGSize size) const {
  sdk::CGSize fitting = sdk::Label::sizeThatFits(size);
  // A text 80 points wide makes a label of 90, the last 10 being the arrow's. Both setText() and
  // the row's layout measure through here.
  fitting.width += kArrowWidth;
  return fitting;
}

void CategoryLabel::touchesBegan(const sdk::TouchSet& touches, sdk::Event*) {
  // Opens as the finger lands, not when it lifts; two fingers landing together open nothing.
  if (touches.size() == 1) openCategoryPopup();
}

std::shared_ptr<sdk::Image> CategoryLabel::iconForCategory(const NewsFeedCategory& category) {
  std::shared_ptr<sdk::Image> icon =
      category.iconPath ? sdk::Image::imageWithContentsOfFile(*category.iconPath) : nullptr;
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(kIconSize, kIconSize), false, 1.0);
  // Without an icon the context stays clear, so the popup row still gets a picture of the usual
  // size. An icon that is not square is stretched to fill the square.
  if (icon) icon->drawInRect(sdk::CGRectMake(0, 0, kIconSize, kIconSize));
  std::shared_ptr<sdk::Image> drawn = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return drawn;
}

std::shared_ptr<sdk::View> CategoryLabel::openCategoryPopup() {
  std::shared_ptr<NewsFeed> feed = Feed(*this);
  if (!feed || !feed->hasEngine()) return nullptr;
  auto popup = std::make_shared<zarvo::PopupListView>();
  // Held by every row's action, so that each row's data stays its category.
  auto categories = std::make_shared<const std::vector<NewsFeedCategory>>(feed->categories());
  const std::optional<std::string> current = feed->currentCategoryCode();
  std::shared_ptr<zarvo::PopupListItem> currentItem;
  // Weak, so that an open popup does not keep the label alive. It also requires the label to be
  // owned by a shared_ptr, as NewsHeader's is.
  std::weak_ptr<sdk::View> label = weak_from_this();
  for (const NewsFeedCategory& category : *categories) {
    const std::string code = category.code, name = category.name;
    auto item = std::make_shared<zarvo::PopupListItem>(
        category.name, iconForCategory(category), [categories, code, name, label] {
          std::shared_ptr<sdk::View> picked = label.lock();
          // The feed is looked up again at the moment of the pick, because the label may be gone
          // or its row may have left the bar since the popup opened.
          std::shared_ptr<NewsFeed> shown = picked ? Feed(*picked) : nullptr;
          if (!shown) return;
          shown->showCategory(code);
          static_cast<CategoryLabel&>(*picked).setText(name);
        });
    // A bare pointer into the shared vector. The vector is const, so it does not grow and move its
    // elements, and nobody may write through this pointer.
    item->setData(const_cast<NewsFeedCategory*>(&category));
    // An engine order of sport, top, world is shown as top, sport, world; the others keep their
    // order.
    if (category.isTop())
      popup->insertItem(item, 0);
    else
      popup->addItem(item);
    if (current && *current == code) currentItem = item;
  }
  popup->setMinVisibleItems(static_cast<unsigned>(categories->size()));
  popup->setMinContentSize(sdk::CGSizeMake(kPopupMinWidth, 0));
  // Null when the feed has no current category or its code is not in the list; the popup then
  // opens without scrolling.
  if (currentItem) popup->scrollItemToVisible(*currentItem, false);
  popup->openPointingAtView(this, 0, 1);
  return popup;
}

// --- NewsHeader ---

std::shared_ptr<NewsHeader> NewsHeader::shared() {
  auto& header = SharedHeader();
  // Made without a width, which is harmless because layoutSubviews() works from the bounds of the
  // moment.
  if (!header) header = std::make_shared<NewsHeader>(sdk::CGRectMake(0, 0, 0, kHeight));
  return header;
}

void NewsHeader::resetForTesting() { SharedHeader() = nullptr; }

NewsHeader::NewsHeader(const sdk::CGRect& frame)
    : HeaderView(frame),
      settingsGear_(sdk::Button::buttonWithType(sdk::ButtonType::Custom)),
      categoryLabel_(std::make_shared<CategoryLabel>()) {
  addSubview(categoryLabel_);
  std::shared_ptr<sdk::Image> gear = Template(IsTablet() ? "skin/nuvex/gear-white" : "skin/nuvex/gear");
  settingsGear_->setImageForState(gear, sdk::ControlStateNormal);
  if (settingsGear_->imageView()) settingsGear_->imageView()->setTintColor(SelectorColor());
  const sdk::CGSize size = gear ? gear->size() : sdk::CGSizeZero;
  // The extra 20 points widen the area that takes a tap. Without a picture the button is 20 wide
  // and 0 high.
  settingsGear_->setFrame(sdk::CGRectMake(0, 0, size.width + 20, size.height));
  settingsGear_->setAccessibilityLabel(NvxLocalization_getString("IDS_SETTINGS_TITLE", -1));
  haveCategories_ = engineKnowsCategories();
  updateState();
  zarvo::addTapTarget(*settingsGear_, this, [this](sdk::Control*) { showSettings(); });
  addSubview(settingsGear_);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { categoriesUpdated(); }, ZARVO_kNotificationNuvexCategoriesUpdated);
}

// The observer's closure holds a bare pointer to this row, so it has to be removed before the row
// goes.
NewsHeader::~NewsHeader() { Notification::removeObserver(this); }

void NewsHeader::rootDidChange() { categoriesUpdated(); }

bool NewsHeader::engineKnowsCategories() const {
  std::shared_ptr<NewsFeed> feed = Feed(*this);
  return feed && feed->hasEngine() && feed->currentCategoryCode().has_value();
}

sdk::View* NewsHeader::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* hit = HeaderView::hitTest(point, event);
  // The row reaches over what lies below it, so its empty parts must not swallow touches; hits on
  // subviews pass through unchanged.
  return hit == this ? nullptr : hit;
}

void NewsHeader::layoutSubviews() {
  const sdk::CGFloat width = bounds().size.width, height = bounds().size.height;
  // The huge size stands for no limit, so the text is measured at its full width. Flooring keeps
  // origins whole: a label 23 high in a row of 32 gives 16 - 11.5 = 4.5, hence y = 4.
  const sdk::CGSize label = categoryLabel_->sizeThatFits(sdk::CGSizeMake(1e9, 1e9));
  categoryLabel_->setFrame(sdk::CGRectMake(10, std::floor(height / 2 - label.height / 2), label.width, label.height));
  const sdk::CGSize gear = settingsGear_->frame().size;
  settingsGear_->setFrame(
      sdk::CGRectMake(width - gear.width, std::floor(height / 2 - gear.height / 2), gear.width, gear.height));
}

void NewsHeader::showSettings() {
  std::shared_ptr<TitleBarRoot> root = this->root();
  std::shared_ptr<NewsFeed> feed = root ? root->newsFeed() : nullptr;
  std::shared_ptr<sdk::ViewController> settings = feed ? feed->newSettingsController() : nullptr;
  // Any missing link in the chain (root, feed or controller) makes the tap do nothing; a
  // controller implies a root, so root needs no check here.
  if (settings) root->showModalViewController(std::move(settings));
}

void NewsHeader::setHaveCountriesAndLanguages(bool have) {
  haveCountriesAndLanguages_ = have;
  updateState();
}

void NewsHeader::updateStyle() {
  if (!IsTablet()) return;
  if (settingsGear_->imageView()) settingsGear_->imageView()->setTintColor(SelectorColor());
  categoryLabel_->setTintColor(SelectorColor());
}

void NewsHeader::updateState() {
  if (!IsTablet())
    settingsGear_->setImageForState(sdk::Image::imageNamed(incognito_ ? "skin/nuvex/gear-white" : "skin/nuvex/gear"),
                                    sdk::ControlStateNormal);
  // The two facts may arrive in either order. Each change of a flag is followed by a call here, so
  // the later one enables the gear.
  settingsGear_->setEnabled(haveCategories_ && haveCountriesAndLanguages_);
}

void NewsHeader::setIncognito(bool incognito) {
  // Set before updateState(), which picks the phone's gear by this flag.
  incognito_ = incognito;
  categoryLabel_->setIncognito(incognito);
  updateState();
}

void NewsHeader::categoriesUpdated() {
  haveCategories_ = engineKnowsCategories();
  updateState();
  // The label names the engine's current category, once it has one.
  std::shared_ptr<NewsFeed> feed = Feed(*this);
  const std::optional<std::string> current = feed ? feed->currentCategoryCode() : std::nullopt;
  // With no current category the label keeps the text it had, and so it does when the code matches
  // no category below.
  if (!current) return;
  for (const NewsFeedCategory& category : feed->categories())
    if (category.code == *current) {
      categoryLabel_->setText(category.name);
      // The new name changed the label's size, so the row has to centre it again.
      setNeedsLayout();
      break;
    }
}

// --- NavigationBar ---

NavigationBar::NavigationBar(const sdk::CGRect& frame) : sdk::NavigationBar(frame) {
  updateLayout();
  // Each device listens for what its title colour depends on in updateLayout(): the skin on a
  // tablet, the foreground tab's private mode on a phone.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateLayout(); },
      IsTablet() ? ZARVO_kNotificationSkinDidChange : ZARVO_kNotificationForegroundTabDidChange);
}

NavigationBar::~NavigationBar() { Notification::removeObserver(this); }

void NavigationBar::updateLayout() {
  std::shared_ptr<sdk::Font> font = OpenSans(18);
  std::shared_ptr<sdk::Color> tint = zarvo::ColorFromRGB(kTintColor);
  setTintColor(tint);
  // These settings go by class name, so they reach the button items of every bar of this class and
  // not just this one.
  sdk::BarButtonItem::setTitleTextAttributesWhenContainedIn(className(), {font, tint});
  sdk::BarButtonItem::setTitleTextAttributesWhenContainedIn(className(), {font, sdk::Color::grayColor()}, true);
  sdk::BarButtonItem::setTitlePositionAdjustmentWhenContainedIn(className(), {0, -2});
  setBackgroundImage(EmptyImage());
  // The platform honours a custom shadow picture only together with a custom background, so the
  // two are set as a pair.
  setShadowImage(EmptyImage());
  setTranslucent(true);
  std::shared_ptr<sdk::Color> titleColor;
  if (IsTablet()) {
    titleColor = Skin::current()->mainMenuStyle()->itemsTextColor();
  } else {
    std::shared_ptr<Tab> tab = Tabs::instance() ? Tabs::instance()->foregroundTab() : nullptr;
    titleColor = tab && tab->isIncognito() ? sdk::Color::whiteColor() : sdk::Color::blackColor();
  }
  setTitleTextAttributes({font, titleColor});
}

// --- NewsArticleHeader ---

std::shared_ptr<NewsArticleHeader> NewsArticleHeader::create(const sdk::CGRect& frame, OverviewLayout overviewLayout) {
  // Built in two steps because the bar's delegate is passed as a shared_ptr to the header, which
  // does not exist inside a constructor. The constructor is private, which rules out make_shared.
  std::shared_ptr<NewsArticleHeader> header(new NewsArticleHeader(frame));
  header->overviewLayout_ = overviewLayout;
  header->navigationBar_ = std::make_shared<NavigationBar>(header->bounds());
  header->navigationBar_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  header->navigationBar_->setDelegate(header);
  header->addSubview(header->navigationBar_);
  header->navigationBar_->setItems(navItems(), false);
  return header;
}

std::vector<std::shared_ptr<sdk::NavigationItem>> NewsArticleHeader::navItems() {
  return {std::make_shared<sdk::NavigationItem>(NvxLocalization_getString("IDS_NUVEX_HEADING", -1)),
          std::make_shared<sdk::NavigationItem>("")};
}

bool NewsArticleHeader::navigationBarShouldPopItem(sdk::NavigationBar*, sdk::NavigationItem*) {
  goBack();
  // True lets the bar pop its top item, after which navigationBarDidPopItem() runs.
  return true;
}

void NewsArticleHeader::navigationBarDidPopItem(sdk::NavigationBar*, sdk::NavigationItem*) {
  // The pop leaves the heading's item alone, with no back button; a new pair brings the button
  // back for the next article.
  navigationBar_->setItems(navItems(), false);
}

void NewsArticleHeader::goBack() {
  std::shared_ptr<TitleBarRoot> root = this->root();
  if (!root) return;
  std::shared_ptr<HeaderBar> bar = root->titleBar();
  // The bar and the page are handled separately: without a bar or a layout function the page still
  // goes back.
  if (bar && overviewLayout_) bar->setLayout(overviewLayout_(), false);
  if (std::shared_ptr<TabContentHost> browser = root->foregroundHost()) browser->goBack();
}
