/*
 * Runs address editing as the controller between the address field, the suggestion list, the
 * foreground page and the bar that acts as delegate. Field events arrive through the text field
 * delegate calls and the targets set in init(); edits go through onEditingChanged(), which
 * restarts one timer whose expiry asks the list for suggestions. Return, a chosen row or a cancel
 * request goes through the virtual endEditing(), which the tablet row overrides to animate its
 * height. Both rows share the icon logic and the steps that open the list. init() must run after
 * construction, before the row is used.
 */
#include "titlebar/addressheader/omni_field_header.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/utf8.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "services/shell/notification.h"
#include "services/url/string_zarvo.h"
#include "services/url/url_zarvo.h"
#include "titlebar/addressfield/url_input_accessory_view.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The slot is allocated once and never freed, so the row is not destroyed during static
// destruction at exit. It is returned by reference because instance() fills it and
// resetForTesting() clears it.
std::shared_ptr<OmniFieldHeader>& Instance() {
  static auto* instance = new std::shared_ptr<OmniFieldHeader>();
  return *instance;
}

// Spaces and tabs at both ends go; line breaks stay.
std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t");
  // For "  a b\t" begin is 2 and end is 4, so three characters, "a b", are kept. Text of blanks
  // alone has already returned empty above, so end is a valid index here.
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// --- OmniFieldHeader ---

std::shared_ptr<OmniFieldHeader> OmniFieldHeader::instance() {
  std::shared_ptr<OmniFieldHeader>& instance = Instance();
  if (!instance) {
    instance.reset(IsTablet() ? new OmniFieldHeader_iPad() : new OmniFieldHeader());
    // Called once the shared pointer owns the row, because init() uses shared_from_this(), which
    // does not work in a constructor. The virtual call also reaches the tablet's override.
    instance->init();
  }
  return instance;
}

void OmniFieldHeader::resetForTesting() { Instance() = nullptr; }

OmniFieldHeader::OmniFieldHeader() : TextFieldHeader(sdk::CGRectMake(0, 0, 0, IsTablet() ? 34 : 28)) {
  omniField_ = std::make_shared<OmniField>(bounds());
  // The phone's field stretches with the row. The tablet's gets no mask because layoutSubviews()
  // places it between the button groups.
  if (!IsTablet())
    omniField_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  setTextField(omniField_);
  addSubview(omniField_);
}

OmniFieldHeader::~OmniFieldHeader() {
  // The observer's block holds a bare pointer to the row, so it must be removed before the row
  // goes.
  Notification::removeObserver(this);
  if (queryTimer_) queryTimer_->invalidate();
}

void OmniFieldHeader::rootDidChange() {
  // The list exists only from init() on, which creates it with the root of that moment; a change
  // before that needs no forwarding.
  if (suggestionView_) suggestionView_->setRoot(root());
}

void OmniFieldHeader::init() {
  auto self = std::static_pointer_cast<OmniFieldHeader>(shared_from_this());
  omniField_->setDelegate(std::static_pointer_cast<sdk::TextFieldDelegate>(self));
  suggestionView_ = SuggestionView::create(root());
  suggestionView_->setSuggestionDelegate(std::static_pointer_cast<SuggestionDelegate>(self));
  // The row owns its field: the blocks never outlive it.
  omniField_->addTarget(
      this, [this](sdk::Control* sender) { onEditingChanged(sender); }, sdk::ControlEventEditingChanged);
  omniField_->addTarget(
      this, [this](sdk::Control*) { onLeftIconTapped(); }, OmniField::kEventLeftIconTapped);
  omniField_->addTarget(
      this, [this](sdk::Control*) { onRightIconTapped(); }, OmniField::kEventRightIconTapped);
  omniField_->addTarget(
      this, [this](sdk::Control*) { forceEndEditing(); }, OmniField::kEventEndEditingRequested);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { onDefaultSearchEngineChanged(); },
      ZARVO_kNotificationDefaultSearchEngineChanged);
}

void OmniFieldHeader::setIncognito(bool incognito) {
  incognito_ = incognito;
  suggestionView_->setIncognito(incognito);
  omniField_->setIncognito(incognito);
}

void OmniFieldHeader::setAnimating(bool animating) {
  TextFieldHeader::setAnimating(animating);
  omniField_->setAnimating(animating);
}

// --- The page ---

void OmniFieldHeader::browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) {
  activeBrowser_ = browser;
  const sdk::URL url = browser ? zarvo::originalURLOrSelf(browser->url()) : sdk::URL();
  // What the user types is not overwritten by page updates. With no browser the address is empty,
  // so the field keeps the one it had, whereas a file or internal page replaces it with an empty
  // URL.
  if (!omniField_->isEditing() && !url.absoluteString().empty())
    omniField_->setUrl(url.isFileURL() || zarvo::isInternal(url) ? sdk::URL() : url);
  omniField_->setUrl(omniField_->url());
  updateOmniFieldIcons();
}

void OmniFieldHeader::updateOmniFieldIcons() {
  if (omniField_->isEditing()) {
    omniField_->setLeftIcon(zarvo::looksLikeSearch(omniField_->text()) ? OmniField::kLeftIconSearch
                                                                       : OmniField::kLeftIconGlobe);
    omniField_->setRightIcon(OmniField::kRightIconNone);
    omniField_->setSecurityState(0);
    return;
  }
  // The host is held weakly: once it is gone, the row shows no right icon and security state 0, as
  // if there were no page.
  std::shared_ptr<TabContentHost> browser = activeBrowser_.lock();
  if (browser && zarvo::isStartPage(browser->url())) {
    omniField_->setLeftIcon(OmniField::kLeftIconSearch);
    omniField_->setRightIcon(OmniField::kRightIconNone);
    omniField_->setSecurityState(0);
    return;
  }
  omniField_->setLeftIcon(IsTablet() ? OmniField::kLeftIconGlobe : OmniField::kLeftIconNone);
  if (!browser)
    omniField_->setRightIcon(OmniField::kRightIconNone);
  else
    omniField_->setRightIcon(browser->isLoading() ? OmniField::kRightIconStop : OmniField::kRightIconReload);
  omniField_->setSecurityState(browser ? browser->securityState() : 0);
}

// --- Typing ---

void OmniFieldHeader::dropQueryTimer() {
  if (queryTimer_) queryTimer_->invalidate();
  queryTimer_ = nullptr;
}

void OmniFieldHeader::onEditingChanged(sdk::Control* sender) {
  // This return comes before the timer is touched, so a wait that is already running continues.
  if (omniField_->isAnimating()) return;
  updateOmniFieldIcons();
  if (auto* field = dynamic_cast<TextField*>(sender)) field->updateClearButton();
  suggestionView_->showGlass(true, true);
  // Each edit replaces the wait before it: with edits at 0 and 0.3 seconds, only one request goes
  // out, at 0.7. Dropping the timer before the empty check also keeps an old wait from refilling a
  // list just cleared.
  dropQueryTimer();
  // Trimmed before it is cut, so leading blanks do not use up the length limit.
  const std::string text = sdk::FirstUTF16Units(Trimmed(omniField_->text()), kMaxQueryLength);
  if (text.empty()) {
    suggestionView_->clearSuggestions();
    return;
  }
  std::weak_ptr<OmniFieldHeader> weak = std::static_pointer_cast<OmniFieldHeader>(shared_from_this());
  queryTimer_ = zarvo::scheduledTimerWithTimeInterval(kQueryDelay, [weak, text] {
    auto self = weak.lock();
    if (!self) return;
    // Dropped first: the request may start a new wait (the first request makes the search
    // engines, whose default engine then changes).
    self->queryTimer_ = nullptr;
    self->suggestionView_->updateWith(text);
  });
}

void OmniFieldHeader::textFieldDidBeginEditing(sdk::TextField* field) {
  omniField_->prepareBeginEditing();
  updateOmniFieldIcons();
  omniField_->animateBeginEditing();
  // Kept apart from the animation steps so that the tablet can run the same opening steps inside
  // its resize animation.
  didBeginEditingCommon(field);
}

void OmniFieldHeader::didBeginEditingCommon(sdk::TextField* field) {
  // Clears what an earlier edit left, so the list does not open with old suggestions over an empty
  // field.
  if (Trimmed(omniField_->text()).empty()) suggestionView_->clearSuggestions();
  suggestionView_->open();
  if (auto d = delegate()) d->didBeginEditing();
  TextFieldHeader::textFieldDidBeginEditing(field);
}

void OmniFieldHeader::textFieldDidEndEditing(sdk::TextField* field) {
  TextFieldHeader::textFieldDidEndEditing(field);
  if (queryTimer_) queryTimer_->invalidate();
  // The tablet's endEditing() has already run the field's prepare and animate steps, so only the
  // phone does them here.
  if (!isTabletRow()) {
    updateOmniFieldIcons();
    omniField_->prepareEndEditing();
    omniField_->animateEndEditing();
  }
  if (auto accessory = URLInputAccessoryView::current()) accessory->closeGrid();
  suggestionView_->setNeedsLayout();
  queryTimer_ = nullptr;
}

bool OmniFieldHeader::textFieldShouldReturn(sdk::TextField*) {
  dropQueryTimer();
  // Copied before the field is changed, so the delegate receives exactly what was typed. The
  // delegate hears didEndEditing() first, from endEditing(), and the search after it.
  const std::string text = omniField_->text();
  omniField_->setQuery(text);
  endEditing();
  suggestionView_->close();
  if (auto d = delegate()) d->omnibarSearch(text);
  return false;
}

void OmniFieldHeader::endEditing() {
  omniField_->endEditing(true);
  if (auto d = delegate()) d->didEndEditing();
}

void OmniFieldHeader::forceEndEditing() {
  // Makes repeated requests harmless: once the field has stopped editing, a second one neither
  // closes the list again nor reports another end to the delegate.
  if (!omniField_->isEditing()) return;
  endEditing();
  suggestionView_->close();
  omniField_->setCaretHidden(false);
}

// --- The list ---

void OmniFieldHeader::showCompletion(const std::string& completion, bool endEditingNow) {
  if (!endEditingNow) {
    omniField_->setText(completion);
    // Undoes hideKeyboard(), which minimizes the keyboard when the list scrolls, since the user is
    // about to type on. The direct call to onEditingChanged() then refreshes the icons and starts
    // the usual wait for the new text.
    omniField_->setKeyboardMinimized(false);
    onEditingChanged(omniField_.get());
    return;
  }
  // Only sets what the field displays; nothing is opened or searched from here. The call to
  // endEditing() then reports the end of editing to the delegate.
  if (zarvo::looksLikeSearch(completion))
    omniField_->setQuery(completion);
  else
    omniField_->setUrl(sdk::URL::URLWithString(completion));
  endEditing();
}

void OmniFieldHeader::openSuggestionURL(const sdk::URL& url) {
  // The URL object, not its text: a POST's body is attached to it.
  if (auto d = delegate()) d->omnibarOpenURL(url);
}

void OmniFieldHeader::hideKeyboard() {
  if (auto accessory = URLInputAccessoryView::current()) accessory->closeGrid();
  omniField_->setKeyboardMinimized(true);
}

bool OmniFieldHeader::textFieldShouldChangeCharactersInRange(sdk::TextField* field, sdk::TextRange range,
                                                             const std::string& replacement) {
  if (auto accessory = URLInputAccessoryView::current()) accessory->closeGrid();
  return TextFieldHeader::textFieldShouldChangeCharactersInRange(field, range, replacement);
}

// --- Icons and the engine ---

void OmniFieldHeader::onLeftIconTapped() {
  const int icon = omniField_->leftIcon();
  if (icon == OmniField::kLeftIconGlobe || icon == OmniField::kLeftIconSearch) omniField_->becomeFirstResponder();
}

void OmniFieldHeader::onRightIconTapped() {
  std::shared_ptr<TabContentHost> browser = activeBrowser_.lock();
  if (!browser) return;
  // The icon on display decides, not the page's loading state at the time of the tap, so the user
  // gets the action they saw.
  if (omniField_->rightIcon() == OmniField::kRightIconStop)
    browser->stopLoading();
  else if (omniField_->rightIcon() == OmniField::kRightIconReload)
    browser->reload();
}

void OmniFieldHeader::onDefaultSearchEngineChanged() {
  // Treats the engine change as an edit, so the unchanged text is asked about again after the
  // usual wait. Outside editing there is nothing to refresh.
  if (omniField_->isEditing()) onEditingChanged(omniField_.get());
}

// --- OmniFieldHeader_iPad ---

void OmniFieldHeader_iPad::init() {
  OmniFieldHeader::init();
  back_ = buttonWithImageNamed("back", "IDS_NAV_STACK_BACK_TITLE");
  forward_ = buttonWithImageNamed("forward", "IDS_NAV_STACK_FORWARD_TITLE");
  speedDial_ = buttonWithImageNamed("speeddial", "IDS_SPEED_DIAL_HEADING");
  menu_ = buttonWithImageNamed("zmark", "IDS_TOOLTIP_ZARVO");
  for (const auto& button : buttons()) addSubview(button);
}

std::shared_ptr<zarvo::ToolbarButton> OmniFieldHeader_iPad::buttonWithImageNamed(const std::string& image,
                                                                                 const char* label) {
  auto button = zarvo::ToolbarButton::button();
  button->setAccessibilityLabel(NvxLocalization_getString(label, -1));
  button->setImageName(image);
  // The button's own handler captures a bare pointer, as a shared one would make the button keep
  // itself alive.
  sdk::Button* raw = button.get();
  zarvo::addTapTarget(*button, this, [this, raw](sdk::Control*) { didTapButton(raw); });
  auto press = std::make_shared<sdk::LongPressGestureRecognizer>();
  press->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didLongPressedButton(recognizer); });
  button->addGestureRecognizer(press);
  return button;
}

void OmniFieldHeader_iPad::setIncognito(bool incognito) {
  // Needs the four buttons made by init(); tabs_ is left out because it stays null on this row.
  for (const auto& button : {back_, forward_, speedDial_, menu_}) button->setIncognito(incognito);
  OmniFieldHeader::setIncognito(incognito);
}

sdk::CGFloat OmniFieldHeader_iPad::textFieldHeight() const {
  return omniField()->isEditing() ? kEditingFieldHeight : defaultTextFieldHeight();
}

void OmniFieldHeader_iPad::layoutSubviews() {
  layoutTabletTextField(*omniField(), leftButtons(), rightButtons(), omniField()->isEditing(), bounds().size,
                        textFieldHeight());
}

void OmniFieldHeader_iPad::textFieldDidBeginEditing(sdk::TextField* field) {
  omniField()->prepareBeginEditing();
  updateOmniFieldIcons();
  std::weak_ptr<OmniFieldHeader_iPad> weak = std::static_pointer_cast<OmniFieldHeader_iPad>(shared_from_this());
  sdk::View::animateWithDuration(kEditResizeDuration, [weak, field] {
    auto self = weak.lock();
    if (!self) return;
    // The field is already editing, so textFieldHeight() gives 40 here. Laying out at once, inside
    // the block, makes the new frames part of the animation instead of leaving them to a later
    // layout pass.
    zarvo::setBoundsHeight(*self, self->textFieldHeight());
    zarvo::layoutNow(*self);
    self->omniField()->animateBeginEditing();
    self->didBeginEditingCommon(field);
  });
}

void OmniFieldHeader_iPad::endEditing() {
  updateOmniFieldIcons();
  omniField()->prepareEndEditing();
  std::weak_ptr<OmniFieldHeader_iPad> weak = std::static_pointer_cast<OmniFieldHeader_iPad>(shared_from_this());
  sdk::View::animateWithDuration(kEditResizeDuration, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The default height is named directly because the field is still editing at this point, and
    // textFieldHeight() would still answer 40.
    zarvo::setBoundsHeight(*self, defaultTextFieldHeight());
    // Qualified, since a plain endEditing() would call this override again. It comes before the
    // layout because layoutSubviews() reads isEditing() to decide whether the buttons lie beside
    // the field or outside the row.
    self->OmniFieldHeader::endEditing();
    zarvo::layoutNow(*self);
    self->omniField()->animateEndEditing();
  });
}

void OmniFieldHeader_iPad::didTapButton(sdk::Button* button) {
  if (auto d = toolbarDelegate()) d->toolbarDidTapButton(this, button);
}

void OmniFieldHeader_iPad::didLongPressedButton(sdk::GestureRecognizer* recognizer) {
  // A long press recognizer also reports later states, such as movement and release, which would
  // otherwise repeat the delegate call for one press.
  if (recognizer->state() != sdk::GestureRecognizerState::Began) return;
  if (auto d = toolbarDelegate()) d->toolbarDidLongPressButton(this, recognizer->view());
}
