/*
 * Builds and lays out one suggestion row. The setters for the text store their data, mark the
 * labels stale and ask for layout; nothing is measured until the layout pass, which rebuilds stale
 * labels first and then places the views from the sizes they came out with. The source's picture
 * is swapped at once, but its width moves the text, so that too asks for layout. Highlighting
 * bypasses layout and recolours the background view and the button's shadow. A tap on the arrow
 * goes through the cell to a weakly held delegate.
 */
#include "titlebar/suggestions/suggestion_cell.h"

#include <algorithm>
#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/graphics/cg_path.h"
#include "sdk/text/font.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/screen.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

double TitleFontSize() { return IsPhone() ? 16 : 22; }
double URLFontSize() { return IsPhone() ? 14 : 20; }
constexpr uint32_t kURLColor = 0x1B9AEF;

// Falls back to the regular face when the light one can't be had; that second result is returned
// unchecked.
std::shared_ptr<sdk::Font> LightFont(double size) {
  std::shared_ptr<sdk::Font> font = sdk::Font::fontWithName("HelveticaNeue-Light", size);
  return font ? font : sdk::Font::fontWithName("HelveticaNeue", size);
}

// Without a current skin a highlighted row gets the clear colour too, so callers need no null
// check for the skin.
std::shared_ptr<sdk::Color> SelectionColor(bool highlighted) {
  std::shared_ptr<Skin> skin = Skin::current();
  return highlighted && skin ? skin->lightGraySelectionColor() : sdk::Color::clearColor();
}

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

// The runs cut to a beginning at least `width` wide (or all of them): a row shows a line
// only as far as its text column, so a title or address of thousands of characters is
// laid out and drawn only as far as it can show. The beginning doubles from 64 bytes
// until it is wide enough, which costs what the row's width does, not the text's length.
std::vector<sdk::TextRun> RunsAsWideAs(const std::vector<sdk::TextRun>& runs, double width) {
  // Counted in bytes, like `keep` and `left` below. With 200 bytes in all, the cuts tried are 64
  // and 128; at 256 the runs are returned whole, which also ends the loop. Empty runs return at
  // once.
  size_t total = 0;
  for (const sdk::TextRun& run : runs) total += run.text.size();
  for (size_t keep = 64;; keep *= 2) {
    if (keep >= total) return runs;
    std::vector<sdk::TextRun> cut;
    // Bytes still to be handed out across the runs; each try starts again from the first run.
    size_t left = keep;
    for (const sdk::TextRun& run : runs) {
      if (left == 0) break;
      sdk::TextRun part = run;
      if (part.text.size() > left) {
        // Not within a character: past its continuation bytes.
        size_t end = left;
        while (end < part.text.size() && (static_cast<unsigned char>(part.text[end]) & 0xC0) == 0x80) end++;
        part.text.resize(end);
      }
      // The cut above may end past `left` to finish a character: with 10 left and a character in
      // bytes 9 to 11, the part has 12. Without the min the unsigned subtraction would wrap and
      // let the later runs in.
      left -= std::min(left, part.text.size());
      cut.push_back(std::move(part));
    }
    sdk::Label probe;
    probe.setAttributedText(cut);
    // Strictly wider, so that the layout still has to narrow the label and the shortened line
    // shows its "…".
    if (probe.sizeThatFits(sdk::CGSizeZero).width > width) return cut;
  }
}

}  // namespace

// --- OmnibarSuggestionButton ---

OmnibarSuggestionButton::OmnibarSuggestionButton() : sdk::Button(sdk::CGRectZero, sdk::ButtonType::Custom) {
  // The label names the action; the row's title is added as the accessibility value when the cell
  // builds its labels.
  setIsAccessibilityElement(true);
  setAccessibilityLabel(Text("IDS_TOOLTIP_USE_SUGGESTION"));
  setAccessibilityHint(Text("IDS_TOOLTIP_HINT_USE_SUGGESTION"));
}

void OmnibarSuggestionButton::setHighlighted(bool highlighted) {
  sdk::Button::setHighlighted(highlighted);
  // Colours just the button's own background; its shadow follows the row's highlight, set by the
  // cell.
  setBackgroundColor(SelectionColor(highlighted));
}

// --- SuggestionCell ---

const char* SuggestionCell::imageNameForSource(int source) {
  switch (source) {
    case kSpeedDial: return "skin/omnibar/results/speeddial";
    case kBookmarks: return "skin/omnibar/results/bookmarks";
    case kHistory: return "skin/omnibar/results/history";
    // 3 and 4 have no name in Source but share the search picture. A new cell's source of -1 falls
    // to the default and has none.
    case 3:
    case 4:
    case kSearchEngine: return "skin/omnibar/results/search";
    case kWeb: return "skin/omnibar/results/web";
    default: return nullptr;
  }
}

double SuggestionCell::margin() { return IsPhone() ? 10 : 20; }
double SuggestionCell::spacing() { return IsPhone() ? 10 : 15; }

SuggestionCell::SuggestionCell(sdk::TableViewCellStyle style, std::string reuseIdentifier)
    : sdk::TableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(nullptr);
  highlightView_ = std::make_shared<sdk::View>();
  titleView_ = std::make_shared<sdk::View>();
  titleView_->setBackgroundColor(sdk::Color::clearColor());
  urlView_ = std::make_shared<sdk::View>();
  sourceIcon_ = std::make_shared<sdk::ImageView>();
  rightButton_ = std::make_shared<OmnibarSuggestionButton>();
  rightIcon_ = std::make_shared<sdk::ImageView>(sdk::Image::imageNamed(kArrowImage));
  // The arrow's picture lies above its button, which only shows the highlight.
  for (const std::shared_ptr<sdk::View>& view : std::initializer_list<std::shared_ptr<sdk::View>>{
           highlightView_, titleView_, urlView_, sourceIcon_, rightButton_, rightIcon_})
    addSubview(view);
  // The handler reads the completion and delegate at the time of the tap, so a reused cell sends
  // its present row's text.
  zarvo::addTapTarget(*rightButton_, this, [this](sdk::Control*) { onRightButtonTapped(); });
  rightButton_->setBackgroundColor(sdk::Color::clearColor());
  sdk::CALayer* shadow = rightButton_->layer().get();
  // The shadow is the button's highlight beyond its edges: clear until the row is
  // highlighted (a white one on a row never touched is a white block beside the arrow).
  shadow->setShadowColor(SelectionColor(false));
  shadow->setShadowRadius(8);
  shadow->setShadowOpacity(1);
  // The layout narrows this view to the text column but leaves the engine name's label where it
  // is; clipping hides what sticks out.
  titleView_->setClipsToBounds(true);
  urlView_->setClipsToBounds(true);
  // The button's shadow path reaches 10 points above and below the row; clipping keeps it off the
  // neighbouring rows.
  setClipsToBounds(true);
  // The highlight view shows the highlight in place of the table's own.
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
}

void SuggestionCell::setIncognito(bool incognito) {
  incognito_ = incognito;
  rightIcon_->setImage(sdk::Image::imageNamed(kArrowImage));
  updateSuggestionIcon();
}

void SuggestionCell::setTitleFragments(std::vector<std::string> fragments) {
  titleFragments_ = std::move(fragments);
  needsRebuild_ = true;
  setNeedsLayout();
}

void SuggestionCell::setUrlFragments(std::optional<std::vector<std::string>> fragments) {
  urlFragments_ = std::move(fragments);
  needsRebuild_ = true;
  setNeedsLayout();
}

void SuggestionCell::setSearchEngineName(std::string name) {
  searchEngineName_ = std::move(name);
  needsRebuild_ = true;
  setNeedsLayout();
}

void SuggestionCell::setSource(int source) {
  source_ = source;
  updateSuggestionIcon();
  setNeedsLayout();
}

// A source without a picture clears the image, or a reused cell would keep the one of its former
// row.
void SuggestionCell::updateSuggestionIcon() {
  const char* name = imageNameForSource(source_);
  sourceIcon_->setImage(name ? sdk::Image::imageNamed(name) : nullptr);
}

// The engine name has to come after the title, since it is placed at the title's measured width. A
// missing address is built as an empty line, which removes the former row's address.
void SuggestionCell::rebuildLabels() {
  rebuildLabelFragments(urlFragments_.value_or(std::vector<std::string>()), *urlView_, true);
  rebuildLabelFragments(titleFragments_, *titleView_, false);
  if (!searchEngineName_.empty()) {
    auto label = std::make_shared<sdk::Label>();
    label->setText(" - " + searchEngineName_);
    label->setFont(LightFont(TitleFontSize()));
    label->setBackgroundColor(sdk::Color::clearColor());
    label->sizeToFit();
    sdk::CGRect frame = label->frame();
    // With a title 120 wide and a name 60 wide, the name starts at 120 and the title view grows to
    // 180, until layout sets it to the column's width.
    frame.origin.x = titleView_->frame().size.width;
    label->setFrame(frame);
    sdk::CGRect title = titleView_->frame();
    title.size.width += frame.size.width;
    titleView_->setFrame(title);
    titleView_->addSubview(label);
  }
  needsRebuild_ = false;
}

// Emptying the view also removes the engine name that an earlier build put there.
void SuggestionCell::rebuildLabelFragments(const std::vector<std::string>& fragments, sdk::View& view, bool asURL) {
  while (!view.subviews().empty()) view.subviews().back()->removeFromSuperview();
  const double size = asURL ? URLFontSize() : TitleFontSize();
  std::shared_ptr<sdk::Color> color = asURL ? zarvo::ColorFromRGB(kURLColor) : sdk::Color::whiteColor();
  std::shared_ptr<sdk::Font> bold = sdk::Font::fontWithName("HelveticaNeue-Bold", size), light = LightFont(size);
  std::vector<sdk::TextRun> runs;
  std::string plain;
  for (size_t i = 0; i < fragments.size(); ++i) {
    // Weight goes by position, so an empty first fragment makes a line start light: {"", "my ",
    // "cat"} shows "my " light and "cat" bold.
    runs.push_back({fragments[i], i % 2 == 0 ? bold : light, color});
    plain += fragments[i];
  }
  auto label = std::make_shared<sdk::Label>();
  const sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
  // Both screen sides count because a change of width alone lays out again without rebuilding:
  // text cut for the upright width could be too short once the screen is turned.
  const double widest = std::max({bounds().size.width, screen.size.width, screen.size.height});
  label->setAttributedText(RunsAsWideAs(runs, widest));
  label->sizeToFit();
  sdk::CGRect frame = view.frame();
  frame.size = label->frame().size;
  view.setFrame(frame);
  view.addSubview(label);
  Line& line = asURL ? urlLine_ : titleLine_;
  line.label = label;
  // Kept apart from the label's frame, which layout may narrow; from it the line can grow back
  // when the column widens.
  line.width = label->frame().size.width;
  setNeedsLayout();
  // The title is built last, so both end up telling the title.
  setAccessibilityLabel(plain);
  rightButton_->setAccessibilityValue(plain);
  setAccessibilityHint(Text("IDS_TOOLTIP_HINT_SUGGESTION"));
}

void SuggestionCell::layoutSubviews() {
  // Must precede the geometry below, which reads the title and address heights from the rebuilt
  // views.
  if (needsRebuild_) rebuildLabels();
  sdk::TableViewCell::layoutSubviews();
  const sdk::CGRect bounds = this->bounds();
  const double W = bounds.size.width, H = bounds.size.height, M = margin(), S = spacing();
  highlightView_->setFrame(bounds);

  std::shared_ptr<sdk::Image> icon = sourceIcon_->image();
  const sdk::CGSize iconSize = icon ? icon->size() : sdk::CGSizeZero;
  sourceIcon_->setFrame(sdk::CGRectMake(M, std::round((H - iconSize.height) / 2), iconSize.width, iconSize.height));

  std::shared_ptr<sdk::Image> arrow = rightIcon_->image();
  const sdk::CGSize arrowSize = arrow ? arrow->size() : sdk::CGSizeZero;
  const double arrowX = W - arrowSize.width - M;
  rightIcon_->setFrame(
      sdk::CGRectMake(arrowX, std::round((H - arrowSize.height) / 2), arrowSize.width, arrowSize.height));
  // Reaches from one margin left of the arrow to the row's right edge: with W 320, a 20 wide arrow
  // and M 10, arrowX is 290 and the button spans 280 to 320.
  rightButton_->setFrame(sdk::CGRectMake(arrowX - M, 0, W - arrowX + M, H));

  // Continuing that example with a 20 wide icon and S 10, the text starts at 40 and is 290 - 10 -
  // 40 = 240 wide.
  const double textX = M + iconSize.width + S;
  const double textWidth = arrowX - S - textX;
  const double titleHeight = titleView_->frame().size.height, urlHeight = urlView_->frame().size.height;
  if (urlFragments_ && !urlFragments_->empty()) {
    // The two lines overlap by about 2 points, with like gaps above and below: for H 44, title 20
    // and address 18, top is 4, the address starts at 22 and ends at 40.
    const double top = (H - titleHeight - urlHeight + 2) / 2;
    titleView_->setFrame(sdk::CGRectMake(textX, top, textWidth, titleHeight));
    urlView_->setFrame(sdk::CGRectMake(textX, std::round(H - urlHeight - top), textWidth, urlHeight));
  } else {
    titleView_->setFrame(sdk::CGRectMake(textX, std::round((H - titleHeight) / 2), textWidth, titleHeight));
  }
  // A line longer than the text column ends in "…" at the column's edge, clear of the
  // arrow, instead of being cut inside a letter; an engine name after a long title goes
  // with the rest of the title.
  for (Line* line : {&titleLine_, &urlLine_}) {
    if (!line->label || line->label->superview() == nullptr) continue;
    sdk::CGRect frame = line->label->frame();
    // A very narrow row can make textWidth negative; the width then stops at zero.
    frame.size.width = std::min(line->width, std::max(0.0, textWidth));
    line->label->setFrame(frame);
  }
  // In the button's own coordinates: a strip 30 wide centred on its left edge, which softens that
  // edge when highlighted. It uses the button's height, so it comes after the button's frame is
  // set.
  rightButton_->layer()->setShadowPath(std::make_shared<const sdk::CGPath>(
      sdk::CGPath::pathWithRect(sdk::CGRectMake(-15, -10, 30, rightButton_->frame().size.height + 20))));
}

void SuggestionCell::setHighlightedAnimated(bool highlighted, bool animated) {
  sdk::TableViewCell::setHighlightedAnimated(highlighted, animated);
  std::shared_ptr<sdk::Color> color = SelectionColor(highlighted);
  highlightView_->setBackgroundColor(color);
  rightButton_->layer()->setShadowColor(color);
}

void SuggestionCell::onRightButtonTapped() {
  // If the delegate is gone, the tap does nothing.
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock()) delegate->showCompletion(completion_, false);
}
