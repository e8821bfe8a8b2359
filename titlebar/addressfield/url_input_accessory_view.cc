#include "titlebar/addressfield/url_input_accessory_view.h"

#include <algorithm>

#include "bindings/dovra_exception.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/screen.h"
#include "services/shell/notification.h"
#include "titlebar/addressfield/omni_field.h"
#include "titlebar/rows/header.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

std::shared_ptr<URLInputAccessoryView>& Shared() {
  static auto* accessory = new std::shared_ptr<URLInputAccessoryView>();
  return *accessory;
}

const std::shared_ptr<sdk::Color>& SeparatorColor() {
  static const auto* color =
      new std::shared_ptr<sdk::Color>(zarvo::ColorFromRGB(URLInputAccessoryView::kSeparatorColor));
  return *color;
}

// The keys are made with the field's keyboard, which may come before anything else asked
// for the engines (the first edit after a launch): the provider is made now, so that the
// key shows the default engine's picture from the start. A program that cannot be asked
// leaves the key without one until an engine becomes the default.
std::shared_ptr<sdk::Image> DefaultEngineListImage() {
  try {
    std::shared_ptr<SearchEngine> engine = SearchEngineProvider::instance()->defaultEngine();
    return engine ? engine->listImage() : nullptr;
  } catch (const DovraException& e) {
    sdk::Log::write("address keyboard: the program names no search engine for the engines key (%s)", e.what());
    return nullptr;
  }
}

}  // namespace

// --- SearchIcon ---

SearchIcon::SearchIcon(std::shared_ptr<SearchEngine> engine)
    : Icon(engine ? engine->barImage() : nullptr, engine ? engine->name() : ""), engine_(std::move(engine)) {
  imageView()->setContentMode(sdk::ViewContentMode::Center);
  imageView()->setBackgroundColor(sdk::Color::whiteColor());
  // Read out as a button named by its engine.
  setIsAccessibilityElement(true);
  setAccessibilityLabel(engine_ ? engine_->name() : "");
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
}

void SearchIcon::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (!selected) {
    if (selectedImage_) selectedImage_->removeFromSuperview();
    selectedImage_ = nullptr;
    return;
  }
  // The container takes the icon's size first, so that the corner is where it stays.
  layoutIfNeeded();
  selectedImage_ = std::make_shared<sdk::ImageView>(sdk::Image::imageNamed(kSelectedImage));
  const sdk::CGSize size = selectedImage_->frame().size;
  selectedImage_->setFrame(sdk::CGRectMake(bounds().size.width - size.width - 2, bounds().size.height - size.height - 2,
                                           size.width, size.height));
  selectedImage_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin | sdk::ViewAutoresizingFlexibleTopMargin);
  container()->addSubview(selectedImage_);
}

void SearchIcon::didTap() {
  SearchEngineProvider::instance()->setDefaultEngine(engine_);
  sdk::DispatchQueue::main()->after(kCloseDelay, [] {
    if (auto accessory = URLInputAccessoryView::current()) accessory->closeGrid();
  });
}

// --- URLInputAccessoryView ---

std::shared_ptr<URLInputAccessoryView> URLInputAccessoryView::instance() {
  std::shared_ptr<URLInputAccessoryView>& shared = Shared();
  if (!shared || shared->searchEnginesVisible() != shared->showSearchEngines()) {
    const bool show = shared ? shared->showSearchEngines() : false;
    shared = create(show);
  }
  return shared;
}

std::shared_ptr<URLInputAccessoryView> URLInputAccessoryView::current() { return Shared(); }

void URLInputAccessoryView::resetForTesting() { Shared() = nullptr; }

sdk::CGFloat URLInputAccessoryView::heightWithEngines(bool engines) {
  if (IsTablet()) return engines ? 173 : 60;
  return engines ? 137 : 45;
}

sdk::CGFloat URLInputAccessoryView::gridHeight() { return IsTablet() ? 113 : 92; }

sdk::CGFloat URLInputAccessoryView::separatorLineHeight() {
  return sdk::Screen::mainScreen()->scale() == 1 ? 1.0 : 0.5;
}

std::shared_ptr<URLInputAccessoryView> URLInputAccessoryView::create(bool showEngines) {
  const sdk::CGFloat width = sdk::Screen::mainScreen()->bounds().size.width;
  std::shared_ptr<URLInputAccessoryView> accessory(
      new URLInputAccessoryView(sdk::CGRectMake(0, 0, width, heightWithEngines(showEngines))));
  accessory->init();
  accessory->setButtonBarFrame(sdk::CGRectMake(0, showEngines ? gridHeight() : 0, width, heightWithEngines(false)));
  accessory->showSearchEngines_ = showEngines;
  accessory->setSearchEnginesVisible(showEngines);
  if (!showEngines) accessory->gridContainer_->setHidden(true);
  return accessory;
}

URLInputAccessoryView::URLInputAccessoryView(const sdk::CGRect& frame)
    : InputAccessoryView(frame),
      gridContainer_(std::make_shared<sdk::View>()),
      separatorLine_(std::make_shared<sdk::View>()),
      searchGrid_(std::make_shared<IconGrid>()) {
  setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  gridContainer_->setClipsToBounds(true);
  gridContainer_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  addSubview(gridContainer_);

  searchButton_ = buttonWithTitle("", DefaultEngineListImage(), false);
  searchButton_->setAccessibilityLabel(NvxLocalization_getString("IDS_TOOLTIP_SEARCH_ENGINES", -1));
  qrButton_ = buttonWithTitle("", sdk::Image::imageNamed(kQRCodeImage), false);
  slashButton_ = buttonWithTitle("/", nullptr, false);
  setButtons({searchButton_, qrButton_, slashButton_}, true);

  cursorControl_ = std::make_shared<CursorControl>(sdk::CGRectMake(0, 0, 0, buttonSize().height));
  cursorControl_->setMinimumTrackTintColor(nullptr);
  std::shared_ptr<sdk::Image> track = sdk::Image::imageNamed(kCursorTrackImage);
  if (track) track = track->resizableImageWithCapInsets({0, 8, 0, 8}, sdk::ImageResizingMode::Stretch);
  cursorControl_->setMinimumTrackImageForState(track, sdk::ControlStateNormal);
  cursorControl_->setMaximumTrackImageForState(track, sdk::ControlStateNormal);
  cursorControl_->setThumbImageForState(sdk::Image::imageNamed(kCursorThumbImage), sdk::ControlStateNormal);
  addSubview(cursorControl_);

  searchGrid_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  searchGrid_->setMode(1);
  searchGrid_->scrollView()->setShowsHorizontalScrollIndicator(false);
  searchGrid_->setIconSize(IsTablet() ? 72 : 55);
  searchGrid_->setTitleColor(sdk::Color::darkGrayColor());
  searchGrid_->setSwipeToRemove(true);
  searchGrid_->setAccessibilityIdentifier(kSearchGridIdentifier);

  separatorLine_->setBackgroundColor(SeparatorColor());
  separatorLine_->setHidden(true);
}

void URLInputAccessoryView::init() {
  auto self = std::static_pointer_cast<URLInputAccessoryView>(shared_from_this());
  cursorControl_->setDelegate(self);
  searchGrid_->setDelegate(self);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { defaultSearchEngineChanged(n); },
      ZARVO_kNotificationDefaultSearchEngineChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { searchEngineRemoved(n); }, ZARVO_kNotificationSearchEngineRemoved);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { lockGrid(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { unlockGrid(); }, ZARVO_kNotificationDidRotate);
}

URLInputAccessoryView::~URLInputAccessoryView() { Notification::removeObserver(this); }

void URLInputAccessoryView::setTarget(const std::shared_ptr<TextField>& target) {
  InputAccessoryView::setTarget(target);
  cursorControl_->setTextField(target);
}

void URLInputAccessoryView::layoutSubviews() {
  InputAccessoryView::layoutSubviews();
  layoutCursor();
  zarvo::alignToPixels(*cursorControl_);
  layoutSeparator();
  layoutGrid();
}

void URLInputAccessoryView::layoutCursor() {
  const sdk::CGFloat width = bounds().size.width;
  const sdk::CGFloat w = cursorActive_ ? width - 2 * kActiveCursorMargin : (IsTablet() ? 90 : 60);
  const sdk::CGRect bar = buttonBarFrame();
  const sdk::CGFloat height = cursorControl_->frame().size.height;
  const sdk::CGFloat y = (bar.origin.y + bar.size.height / 2) + (dismissButton()->frame().origin.y - height) / 2;
  cursorControl_->setFrame(sdk::CGRectMake((width - w) / 2, y, w, height));
}

void URLInputAccessoryView::layoutGrid() {
  searchGrid_->setIconInsets({0, 11, IsTablet() ? 22.0 : 14.0, 11});
  gridContainer_->setFrame(sdk::CGRectMake(0, 0, bounds().size.width, gridHeight()));
  const sdk::CGRect container = gridContainer_->bounds();
  const sdk::CGSize fitting = searchGrid_->sizeThatFits(sdk::CGSizeMake(1e9, container.size.height));
  const sdk::CGFloat inset = std::max<sdk::CGFloat>(0, (container.size.width - fitting.width) / 2);
  searchGrid_->setFrame(sdk::CGRectMake(container.origin.x + inset, container.origin.y,
                                        container.size.width - 2 * inset, container.size.height));
  zarvo::alignToPixels(*searchGrid_);
}

void URLInputAccessoryView::layoutSeparator() {
  const sdk::CGFloat line = separatorLineHeight();
  separatorLine_->setFrame(sdk::CGRectMake(0, gridHeight() - line, gridContainer_->frame().size.width, line));
}

void URLInputAccessoryView::didTouchCursorControl() {
  cursorActive_ = true;
  InputAccessoryView::setButtonsHidden(true, true);
  setDismissButtonHidden(true, true);
  sdk::View::animateWithDuration(kAnimationDuration, [this] { layoutCursor(); });
}

void URLInputAccessoryView::didReleaseCursorControl() {
  cursorActive_ = false;
  InputAccessoryView::setButtonsHidden(false, true);
  setDismissButtonHidden(false, true);
  sdk::View::animateWithDuration(kAnimationDuration, [this] { layoutCursor(); });
}

void URLInputAccessoryView::setButtonsHidden(bool hidden, bool animated) {
  InputAccessoryView::setButtonsHidden(hidden, animated);
  cursorControl_->setHidden(hidden);
}

void URLInputAccessoryView::didTapButton(sdk::Button* button) {
  std::shared_ptr<TextField> field = target();
  if (button == dismissButton().get()) {
    showSearchEngines_ = false;
    if (field) field->sendActionsForControlEvents(OmniField::kEventEndEditingRequested);
  } else if (button == searchButton_.get()) {
    showSearchEngines_ = !isGridShown();
    if (field) field->reloadInputViews();
  } else if (button == qrButton_.get()) {
    openQRReader();
  } else if (button) {
    typeKey(*button);
  }
}

void URLInputAccessoryView::typeKey(sdk::Button& button) {
  sdk::Keyboard::shared().playInputClick();
  std::string text = button.titleForState(sdk::ControlStateNormal);
  std::shared_ptr<TextField> field = target();
  if (!field) return;
  const std::string fieldText = field->text();
  if (text.size() > 1 && text[0] == '.' && !fieldText.empty() && fieldText.back() == '.') text.erase(0, 1);
  field->insertText(text);
}

void URLInputAccessoryView::openQRReader() {
  // The root of the bar whose field the accessory serves.
  std::shared_ptr<TextField> field = target();
  if (std::shared_ptr<TitleBarRoot> root = field ? RootOfRowHolding(*field) : nullptr) root->presentQRReader();
}

void URLInputAccessoryView::setSearchEnginesVisible(bool visible) {
  const bool open = visible && !searchEnginesVisible_;
  searchEnginesVisible_ = visible;
  if (open) openGrid();
}

void URLInputAccessoryView::openGrid() {
  if (gridLocked_ || isGridShown()) return;
  searchGrid_->clear();
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  const std::shared_ptr<SearchEngine>& defaultEngine = provider->defaultEngine();
  std::shared_ptr<SearchIcon> defaultIcon;
  for (const auto& engine : provider->visibleEngines()) {
    auto icon = std::make_shared<SearchIcon>(engine);
    const bool selected = engine == defaultEngine;
    icon->setReadOnly(selected || engine->isReadOnly());
    searchGrid_->addIcon(icon);
    // Selected once the grid gave the icon its size: the mark sits in its corner.
    icon->setSelected(selected);
    if (selected) defaultIcon = icon;
  }
  addSubview(separatorLine_);
  separatorLine_->setHidden(false);
  layoutGrid();
  gridContainer_->addSubview(searchGrid_);
  gridContainer_->setHidden(false);
  searchGrid_->layoutIfNeeded();
  if (defaultIcon) searchGrid_->scrollToIcon(defaultIcon.get(), false);
  searchGrid_->setDragContainer(superview());
}

void URLInputAccessoryView::closeGrid() {
  showSearchEngines_ = false;
  if (gridLocked_ || !isGridShown()) return;
  if (std::shared_ptr<TextField> field = target()) field->reloadInputViews();
}

void URLInputAccessoryView::defaultSearchEngineChanged(const sdk::Notification& notification) {
  std::shared_ptr<SearchEngine> engine = notification.object().object<SearchEngine>();
  searchButton_->setImageForState(engine ? engine->listImage() : nullptr, sdk::ControlStateNormal);
  if (!isGridShown()) return;
  for (const auto& icon : searchGrid_->icons()) {
    auto* searchIcon = dynamic_cast<SearchIcon*>(icon.get());
    if (searchIcon) searchIcon->setSelected(engine && searchIcon->engine() == engine);
  }
}

void URLInputAccessoryView::searchEngineRemoved(const sdk::Notification&) {
  sdk::View::animateWithDuration(kAnimationDuration, [this] { layoutGrid(); });
}

void URLInputAccessoryView::didMoveIcon(Icon* icon, unsigned, unsigned to) {
  auto* moved = dynamic_cast<SearchIcon*>(icon);
  if (!moved || !moved->engine()) return;
  const SearchEngine* after = nullptr;
  if (to > 0 && to - 1 < searchGrid_->icons().size()) {
    auto* before = dynamic_cast<SearchIcon*>(searchGrid_->icons()[to - 1].get());
    if (before && before->engine()) after = before->engine().get();
  }
  SearchEngineProvider::instance()->moveEngine(*moved->engine(), after);
}

void URLInputAccessoryView::didRemoveIcon(Icon* icon) {
  auto* removed = dynamic_cast<SearchIcon*>(icon);
  if (removed && removed->engine()) SearchEngineProvider::instance()->removeEngine(*removed->engine());
}
