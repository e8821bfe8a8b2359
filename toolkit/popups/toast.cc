#include "toolkit/popups/toast.h"

#include <algorithm>

#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/screen.h"
#include "toolkit/categories/color_zarvo.h"

namespace zarvo {

namespace {

std::vector<std::shared_ptr<Toast>>& List() {
  static auto* list = new std::vector<std::shared_ptr<Toast>>();
  return *list;
}

std::shared_ptr<sdk::Label> MakeLabel(const std::string& text) {
  auto label = std::make_shared<sdk::Label>();
  label->setNumberOfLines(0);
  label->setText(text);
  label->setTextColor(ColorFromRGB(0x4D4D4D));
  return label;
}

}  // namespace

std::shared_ptr<Toast> Toast::toast(const std::string& text) {
  auto toast = std::make_shared<Toast>(text);
  List().push_back(toast);
  toast->openCentered();
  return toast;
}

const std::vector<std::shared_ptr<Toast>>& Toast::liveToasts() { return List(); }

Toast::Toast(const std::string& text) : PopupView(MakeLabel(text)) {
  label_ = std::static_pointer_cast<sdk::Label>(content());
  setUserInteractionEnabled(false);
  setContentInset(sdk::EdgeInsetsMake(10, 20, 10, 20));
  glass()->setUpdateRate(kToastGlassUpdateRate);
}

Toast::~Toast() {
  if (timer_) timer_->invalidate();
}

sdk::CGSize Toast::sizeThatFits(sdk::CGSize size) const {
  const sdk::CGSize screen = sdk::Screen::mainScreen()->bounds().size;
  sdk::CGFloat side = std::min(screen.width, screen.height) - kToastScreenMargin;
  // The label gets what is left of the toast once its insets are taken, and the toast no
  // more than its container gives: wrapped wider, the toast would be cut to the container
  // and its text cut short on one line.
  if (auto container = popupContainerView())
    side = std::min(side, container->bounds().size.width - screenInset().left - screenInset().right);
  const sdk::CGFloat width = std::max<sdk::CGFloat>(1, side - contentInset().left - contentInset().right);
  label_->setFrame(sdk::CGRectMake(0, 0, width, side));
  label_->sizeToFit();
  return PopupView::sizeThatFits(size);
}

void Toast::open() {
  PopupView::open();
  if (timer_) timer_->invalidate();
  std::weak_ptr<View> weakSelf = weak_from_this();
  timer_ = sdk::Timer::create(kToastDuration, false, [weakSelf](sdk::Timer&) {
    if (auto self = weakSelf.lock()) static_cast<Toast&>(*self).close();
  });
  sdk::RunLoop::main().addTimer(timer_, {sdk::kDefaultRunLoopMode, sdk::kTrackingRunLoopMode});
}

void Toast::didMoveToWindow() {
  PopupView::didMoveToWindow();
  if (window()) return;
  auto& list = List();
  auto it = std::find_if(list.begin(), list.end(), [this](const auto& toast) { return toast.get() == this; });
  if (it == list.end()) return;
  // The block holds the toast until it has run, so that it is not freed while it is still
  // leaving its superview.
  std::shared_ptr<Toast> self = std::move(*it);
  list.erase(it);
  sdk::DispatchQueue::main()->after(kToastReopenDelay, [self] {
    (void)self;
    if (!List().empty()) List().front()->openCentered();
  });
}

}  // namespace zarvo
