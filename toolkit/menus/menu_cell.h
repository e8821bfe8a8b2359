// The rows of a menu page (toolkit/menus/menu_view.h): MenuCell and its plain kinds, the
// information row InfoMenuCell, the action row ActionMenuCell with its optional yes/no
// confirmation, and the text-entry row TextFieldMenuCell. The page relies only on a
// cell's menu, height, widthThatFits and didSelect.
//
// A cell takes its colours from a menu style, the current skin's at its creation; cells
// made before a skin change keep their colours until setStyle is called again. Texts use
// the regular Open Sans face.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/table_view_cell.h"
#include "toolkit/textfield/text_field.h"
#include "toolkit/themes/main_menu_style.h"

namespace zarvo {

class MenuView;

class MenuCell : public sdk::TableViewCell {
 public:
  // The title in Open Sans 18; no background of its own; a plain selected background.
  MenuCell(sdk::TableViewCellStyle style, const std::string& title);
  explicit MenuCell(const std::string& title) : MenuCell(sdk::TableViewCellStyle::Default, title) {}
  // The value-1 style, the value at the right in Open Sans 17.
  MenuCell(const std::string& title, const std::string& value);

  const char* className() const override { return "MenuCell"; }

  // The page showing the cell; set by the page.
  MenuView* menu() const { return menu_; }
  void setMenu(MenuView* menu) { menu_ = menu; }
  // 0: the table's row height.
  double height() const { return height_; }
  void setHeight(double height) { height_ = height; }

  const std::shared_ptr<MainMenuStyle>& style() const { return style_; }
  // Labels, background, selected background and the menu's own arrow take the style.
  void setStyle(std::shared_ptr<MainMenuStyle> style);

  bool isDisabled() const { return disabled_; }
  // Dimmed to the current style's alpha for the state and deaf to touches.
  void setDisabled(bool disabled);

  // The disclosure indicator is the menu's own arrow (an image view accessory); any
  // other type removes it and is the platform's.
  void setAccessoryType(sdk::TableViewCellAccessoryType type) override;

  // The row's natural width: its rightmost content plus a right margin equal to its
  // leftmost inset; 0 without image and texts.
  double widthThatFits();

  // The row was selected: true keeps it selected (until the page or the cell clears it),
  // false has the page deselect it.
  virtual bool didSelect() { return true; }

 protected:
  // The platform's cell alone: no title font, no style.
  struct PlainCell {};
  MenuCell(PlainCell, sdk::TableViewCellStyle style, const std::string& reuseIdentifier);

 private:
  bool disabled_ = false;
  // The page owns its cells through its sections: a back-pointer.
  MenuView* menu_ = nullptr;
  double height_ = 0;
  std::shared_ptr<MainMenuStyle> style_;
};

// A row that shows a value and does nothing when tapped.
class InfoMenuCell : public MenuCell {
 public:
  InfoMenuCell(const std::string& title, const std::string& value);

  const char* className() const override { return "InfoMenuCell"; }

  bool didSelect() override { return false; }
};

// A row that runs an action, after a yes/no alert when it has a message. The action's
// answer is the row's: false has the page clear the selection.
class ActionMenuCell : public MenuCell, public sdk::AlertViewDelegate {
 public:
  using Action = std::function<bool(ActionMenuCell* cell)>;

  // No message: no confirmation. A null action answers true.
  ActionMenuCell(const std::string& title, std::optional<std::string> message, Action action);
  ActionMenuCell(const std::string& title, Action action) : ActionMenuCell(title, std::nullopt, std::move(action)) {}

  const char* className() const override { return "ActionMenuCell"; }

  const std::optional<std::string>& message() const { return message_; }

  // With a message, shows the alert (yes as its cancel button, at index 0) and keeps the
  // row selected while it is up; else the action's answer.
  bool didSelect() override;
  // Yes runs the action (clearing the selection when it answers false); no clears it.
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;

 private:
  std::optional<std::string> message_;
  Action action_;
};

// A row holding one text field across its width, inset as far as a title would be.
class TextFieldMenuCell : public MenuCell {
 public:
  // Holds the interface's skinned field.
  TextFieldMenuCell();
  // Holds the given field (a kind of the skinned one); a null field is replaced by one.
  explicit TextFieldMenuCell(std::shared_ptr<TextField> field);

  const char* className() const override { return "TextFieldMenuCell"; }

  const std::shared_ptr<TextField>& textField() const { return textField_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<TextField> textField_;
};

}  // namespace zarvo
