// Activities of the share sheet (UIActivity, UIActivityItemSource, UIActivityItemProvider):
// what an application offers the platform's share sheet beside the platform's own
// activities, and how it gives a different item per activity.
//
// Items are sdk::Value: a text, a URL (Value::withObject of an sdk::URL), an image
// (Value::withObject of an sdk::Image) or any other object, carried by the type it was
// wrapped as (Value::object<T> answers only that T). A null Value is "nil".
//
// Activity types are strings: the platform's own ("com.apple.UIKit.activity.Mail" and
// the like) and those an application's activities declare.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/value.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

class ActivityViewController;  // the share sheet, which the platform presents
class Image;
class ViewController;

// What the share sheet asks of an item it was given as a source: an item that stands for
// the real one while the sheet decides which activities to offer, then the real item, a
// subject line and a thumbnail for the activity the user picked.
class ActivityItemSource {
 public:
  virtual ~ActivityItemSource() = default;
  virtual Value activityViewControllerPlaceholderItem(ActivityViewController* controller) = 0;
  // Null: nothing is shared with this activity.
  virtual Value activityViewControllerItemForActivityType(ActivityViewController* controller,
                                                          const std::string& activityType) = 0;
  virtual std::optional<std::string> activityViewControllerSubjectForActivityType(
      ActivityViewController* /*controller*/, const std::string& /*activityType*/) {
    return std::nullopt;
  }
  virtual std::shared_ptr<Image> activityViewControllerThumbnailImageForActivityTypeSuggestedSize(
      ActivityViewController* /*controller*/, const std::string& /*activityType*/, CGSize /*size*/) {
    return nullptr;
  }
};

// An item source that keeps its placeholder item and hands it out as the placeholder.
class ActivityItemProvider : public ActivityItemSource {
 public:
  explicit ActivityItemProvider(Value placeholderItem) : placeholderItem_(std::move(placeholderItem)) {}
  const Value& placeholderItem() const { return placeholderItem_; }
  Value activityViewControllerPlaceholderItem(ActivityViewController* /*controller*/) override {
    return placeholderItem_;
  }

 private:
  Value placeholderItem_;
};

// An activity an application adds to the share sheet. The sheet asks whether it can act
// on the items, hands them over, then presents the activity's view controller. The
// activity reports its end with activityDidFinish, which the sheet hears through the
// finish handler it installs.
class Activity {
 public:
  virtual ~Activity() = default;

  virtual std::string activityType() const { return std::string(); }
  virtual std::string activityTitle() { return std::string(); }
  virtual std::shared_ptr<Image> activityImage() { return nullptr; }
  virtual bool canPerformWithActivityItems(const std::vector<Value>& /*items*/) { return false; }
  virtual void prepareWithActivityItems(const std::vector<Value>& /*items*/) {}
  virtual std::shared_ptr<ViewController> activityViewController() { return nullptr; }
  // Acts without a view of its own (when activityViewController gives none); it must end
  // with activityDidFinish. Here: nothing done.
  virtual void performActivity() { activityDidFinish(false); }

  // Tells the share sheet the activity is over; `completed` false when it was not done.
  void activityDidFinish(bool completed);
  // Set by the share sheet that shows the activity; run once per activityDidFinish.
  void setFinishHandler(std::function<void(bool completed)> handler) { finishHandler_ = std::move(handler); }

 private:
  std::function<void(bool completed)> finishHandler_;
};

}  // namespace sdk
