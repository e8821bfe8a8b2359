// ShareItemProvider: the one item the share sheet shares, whose value, subject line and
// thumbnail can differ per activity type (copying, mail, messages, posts...). The sharing
// controller fills it before it presents the sheet and changes it no more; the sheet
// then asks it for the item, subject and thumbnail of the activity the user picked.
//
// Tables are keyed by activity type; the key kDefaultActivityType holds the entry of
// every type without one of its own. A stored null value (sdk::Value()) means "nothing":
// the type gets no item, or no subject, even when a default exists.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/value.h"
#include "sdk/uikit/activity.h"

namespace sdk {
class Image;
}

class ShareItemProvider : public sdk::ActivityItemProvider {
 public:
  // An activity type, or kDefaultActivityType for the entry of every other type.
  using ActivityTypeKey = std::optional<std::string>;
  static inline const ActivityTypeKey kDefaultActivityType = std::nullopt;
  using Table = std::map<ActivityTypeKey, sdk::Value>;

  explicit ShareItemProvider(sdk::Value placeholderItem) : sdk::ActivityItemProvider(std::move(placeholderItem)) {}

  // Types that get no item unless a value was set for them or a default value exists.
  const std::vector<std::string>& excludedActivityTypes() const { return excludedActivityTypes_; }
  void setExcludedActivityTypes(std::vector<std::string> types) { excludedActivityTypes_ = std::move(types); }
  const Table& specialValues() const { return specialValues_; }
  const Table& subjects() const { return subjects_; }
  const std::shared_ptr<sdk::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<sdk::Image> image) { image_ = std::move(image); }

  // Replaces the type's value; nullopt leaves the type without one.
  void setValue(std::optional<sdk::Value> value, const ActivityTypeKey& activityType);
  // Merges the entries, replacing the values of the same types.
  void setValuesForActivityTypes(const Table& values);
  // Nullopt removes the type's subject.
  void setSubject(std::optional<sdk::Value> subject, const ActivityTypeKey& activityType);
  // The subject of every type without one of its own; nullopt removes it.
  void setSubject(std::optional<sdk::Value> subject) { setSubject(std::move(subject), kDefaultActivityType); }
  void setThumbnail(std::shared_ptr<sdk::Image> image) { setImage(std::move(image)); }

  // The type's value, else the default value, else nothing for an excluded type and the
  // placeholder item for any other; a stored null value gives nothing (a null Value).
  sdk::Value activityViewControllerItemForActivityType(sdk::ActivityViewController* controller,
                                                       const std::string& activityType) override;
  // Nothing when the type's subject is a stored null; else its own subject, else the
  // default subject (nothing when there is none, or when the default is a stored null).
  std::optional<std::string> activityViewControllerSubjectForActivityType(sdk::ActivityViewController* controller,
                                                                          const std::string& activityType) override;
  // The image, whatever the type and size.
  std::shared_ptr<sdk::Image> activityViewControllerThumbnailImageForActivityTypeSuggestedSize(
      sdk::ActivityViewController* controller, const std::string& activityType, sdk::CGSize size) override;

 private:
  std::vector<std::string> excludedActivityTypes_;
  Table specialValues_;
  Table subjects_;
  std::shared_ptr<sdk::Image> image_;
};
