// PopupListView: a popup showing a vertical, scrolling list of tappable rows
// (PopupListItem), optionally under a centred title, and a placeholder
// (PopupPlaceholderView) while the list is empty. Tapping a row runs its action and
// closes the list. The list is at least minVisibleItems rows high and at most
// maxVisibleItems rows high (plus the title block), and scrolls beyond.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/scroll_view.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/popups/popup_view.h"

namespace zarvo {

class PopupListView;

// Rows count in whole multiples of this, whatever the list's item height.
inline constexpr sdk::CGFloat kPopupListRowUnit = 44;
// The space the title block takes beyond the title's own height.
inline constexpr sdk::CGFloat kPopupListTitleSpace = 26;
// How long after opening a list flashes its scroll indicators.
inline constexpr double kPopupListIndicatorFlashDelay = 0.4;

class PopupListItem : public sdk::View {
 public:
  PopupListItem();
  PopupListItem(const std::string& title, std::shared_ptr<sdk::Image> image, std::function<void()> action);

  const char* className() const override { return "PopupListItem"; }

  // The labels and the image view are the only store of these: an empty text or a null
  // image removes its view.
  std::string title() const;
  void setTitle(const std::string& title);
  std::string subtitle() const;
  void setSubtitle(const std::string& subtitle);
  std::shared_ptr<sdk::Image> image() const;
  void setImage(std::shared_ptr<sdk::Image> image);
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::Label>& subtitleLabel() const { return subtitleLabel_; }
  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<SeparatorView>& separatorView() const { return separatorView_; }

  const std::shared_ptr<sdk::Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<sdk::Color> color);
  const std::shared_ptr<sdk::Color>& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::shared_ptr<sdk::Color> color);
  bool isHighlighted() const { return highlighted_; }
  // The skin's selection colour behind a pressed row; none otherwise.
  void setHighlighted(bool highlighted);
  // The caller's value; the list never reads it.
  void* data() const { return data_; }
  void setData(void* data) { data_ = data; }
  std::shared_ptr<PopupListView> popup() const { return popup_.lock(); }
  void setPopup(std::weak_ptr<PopupListView> popup) { popup_ = std::move(popup); }
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  void performAction();

  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;
  std::string accessibilityLabel() const override;

  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesMoved(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) override;

 private:
  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::Label> subtitleLabel_;
  std::shared_ptr<sdk::ImageView> imageView_;
  std::shared_ptr<SeparatorView> separatorView_;
  bool highlighted_ = false;
  std::shared_ptr<sdk::Color> textColor_;
  std::shared_ptr<sdk::Color> separatorColor_;
  void* data_ = nullptr;
  std::weak_ptr<PopupListView> popup_;
  std::function<void()> action_;
};

class PopupPlaceholderView : public sdk::View {
 public:
  PopupPlaceholderView(const std::string& title, const std::string& subtitle, std::shared_ptr<sdk::Image> image);

  const char* className() const override { return "PopupPlaceholderView"; }

  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::Label>& subtitleLabel() const { return subtitleLabel_; }
  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }

  // The given width; the height of the three parts plus 100.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::Label> subtitleLabel_;
  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::ImageView> imageView_;
};

class PopupListView : public PopupView {
 public:
  PopupListView();

  const char* className() const override { return "PopupListView"; }

  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }
  const std::vector<std::shared_ptr<PopupListItem>>& items() const { return items_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<SeparatorView>& separator() const { return separator_; }
  const std::shared_ptr<PopupPlaceholderView>& placeholderView() const { return placeholderView_; }

  unsigned minVisibleItems() const { return minVisibleItems_; }
  void setMinVisibleItems(unsigned count) { minVisibleItems_ = count; }
  // 0: no bound.
  unsigned maxVisibleItems() const { return maxVisibleItems_; }
  void setMaxVisibleItems(unsigned count) { maxVisibleItems_ = count; }
  sdk::CGFloat itemHeight() const { return itemHeight_; }
  void setItemHeight(sdk::CGFloat height) { itemHeight_ = height; }

  const std::string& title() const { return title_; }
  // An empty title removes the title block.
  void setTitle(const std::string& title);
  void setTitleFont(std::shared_ptr<sdk::Font> font);
  void setTitleColor(std::shared_ptr<sdk::Color> color);
  void setSeparatorColor(std::shared_ptr<sdk::Color> color);
  void setPlaceholder(const std::string& title, const std::string& subtitle, std::shared_ptr<sdk::Image> image);

  void addItem(std::shared_ptr<PopupListItem> item);
  // `index` at most the row count.
  void insertItem(std::shared_ptr<PopupListItem> item, size_t index);
  void scrollItemToVisible(const PopupListItem& item, bool animated);

  // An empty list with a placeholder: the stored minimum; else the stored width and
  // minVisibleItems rows.
  sdk::CGSize minContentSize() const override;
  // With maxVisibleItems: the stored width, the title, that many rows and the title
  // space; else the stored maximum.
  sdk::CGSize maxContentSize() const override;
  // The rows (whole multiples of kPopupListRowUnit), the title block, the placeholder of
  // an empty list.
  sdk::CGSize contentSize() const override;
  void layoutSubviews() override;
  // An empty list without a placeholder does not open. A list that scrolls flashes its
  // scroll indicators kPopupListIndicatorFlashDelay after opening.
  void open() override;
  // Then no row stays highlighted.
  void close() override;

 private:
  sdk::CGFloat rowHeight(const PopupListItem& item) const;

  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::vector<std::shared_ptr<PopupListItem>> items_;
  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<PopupPlaceholderView> placeholderView_;
  std::shared_ptr<SeparatorView> separator_;
  unsigned minVisibleItems_ = 0;
  unsigned maxVisibleItems_ = 0;
  sdk::CGFloat itemHeight_ = kPopupListRowUnit;
  std::string title_;
  std::shared_ptr<sdk::Color> titleColor_;
  std::shared_ptr<sdk::Font> titleFont_;
  std::shared_ptr<sdk::Color> separatorColor_;
};

}  // namespace zarvo
