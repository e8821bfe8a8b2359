// A small interface drawn by the view layer, for a person to look at and operate: a bar,
// a card with a shadow, text and a button (a tap on the card shows an alert); a paging
// scroll view with its page control, a switch and a slider, each with a label that
// follows it. With the mouse: drag the pages or click beside the dots, click the switch,
// drag the slider's thumb; the wheel turns the pages too (Shift+wheel). The Items button
// opens a collection view of a few hundred items in two columns: scroll it, tap an item
// (it lights and fades), or press one for its edit menu (Copy).
//
//   uikit-preview                               the desktop window (needs a display)
//   uikit-preview --headless --screenshot F     draws the screen into the PNG file F
// and the launch options of sdk/uikit/application.h (--screen, --idiom, --zoom...).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "sdk/text/font.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_flow_layout.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/page_control.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/slider.h"
#include "sdk/uikit/switch.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace {

using namespace sdk;

class Card : public View {
 public:
  using View::View;
  void touchesEnded(const TouchSet&, Event*) override {
    auto alert = std::make_shared<AlertView>("Hello", "The card was tapped.", std::weak_ptr<AlertViewDelegate>(),
                                             "Close", std::vector<std::string>{"Again"});
    alert->show();
  }
};

// Keeps the page control on the page the pager shows.
class PagerDelegate : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView* pager) override {
    CGFloat width = pager->bounds().size.width;
    if (pageControl && width > 0) pageControl->setCurrentPage(int64_t(std::lround(pager->contentOffset().x / width)));
  }
  PageControl* pageControl = nullptr;
};

std::shared_ptr<Label> RowLabel(const CGRect& frame, const std::string& text) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFontOfSize(15));
  label->setText(text);
  return label;
}

constexpr int64_t kItemCount = 300;

// An item of the list: its name on a card.
class ItemCell : public CollectionViewCell {
 public:
  explicit ItemCell(const CGRect& frame) : CollectionViewCell(frame) {
    setBackgroundColor(Color::whiteColor());
    layer()->setCornerRadius(8);
    setClipsToBounds(true);
    auto lit = std::make_shared<View>();
    lit->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.75, 0.85, 1, 1));
    setSelectedBackgroundView(lit);
    label_ = RowLabel(CGRectInset(contentView()->bounds(), 12, 0), "");
    label_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    contentView()->addSubview(label_);
  }
  Label* label() const { return label_.get(); }

 private:
  std::shared_ptr<Label> label_;
};

// A few hundred items: their cells, and what a tap and a press on one do.
class ItemsSource : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int64_t collectionViewNumberOfItemsInSection(CollectionView*, int64_t) override { return kItemCount; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView* collection,
                                                                           const IndexPath& path) override {
    auto cell = std::static_pointer_cast<ItemCell>(collection->dequeueReusableCellWithReuseIdentifier("item", path));
    cell->label()->setText(Name(path));
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView* collection, const IndexPath& path) override {
    collection->deselectItemAtIndexPath(path, true);
  }
  bool collectionViewShouldShowMenuForItemAtIndexPath(CollectionView*, const IndexPath&) override { return true; }
  bool collectionViewCanPerformActionForItemAtIndexPathWithSender(CollectionView*, const std::string& action,
                                                                  const IndexPath&, const void*) override {
    return action == "copy:";
  }
  void collectionViewPerformActionForItemAtIndexPathWithSender(CollectionView*, const std::string&,
                                                               const IndexPath& path, const void*) override {
    Pasteboard::general().setString(Name(path));
  }

 private:
  static std::string Name(const IndexPath& path) { return "Item " + std::to_string(path.row + 1); }
};

// The items in a flow layout of two columns, with a Close button above.
class ItemsController : public ViewController {
 public:
  void viewDidLoad() override {
    const std::shared_ptr<View>& root = view();
    root->setBackgroundColor(Color::colorWithWhiteAlpha(0.94, 1));
    CGRect bounds = root->bounds();
    const CGFloat top = metrics::kStatusBarHeight + metrics::kBarHeight;
    auto close = Button::buttonWithType(ButtonType::System);
    close->setFrame(CGRectMake(8, metrics::kStatusBarHeight, 80, metrics::kBarHeight));
    close->setTitleForState("Close", ControlStateNormal);
    close->addTarget(
        this, [this](Control*) { dismissViewControllerAnimated(true, nullptr); }, ControlEventTouchUpInside);
    root->addSubview(close);
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(std::floor((bounds.size.width - 30) / 2), 56));
    layout->setSectionInset({10, 10, 10, 10});
    collection_ =
        std::make_shared<CollectionView>(CGRectMake(0, top, bounds.size.width, bounds.size.height - top), layout);
    collection_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    collection_->registerClass<ItemCell>("item");
    collection_->setDataSource(source_);
    collection_->setDelegate(source_);
    root->addSubview(collection_);
  }

 private:
  std::shared_ptr<ItemsSource> source_ = std::make_shared<ItemsSource>();
  std::shared_ptr<CollectionView> collection_;
};

class PreviewDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application* application, const Value&) override {
    window_ = std::make_shared<Window>(Screen::mainScreen()->bounds());
    window_->setBackgroundColor(Color::colorWithWhiteAlpha(0.94, 1));
    // The interface stands in the launch orientation: a root view controller's view turns
    // with it, and the content is laid out for its width, in a view that scrolls when the
    // interface is less tall than the content.
    InterfaceOrientation orientation = application->statusBarOrientation();
    bool landscape =
        orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
    CGSize size = Screen::mainScreen()->bounds().size;
    if (landscape) size = {size.height, size.width};
    CGRect screen = CGRectMake(0, 0, size.width, size.height);
    auto root = std::make_shared<ViewController>();
    root->view()->setFrame(screen);
    content_ = std::make_shared<ScrollView>(screen);
    content_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    content_->setContentSize({size.width, kContentHeight});
    root->view()->addSubview(content_);

    auto bar =
        std::make_shared<View>(CGRectMake(0, 0, screen.size.width, metrics::kStatusBarHeight + metrics::kBarHeight));
    bar->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.12, 0.3, 0.62, 1));
    auto title =
        std::make_shared<Label>(CGRectMake(0, metrics::kStatusBarHeight, screen.size.width, metrics::kBarHeight));
    title->setText("Zarvo");
    title->setFont(Font::fontWithName("OpenSans-Bold", 18));
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    bar->addSubview(title);
    content_->addSubview(bar);

    auto card = std::make_shared<Card>(CGRectMake(16, 90, screen.size.width - 32, 180));
    card->setBackgroundColor(Color::whiteColor());
    card->layer()->setCornerRadius(10);
    card->layer()->setShadowOpacity(0.25);
    card->layer()->setShadowRadius(6);
    card->layer()->setShadowOffset(CGSizeMake(0, 3));
    auto text = std::make_shared<Label>(CGRectMake(16, 12, card->bounds().size.width - 32, 110));
    text->setNumberOfLines(0);
    text->setFont(Font::systemFontOfSize(15));
    text->setText(
        "Every view here is drawn by the renderer: rounded corners, shadows, text wrapped "
        "into lines and cut with an ellipsis when it runs out of room, in English, "
        "中文 and العربية.");
    card->addSubview(text);
    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame(CGRectMake(16, 126, card->bounds().size.width - 32, 40));
    button->setTitleForState("Tap the card", ControlStateNormal);
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(button->tintColor());
    button->layer()->setCornerRadius(6);
    button->setUserInteractionEnabled(false);
    card->addSubview(button);
    content_->addSubview(card);
    addControls(screen.size.width);
    auto items = Button::buttonWithType(ButtonType::System);
    items->setFrame(CGRectMake(16, 560, screen.size.width - 32, 40));
    items->setTitleForState("Items", ControlStateNormal);
    items->addTarget(
        this,
        [root = root.get()](Control*) {
          root->presentViewController(std::make_shared<ItemsController>(), true, nullptr);
        },
        ControlEventTouchUpInside);
    content_->addSubview(items);
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    return true;
  }

 private:
  void addControls(CGFloat width) {
    // Three pages side by side, a page control under them.
    const CGFloat inner = width - 32;
    auto pager = std::make_shared<ScrollView>(CGRectMake(16, 286, inner, 120));
    pager->setPagingEnabled(true);
    pager->setContentSize({inner * 3, 120});
    pager->layer()->setCornerRadius(10);
    pager->setClipsToBounds(true);
    const double hues[3][3] = {{0.2, 0.5, 0.85}, {0.95, 0.55, 0.15}, {0.3, 0.7, 0.4}};
    for (int i = 0; i < 3; i++) {
      auto page = RowLabel(CGRectMake(inner * i, 0, inner, 120), "Page " + std::to_string(i + 1));
      page->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(hues[i][0], hues[i][1], hues[i][2], 1));
      page->setTextColor(Color::whiteColor());
      page->setFont(Font::fontWithName("OpenSans-Bold", 22));
      page->setTextAlignment(TextAlignment::Center);
      pager->addSubview(page);
    }
    auto dots = std::make_shared<PageControl>(CGRectMake(16, 406, inner, metrics::kPageControlHeight));
    dots->setNumberOfPages(3);
    dots->setPageIndicatorTintColor(Color::colorWithWhiteAlpha(0.75, 1));
    dots->setCurrentPageIndicatorTintColor(Color::colorWithWhiteAlpha(0.3, 1));
    pagerDelegate_->pageControl = dots.get();
    pager->setDelegate(pagerDelegate_);
    // The window owns both: the blocks may reach them.
    dots->addTarget(
        this,
        [pager = pager.get()](Control* c) {
          auto* control = static_cast<PageControl*>(c);
          pager->setContentOffset({pager->bounds().size.width * double(control->currentPage()), 0}, true);
        },
        ControlEventValueChanged);
    content_->addSubview(pager);
    content_->addSubview(dots);

    auto switchLabel = RowLabel(CGRectMake(16, 450, inner - metrics::kSwitchWidth, metrics::kSwitchHeight), "Off");
    auto toggle = std::make_shared<Switch>(CGRectMake(width - 16 - metrics::kSwitchWidth, 450, 0, 0));
    toggle->addTarget(
        this,
        [label = switchLabel.get()](Control* c) { label->setText(static_cast<Switch*>(c)->isOn() ? "On" : "Off"); },
        ControlEventValueChanged);
    content_->addSubview(switchLabel);
    content_->addSubview(toggle);

    auto slider = std::make_shared<Slider>(CGRectMake(16, 495, inner, 34));
    slider->setValue(0.5f);
    auto sliderLabel = RowLabel(CGRectMake(16, 530, inner, 20), "0.50");
    slider->addTarget(
        this,
        [label = sliderLabel.get()](Control* c) {
          char text[16];
          std::snprintf(text, sizeof text, "%.2f", double(static_cast<Slider*>(c)->value()));
          label->setText(text);
        },
        ControlEventValueChanged);
    content_->addSubview(slider);
    content_->addSubview(sliderLabel);
  }

  // Below the Items button.
  static constexpr CGFloat kContentHeight = 610;

  std::shared_ptr<Window> window_;
  std::shared_ptr<ScrollView> content_;
  std::shared_ptr<PagerDelegate> pagerDelegate_ = std::make_shared<PagerDelegate>();
};

}  // namespace

// SIGINT and SIGTERM end the application, heard by its main loop, in every thread.
__attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals = &sdk::BlockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
  sdk::gtk::InstallGtkDesktopWindow();
  return sdk::ApplicationMain(argc, argv, [] { return std::make_shared<PreviewDelegate>(); });
}
