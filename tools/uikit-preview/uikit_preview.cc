// A small interface drawn by the view layer, for a person to look at: a bar, a card with
// a shadow, text and a button. A tap on the card shows an alert.
//
//   uikit-preview                               the desktop window (needs a display)
//   uikit-preview --headless --screenshot F     draws the screen into the PNG file F
// and the launch options of sdk/uikit/application.h (--screen, --idiom, --zoom...).
#include <memory>
#include <string>

#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/font.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/screen.h"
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

class PreviewDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    CGRect screen = Screen::mainScreen()->bounds();
    window_ = std::make_shared<Window>(screen);
    window_->setBackgroundColor(Color::colorWithWhiteAlpha(0.94, 1));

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
    window_->addSubview(bar);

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
    window_->addSubview(card);
    window_->makeKeyAndVisible();
    return true;
  }

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
  sdk::gtk::InstallGtkDesktopWindow();
  return sdk::ApplicationMain(argc, argv, [] { return std::make_shared<PreviewDelegate>(); });
}
