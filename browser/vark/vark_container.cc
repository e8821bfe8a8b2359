/*
 * Puts an address field, a Go button and a browser view on one screen and wires them together. Go
 * sends the field's text to the browser; the browser's navigation callbacks come back through
 * VARKContainerView, which updates the field itself and passes titles to its controller. Ownership
 * runs one way, from the process-wide container to the controller to the view to the browser, with
 * a weak link back for titles. VarkViewsModeSwitches lets outside code open the screen without
 * knowing these classes.
 */
#include "browser/vark/vark_container.h"

#include <algorithm>

#include "browser/model/history_point.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_root_presentation.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "services/shell/page_load_reason.h"

namespace zarvo {

namespace {

constexpr char kScreenTitle[] = "VARK";
constexpr char kPlaceholder[] = "Enter URL";
constexpr char kGoTitle[] = "Go";

}  // namespace

// ---- The container view ----

VARKContainerView::VARKContainerView(const sdk::CGRect& frame) : View(frame) {}

// The wiring is done here because a constructor has no shared_ptr to its own object yet, and the
// delegates and the weak capture below need one.
std::shared_ptr<VARKContainerView> VARKContainerView::create(const sdk::CGRect& frame) {
  auto view = std::make_shared<VARKContainerView>(frame);
  view->setBackgroundColor(sdk::Color::whiteColor());

  auto url = std::make_shared<sdk::TextField>();
  url->setClearButtonMode(sdk::TextFieldViewMode::WhileEditing);
  url->setAutocapitalizationType(sdk::TextAutocapitalizationType::None);
  url->setAutocorrectionType(sdk::TextAutocorrectionType::No);
  url->setReturnKeyType(sdk::ReturnKeyType::Go);
  url->setKeyboardType(sdk::KeyboardType::URL);
  // The return key stays disabled while the field is empty.
  url->setEnablesReturnKeyAutomatically(true);
  url->setDelegate(view);
  url->setPlaceholder(kPlaceholder);
  view->_url = url;

  view->_go = sdk::Button::buttonWithType(sdk::ButtonType::System);
  view->_go->setTitleForState(kGoTitle, sdk::ControlStateNormal);
  // The view owns the button and the button owns this closure, so a strong capture would form a
  // cycle and the view would never be freed.
  std::weak_ptr<VARKContainerView> weak = view;
  view->_go->addTarget(
      view.get(),
      [weak](sdk::Control*) {
        if (auto v = weak.lock()) v->timeToGo();
      },
      sdk::ControlEventTouchUpInside);

  // The result can be null; the field and Go still work as views then, and each later use of
  // _browser checks it first.
  view->_browser = VarkBrowserView::initWithFrame(frame, false);
  if (view->_browser) {
    view->_browser->setDelegate(std::static_pointer_cast<WebBrowserDelegate>(view));
    view->_browser->setNavDelegate(std::static_pointer_cast<WebBrowserNavigationDelegate>(view));
    view->_browser->setProgressDelegate(std::static_pointer_cast<WebBrowserProgressDelegate>(view));
  }
  view->_activity = std::make_shared<sdk::ActivityIndicatorView>(sdk::ActivityIndicatorViewStyle::Gray);

  view->addSubview(view->_url);
  view->addSubview(view->_go);
  if (view->_browser) view->addSubview(view->_browser);
  // layoutSubviews reads Go's size and the row's height from these fitted frames, so both must be
  // sized before the first layout.
  view->_go->sizeToFit();
  view->_url->sizeToFit();
  return view;
}

// The taller of the two controls sets the row height. With bounds of 320x400, Go 40x30 and a field
// 34 high, the field gets 280x34, Go sits at (280, 2) and the browser takes 320x366 from y = 34.
void VARKContainerView::layoutSubviews() {
  const sdk::CGRect b = bounds();
  const sdk::CGSize go = _go->frame().size;
  const double h = std::max(go.height, _url->frame().size.height);
  _url->setFrame(sdk::CGRectMake(0, 0, b.size.width - go.width, h));
  // Go's x is the field's new width, so the field has to be placed first.
  _go->setFrame(sdk::CGRectMake(_url->frame().size.width, (h - go.height) / 2, go.width, go.height));
  if (_browser) _browser->setFrame(sdk::CGRectMake(0, h, b.size.width, b.size.height - h));
}

void VARKContainerView::timeToGo() {
  if (_browser) _browser->loadURL(sdk::URL::URLWithString(_url->text()), kPageLoadReasonNone);
}

// The key is labelled Go, yet loading starts from the button alone.
bool VARKContainerView::textFieldShouldReturn(sdk::TextField* field) {
  field->resignFirstResponder();
  return false;
}

// Names the six navigation methods this class overrides; a further override needs its entry here
// to be reported.
bool VARKContainerView::respondsTo(WebBrowserNavigationDelegate::Method method) const {
  using M = WebBrowserNavigationDelegate::Method;
  return method == M::didNavigateInHistory || method == M::didReplace || method == M::titleChanged ||
         method == M::browserWillLoadRequest || method == M::canGoBack || method == M::canGoForward;
}

void VARKContainerView::didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) {
  // Without a point, the field and the title keep what they showed.
  if (!point) return;
  _url->setText(point->url().absoluteString());
  titleChanged(point->title());
}

void VARKContainerView::didReplace(const sdk::URL& url, const std::string& title) {
  _url->setText(url.absoluteString());
  titleChanged(title);
}

void VARKContainerView::titleChanged(const std::string& title) {
  // The delegate is held weakly: once the controller is gone the title is simply dropped.
  if (auto d = delegate()) d->setTitle(title);
}

// Each request goes back unchanged, so the container neither filters nor rewrites what the browser
// loads.
std::optional<sdk::URLRequest> VARKContainerView::browserWillLoadRequest(WebBrowserBase*,
                                                                         const sdk::URLRequest& request) {
  return request;
}

// The field's left view doubles as the "loading" flag, so repeated calls do no extra work. For
// 0.25, 0.5, 1 the first puts the spinner in and starts it, the second changes nothing and the
// third takes it out.
void VARKContainerView::progressChanged(float progress) {
  if (progress < 1) {
    if (!_url->leftView()) {
      _url->setLeftView(_activity);
      _url->setLeftViewMode(sdk::TextFieldViewMode::UnlessEditing);
      _activity->startAnimating();
    }
  } else if (_url->leftView()) {
    _url->setLeftView(nullptr);
    _url->setLeftViewMode(sdk::TextFieldViewMode::Never);
    _activity->stopAnimating();
  }
}

// ---- The screen ----

VARKContainerViewController::VARKContainerViewController() {
  setTitle(kScreenTitle);
  // The item lives in the controller's navigation item: it never outlives the controller.
  navigationItem()->setRightBarButtonItem(std::make_shared<sdk::BarButtonItem>(
      sdk::BarButtonSystemItem::Done, [this](sdk::BarButtonItem*) { onDoneButtonTapped(); }));
}

// _containerView has to be set before the first layout pass, since viewWillLayoutSubviews uses it
// unchecked.
std::shared_ptr<VARKContainerViewController> VARKContainerViewController::create() {
  auto controller = std::make_shared<VARKContainerViewController>();
  controller->_containerView = VARKContainerView::create(controller->view()->bounds());
  controller->_containerView->setDelegate(std::static_pointer_cast<VARKContainerViewDelegate>(controller));
  controller->view()->addSubview(controller->_containerView);
  return controller;
}

void VARKContainerViewController::viewWillAppear(bool) {
  // The bar may have moved since the last showing (under the status bar or not).
  view()->setNeedsLayout();
}

void VARKContainerViewController::viewWillLayoutSubviews() {
  // The screen's view fills its navigation controller's, behind the bar; the container
  // starts below the bar.
  sdk::CGRect frame = view()->bounds();
  // Outside a navigation controller, or with its bar hidden, the container gets the full bounds.
  sdk::NavigationController* navigation = navigationController();
  sdk::NavigationBar* bar = navigation ? navigation->navigationBar() : nullptr;
  if (bar && !bar->isHidden()) {
    // The bar's bottom edge in this view's coordinates: if it is at 64 in a view 480 high, the
    // container starts at y = 64 and is 416 high. A bar ending above the view gives a negative
    // value, which the clamp turns into no shift.
    double below = std::max(0.0, CGRectGetMaxY(view()->convertRectFromView(bar->bounds(), bar)));
    frame.origin.y += below;
    frame.size.height = std::max(0.0, frame.size.height - below);
  }
  _containerView->setFrame(frame);
}

void VARKContainerViewController::onDoneButtonTapped() { dismissViewControllerAnimated(true, nullptr); }

// ---- The container ----

VARKContainer::VARKContainer() : _controller(VARKContainerViewController::create()) {}

// The holder is allocated once and not deleted, so no static destructor tears down the screen and
// its browser at process exit.
std::unique_ptr<VARKContainer>& VARKContainer::shared() {
  static std::unique_ptr<VARKContainer>* container = new std::unique_ptr<VARKContainer>();
  return *container;
}

VARKContainer& VARKContainer::instance() {
  std::unique_ptr<VARKContainer>& container = shared();
  // Runs on first use and again after resetShared, so a reference taken before a reset must not be
  // kept past it.
  if (!container) container.reset(new VARKContainer());
  return *container;
}

// The browser is shut down explicitly because someone else may still hold the controller or the
// browser, and then dropping the container would not destroy it. Does nothing when no container
// was made.
void VARKContainer::resetShared() {
  std::unique_ptr<VARKContainer>& container = shared();
  if (container && container->_controller->containerView()->browser())
    container->_controller->containerView()->browser()->shutdown();
  container.reset();
}

// Passing the same controller each time is what keeps the page between showings.
void VARKContainer::show() { VarkPresentInNavigation(_controller); }

namespace {

// Holds no state of its own: the calls go to the shared container and to VarkBrowserView's
// statics, so separate instances act alike.
class VarkViewsModeSwitches : public VarkModeSwitches {
 public:
  // The container, and its browser with it, is made only here, not when the switches are created.
  void showTestContainer() override { VARKContainer::instance().show(); }
  bool isHttpForced() override { return VarkBrowserView::isHttpForced(); }
  bool forceHttp(bool forced) override { return VarkBrowserView::forceHttp(forced); }
};

}  // namespace

std::shared_ptr<VarkModeSwitches> VARKContainer::modeSwitches() { return std::make_shared<VarkViewsModeSwitches>(); }

}  // namespace zarvo
