// Table rows (UITableViewCell): a content view holding an image view, a text label and,
// in the value-1 style, a detail label at the right; an accessory at the right edge; a
// background and a selected background; the editing controls a table shows while it
// edits (sdk/uikit/table_view.h).
//
// Layout, by the platform's fixed sizes (sdk/uikit/metrics.h): the accessory (an
// indicator of the accessory type, or the accessory view) stands 15 points from the
// right edge, centred; the content view fills the rest (less the editing controls); in
// it the image is 15 points from the left, the text label starts 15 points from the left
// or 15 after the image, and the detail label of the value-1 style ends 15 points from
// the content's right edge (8 before an accessory), the text label stopping 8 before it.
//
// Selection and highlight show the selected background (unless the selection style is
// none) and light the labels; an animated change of the selection fades it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"

namespace sdk {

class TableView;

// The platform's numbers.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
  None = 0,
  DisclosureIndicator = 1,
  DetailDisclosureButton = 2,
  Checkmark = 3,
  DetailButton = 4,
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
 public:
  // The value-2 and subtitle styles are laid out as the default one.
  TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
  ~TableViewCell() override;

  const char* className() const override { return "UITableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called before a reused cell is handed out again (a table's dequeue); it leaves the
  // selection, the highlight and the editing controls. Subclasses reset their content.
  virtual void prepareForReuse();

  // --- Content ---

  View* contentView() const { return contentView_.get(); }
  Label* textLabel() const { return textLabel_.get(); }
  // Null in the default style.
  Label* detailTextLabel() const { return detailTextLabel_.get(); }
  ImageView* imageView() const { return imageView_.get(); }

  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // A plain light grey view at first.
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  virtual void setAccessoryType(TableViewCellAccessoryType type);
  // Shown instead of the type's indicator when set.
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);

  // --- State ---

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelectedAnimated(selected, false); }
  virtual void setSelectedAnimated(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { setHighlightedAnimated(highlighted, false); }
  virtual void setHighlightedAnimated(bool highlighted, bool animated);

  // --- Editing (the table sets these) ---

  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditingAnimated(editing, false); }
  virtual void setEditingAnimated(bool editing, bool animated);
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool shows);
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  // While editing: the delete button shows at the right, asking to confirm.
  bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
  // The controls while editing; null when not shown.
  View* deleteControl() const;
  View* reorderControl() const;
  View* deleteConfirmationButton() const;

  void layoutSubviews() override;

 private:
  friend class TableView;

  void setEditingStyle(TableViewCellEditingStyle style);
  void showDeleteConfirmation(bool show);
  // Shows the selected background and lights the labels by the two flags.
  void updateLit(bool animated);
  void updateAccessory();

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  TableView* table_ = nullptr;  // the table showing the cell; cleared by it
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> shownAccessory_;  // the accessory view or the type's indicator
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool showsReorderControl_ = false;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::Delete;
  bool showingDeleteConfirmation_ = false;
  std::shared_ptr<View> deleteControl_;
  std::shared_ptr<View> reorderControl_;
  std::shared_ptr<View> deleteButton_;
};

}  // namespace sdk
