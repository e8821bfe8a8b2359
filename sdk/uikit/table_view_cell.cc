/*
 * Builds a table row out of subviews and keeps what it shows in step with a few flags. Setters
 * store a value and add, remove or replace a subview; layoutSubviews then places whatever exists
 * at that moment. Selection and highlight both end in updateLit, the accessory type and the
 * accessory view both in updateAccessory. Taps on the delete control are handled within the cell,
 * while drags of the grip and confirmed deletions go on to table_ when there is one. The editing
 * style has to be set before editing begins, because the delete control is made at that switch.
 */
#include "sdk/uikit/table_view_cell.h"

#include <algorithm>
#include <cmath>

#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/table_view.h"

namespace sdk {
namespace {

constexpr double kFadeDuration = 0.25;
constexpr CGFloat kEditingIndent = 38;  // the room of the delete control
constexpr CGFloat kControlSize = 22;    // the delete and reorder controls
constexpr CGFloat kReorderWidth = 38;   // the room of the reorder control
constexpr CGFloat kDeleteButtonWidth = 82;
constexpr CGFloat kLabelGap = 8;  // between the text and detail labels, or a label and the accessory

std::shared_ptr<Color> DetailColor() { return Color::colorWithWhiteAlpha(0.56, 1); }

// The indicator of an accessory type, drawn in the tint colour (the chevron in grey).
class AccessoryIndicator : public View {
 public:
  // The frame's size matters and its origin does not: layoutSubviews reads the size to place the
  // indicator and moves it. The indicator takes no touches itself, the two detail kinds included.
  explicit AccessoryIndicator(TableViewCellAccessoryType type) : type_(type) {
    setUserInteractionEnabled(false);
    switch (type) {
      case TableViewCellAccessoryType::DisclosureIndicator: setFrame(CGRectMake(0, 0, 8, 13)); break;
      case TableViewCellAccessoryType::Checkmark: setFrame(CGRectMake(0, 0, 14, 11)); break;
      case TableViewCellAccessoryType::DetailButton: setFrame(CGRectMake(0, 0, 22, 22)); break;
      case TableViewCellAccessoryType::DetailDisclosureButton: setFrame(CGRectMake(0, 0, 40, 22)); break;
      case TableViewCellAccessoryType::None: break;
    }
  }
  TableViewCellAccessoryType type() const { return type_; }

  void drawRect(const CGRect& rect) override {
    cairo_t* cr = CGContextGetCairo(GraphicsGetCurrentContext());
    if (!cr) return;
    std::shared_ptr<Color> tint = tintColor();
    // Draws a chevron in a strip 8 wide starting at x. With h = 13 the line runs (1, 1), (7, 6.5),
    // (1, 12), and the inset of 1 leaves room for half of the 2-wide stroke.
    auto chevron = [cr](CGFloat x, CGFloat h) {
      cairo_set_source_rgba(cr, 0.78, 0.78, 0.8, 1);
      cairo_move_to(cr, x + 1, 1);
      cairo_line_to(cr, x + 7, h / 2);
      cairo_line_to(cr, x + 1, h - 1);
      cairo_stroke(cr);
    };
    cairo_save(cr);
    cairo_set_line_width(cr, 2);
    switch (type_) {
      case TableViewCellAccessoryType::DisclosureIndicator: chevron(0, rect.size.height); break;
      case TableViewCellAccessoryType::Checkmark:
        cairo_set_source_rgba(cr, tint->red(), tint->green(), tint->blue(), tint->alpha());
        cairo_move_to(cr, 1, 6);
        cairo_line_to(cr, 5, 10);
        cairo_line_to(cr, 13, 1);
        cairo_stroke(cr);
        break;
      // The chevron takes the last 8 points, from x = 40 - 8 = 32, and the case then goes on to
      // draw the circle at the left. The stroke inside the lambda empties the path, so no line
      // joins the chevron to the circle, and the colour and line width are set anew below.
      case TableViewCellAccessoryType::DetailDisclosureButton: chevron(rect.size.width - 8, 13); [[fallthrough]];
      case TableViewCellAccessoryType::DetailButton:
        cairo_set_source_rgba(cr, tint->red(), tint->green(), tint->blue(), tint->alpha());
        cairo_set_line_width(cr, 1);
        // A circle of radius 10 about (11, 11), which with its 1-wide stroke just fits the
        // 22-point square. The two filled rectangles are centred on x = 11 and form the letter i:
        // the stem from y = 9 to 17, the dot from 5 to 7.
        cairo_arc(cr, 11, 11, 10, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_rectangle(cr, 10, 9, 2, 8);
        cairo_rectangle(cr, 10, 5, 2, 2);
        cairo_fill(cr);
        break;
      case TableViewCellAccessoryType::None: break;
    }
    cairo_restore(cr);
  }

 private:
  TableViewCellAccessoryType type_;
};

// The red circle that asks for the delete button.
class DeleteControl : public View {
 public:
  DeleteControl() {
    setBackgroundColor(Color::colorWithRedGreenBlueAlpha(1, 0.23, 0.19, 1));
    // Half the side makes a circle only while the view is a square of kControlSize, which is the
    // frame layoutSubviews gives it.
    layer()->setCornerRadius(kControlSize / 2);
  }
  const char* className() const override { return "UITableViewCellEditControl"; }
  // Calling an empty std::function throws, so tapped has to be set before the control can be
  // touched; setEditingAnimated sets it before adding the view.
  void touchesEnded(const TouchSet&, Event*) override { tapped(); }
  std::function<void()> tapped;
};

// The grip a finger moves a row by; the table's own recognizers leave its touches alone.
class ReorderControl : public View {
 public:
  ReorderControl() {
    for (int i = 0; i < 3; i++) {
      // Three bars at y = 14, 19 and 24. They take no touches, so a finger on a bar still reaches
      // the control beneath.
      auto line = std::make_shared<View>(CGRectMake(8, 14 + 5 * i, 22, 1.5));
      line->setBackgroundColor(Color::colorWithWhiteAlpha(0.7, 1));
      line->setUserInteractionEnabled(false);
      addSubview(line);
    }
  }
  const char* className() const override { return "UITableViewCellReorderControl"; }
  // Refuses recognizers that sit on another view, such as an enclosing scroll view's pan, so that
  // they don't take over a drag that starts on the grip.
  bool gestureRecognizerShouldBegin(GestureRecognizer* recognizer) override { return recognizer->view() == this; }
  // The four handlers share one block, and only the first touch of the set is passed on. The flag
  // is true for a lift and for a cancellation alike, so the receiver can't tell the two apart and
  // a drag is closed in both cases.
  void touchesBegan(const TouchSet& touches, Event*) override { moved(touches.front().get(), false); }
  void touchesMoved(const TouchSet& touches, Event*) override { moved(touches.front().get(), false); }
  void touchesEnded(const TouchSet& touches, Event*) override { moved(touches.front().get(), true); }
  void touchesCancelled(const TouchSet& touches, Event*) override { moved(touches.front().get(), true); }
  std::function<void(Touch*, bool ended)> moved;
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(CGRectMake(0, 0, 320, metrics::kTableRowHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>()),
      textLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()),
      selectedBackgroundView_(std::make_shared<View>()) {
  setBackgroundColor(Color::whiteColor());
  selectedBackgroundView_->setBackgroundColor(Color::colorWithWhiteAlpha(0.85, 1));
  selectedBackgroundView_->setHidden(true);
  // The order of adding is the order of drawing: the selected background goes in first so that it
  // lies beneath the content.
  addSubview(selectedBackgroundView_);
  addSubview(contentView_);
  textLabel_->setFont(Font::systemFontOfSize(18));
  contentView_->addSubview(imageView_);
  contentView_->addSubview(textLabel_);
  // Any style but the default gets a detail label; the rest of the code tests the pointer, not the
  // style, to know whether there is one.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFontOfSize(17));
    detailTextLabel_->setTextColor(DetailColor());
    detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::prepareForReuse() {
  // Both setters pass through virtual methods, so a subclass's overrides run here as well. Being
  // unanimated, they also cut short a fade still running from the cell's last row. The delete
  // button goes, but editing_, the delete control and the grip stay as they are.
  setSelected(false);
  setHighlighted(false);
  showDeleteConfirmation(false);
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ == view) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts the view under the selected background and the content. Null just takes the old
  // view away.
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_ == view) return;
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  // Just below the content view is above backgroundView_, so the selection covers the plain
  // background. The new view may arrive visible or hidden, and updateLit brings it to the cell's
  // present state at once. With null, only the labels show that the cell is lit.
  if (selectedBackgroundView_) insertSubviewBelowSubview(selectedBackgroundView_, contentView_.get());
  updateLit(false);
  setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  // While an accessory view is set the type is only stored; its indicator appears once that view
  // is set back to null.
  accessoryType_ = type;
  updateAccessory();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  accessoryView_ = std::move(view);
  updateAccessory();
}

void TableViewCell::updateAccessory() {
  std::shared_ptr<View> shown = accessoryView_;
  if (!shown && accessoryType_ != TableViewCellAccessoryType::None) {
    // The cast gives null when nothing is shown or when the shown view is the caller's own. An
    // indicator of the same type is kept, so setting Checkmark twice makes no second view and asks
    // for no layout.
    auto* now = dynamic_cast<AccessoryIndicator*>(shownAccessory_.get());
    shown =
        now && now->type() == accessoryType_ ? shownAccessory_ : std::make_shared<AccessoryIndicator>(accessoryType_);
  }
  if (shown == shownAccessory_) return;
  if (shownAccessory_) shownAccessory_->removeFromSuperview();
  shownAccessory_ = std::move(shown);
  if (shownAccessory_) addSubview(shownAccessory_);
  setNeedsLayout();
}

// --- State ---

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
  // Changing to None while the cell is selected hides the background and unlights the labels,
  // though selected_ stays true.
  selectionStyle_ = style;
  updateLit(false);
}

void TableViewCell::setSelectedAnimated(bool selected, bool animated) {
  CheckMainThread("TableViewCell::setSelected");
  selected_ = selected;
  updateLit(animated);
}

void TableViewCell::setHighlightedAnimated(bool highlighted, bool animated) {
  CheckMainThread("TableViewCell::setHighlighted");
  highlighted_ = highlighted;
  updateLit(animated);
}

void TableViewCell::updateLit(bool animated) {
  // Either flag is enough, so a cell that loses its highlight while it is selected stays lit.
  bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  textLabel_->setHighlighted(lit);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
  std::shared_ptr<View> background = selectedBackgroundView_;
  if (!background) return;
  if (lit) {
    // Lighting is immediate even when animated is true. A fade still running has to be dropped
    // first, or it would go on showing the view at a falling opacity over the alpha of 1 set here.
    background->layer()->removeAllAnimations();
    background->setHidden(false);
    background->setAlpha(1);
    return;
  }
  if (background->isHidden()) return;
  // An unanimated call during a fade ends it here by hiding the view. Its alpha may still be 0
  // then; the lit branch puts it back to 1 before the view is next shown.
  if (!animated) {
    background->setHidden(true);
    return;
  }
  // Fades, then hides unless lit again meanwhile.
  View::animateWithDuration(
      kFadeDuration, [background] { background->setAlpha(0); },
      [background, self = std::weak_ptr<View>(weak_from_this())](bool finished) {
        // The weak pointer lets the cell be destroyed during the fade, while the block itself
        // keeps the background alive. Nothing is done if the fade was interrupted or the
        // background has been replaced since. Alpha returns to 1 after hiding, so the view doesn't
        // flash.
        auto cell = std::static_pointer_cast<TableViewCell>(self.lock());
        if (!finished || !cell || cell->selectedBackgroundView_ != background) return;
        background->setHidden(true);
        background->setAlpha(1);
      });
}

// --- Editing ---

void TableViewCell::setEditingAnimated(bool editing, bool animated) {
  // Setting the same value again does nothing, so a change of editing style during editing makes
  // no delete control here; it takes a new switch into editing.
  if (editing == editing_) return;
  editing_ = editing;
  if (!editing) showDeleteConfirmation(false);
  if (editing && editingStyle_ == TableViewCellEditingStyle::Delete && !deleteControl_) {
    auto control = std::make_shared<DeleteControl>();
    // A second tap takes the delete button away again. The block holds a bare pointer to the cell,
    // which owns the control and drops it when editing ends.
    control->tapped = [this] { showDeleteConfirmation(!showingDeleteConfirmation_); };
    deleteControl_ = control;
    addSubview(deleteControl_);
  }
  if (!editing && deleteControl_) {
    deleteControl_->removeFromSuperview();
    deleteControl_ = nullptr;
  }
  // Passes the flag its own value: the grip needs both the flag and editing_, and editing_ has
  // just changed. This lets the flag be set before or after editing begins.
  setShowsReorderControl(showsReorderControl_);
  if (animated) {
    // The frames have to change inside the block to be animated; setNeedsLayout would put them off
    // to a later pass, outside it.
    View::animateWithDuration(kFadeDuration, [this] { layoutSubviews(); });
  } else {
    setNeedsLayout();
  }
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
  // Only removes a control that no longer fits the style; adding one is left to
  // setEditingAnimated.
  editingStyle_ = style;
  if (style != TableViewCellEditingStyle::Delete && deleteControl_) {
    deleteControl_->removeFromSuperview();
    deleteControl_ = nullptr;
  }
}

void TableViewCell::setShowsReorderControl(bool shows) {
  showsReorderControl_ = shows;
  bool wanted = shows && editing_;
  if (wanted && !reorderControl_) {
    auto control = std::make_shared<ReorderControl>();
    control->moved = [this](Touch* touch, bool ended) {
      // table_ is null while no table shows the cell, and the drag then goes nowhere.
      if (table_) table_->reorderMoved(this, touch, ended);
    };
    reorderControl_ = control;
    addSubview(reorderControl_);
  } else if (!wanted && reorderControl_) {
    reorderControl_->removeFromSuperview();
    reorderControl_ = nullptr;
  }
  setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(bool show) {
  // Keeps a second call from making another button. The button is built anew each time it is shown
  // and dropped when hidden.
  if (show == showingDeleteConfirmation_) return;
  showingDeleteConfirmation_ = show;
  if (show) {
    auto button = std::make_shared<Button>();
    button->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(1, 0.23, 0.19, 1));
    button->setTitleForState("Delete", ControlStateNormal);
    button->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
    // The cell owns the button: the block never outlives it.
    button->addTarget(
        this,
        [this](Control*) {
          if (table_) table_->deleteConfirmed(this);
        },
        ControlEventTouchUpInside);
    deleteButton_ = button;
    addSubview(deleteButton_);
  } else if (deleteButton_) {
    deleteButton_->removeFromSuperview();
    deleteButton_ = nullptr;
  }
  setNeedsLayout();
}

View* TableViewCell::deleteControl() const { return deleteControl_.get(); }
View* TableViewCell::reorderControl() const { return reorderControl_.get(); }
View* TableViewCell::deleteConfirmationButton() const { return deleteButton_.get(); }

// --- Layout ---

void TableViewCell::layoutSubviews() {
  const CGRect b = bounds();
  const CGFloat w = b.size.width, h = b.size.height;
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  // left and right close in on the room for the content. While editing with the delete control and
  // the grip, a cell 320 wide gets left = 38 and right = 320 - 38 = 282, so the content is 244
  // wide.
  CGFloat left = 0, right = w;
  if (deleteControl_) {
    deleteControl_->setFrame(CGRectMake(8, std::round((h - kControlSize) / 2), kControlSize, kControlSize));
    left = kEditingIndent;
  }
  // The delete button takes the grip's place at the right edge. The grip keeps its last frame, and
  // the content ends at 320 - 82 = 238.
  if (deleteButton_) {
    deleteButton_->setFrame(CGRectMake(w - kDeleteButtonWidth, 0, kDeleteButtonWidth, h));
    right = w - kDeleteButtonWidth;
  } else if (reorderControl_) {
    reorderControl_->setFrame(CGRectMake(w - kReorderWidth, 0, kReorderWidth, h));
    right = w - kReorderWidth;
  }
  // The accessory gives way to the editing controls.
  bool accessory = shownAccessory_ && !editing_ && !deleteButton_;
  // Hidden rather than removed, so the layout after editing brings it back. Its frame isn't
  // touched while hidden.
  if (shownAccessory_) shownAccessory_->setHidden(!accessory);
  if (accessory) {
    CGSize s = shownAccessory_->frame().size;
    // A chevron of 8 by 13 in a cell of 320 by 44 goes to x = 320 - 15 - 8 = 297 and y =
    // round(15.5) = 16. The content then ends at 297.
    shownAccessory_->setFrame(CGRectMake(right - metrics::kCellAccessoryRightMargin - s.width,
                                         std::round((h - s.height) / 2), s.width, s.height));
    right = shownAccessory_->frame().origin.x;
  }
  contentView_->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, right - left), h));
  const CGFloat cw = contentView_->bounds().size.width;
  CGFloat x = metrics::kCellTextX;
  // The image keeps its own size and isn't scaled to the row. One 20 wide moves the text to 15 +
  // 20 + 15 = 50.
  if (imageView_->image()) {
    CGSize s = imageView_->image()->size();
    imageView_->setFrame(CGRectMake(metrics::kCellTextX, std::round((h - s.height) / 2), s.width, s.height));
    x = CGRectGetMaxX(imageView_->frame()) + metrics::kCellTextX;
  } else {
    imageView_->setFrame(CGRectZero);
  }
  CGFloat end = cw - (accessory ? kLabelGap : metrics::kCellTextX);
  if (detailTextLabel_) {
    CGFloat dw = detailTextLabel_->text().empty() ? 0 : detailTextLabel_->sizeThatFits(CGSizeZero).width;
    // When both do not fit, the title keeps its whole width and the value gives way.
    const CGFloat room = std::max<CGFloat>(0, end - x);
    const CGFloat tw = textLabel_->text().empty() ? 0 : std::min(textLabel_->sizeThatFits(CGSizeZero).width, room);
    // With a chevron and no image, x = 15 and end = 297 - 8 = 289, so room = 274. A title of 150
    // and a value of 200 give dw = min(200, 274 - 158) = 116: the value spans 173 to 289 and the
    // title 15 to 165, its full width. A title wider than the room leaves the value nothing.
    dw = std::min(dw, std::max<CGFloat>(0, room - (tw > 0 ? tw + kLabelGap : 0)));
    detailTextLabel_->setFrame(CGRectMake(end - dw, 0, dw, h));
    // An empty or squeezed-out value takes no gap either, so the title may run to the full end.
    if (dw > 0) end -= dw + kLabelGap;
  }
  textLabel_->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, end - x), h));
}

}  // namespace sdk
