/*
 * Answers the sheet's questions from two tables, one of values and one of subjects, which the
 * setters fill beforehand. Both lookups try the activity's own key first and then the default key,
 * so an entry of the type wins over the default. Only items go further: without either entry, the
 * exclusion list chooses between nothing and the placeholder.
 */
#include "app/sharing/share_item_provider.h"

#include <algorithm>

void ShareItemProvider::setValue(std::optional<sdk::Value> value, const ActivityTypeKey& activityType) {
  specialValues_.erase(activityType);
  if (value) specialValues_[activityType] = std::move(*value);
}

void ShareItemProvider::setValuesForActivityTypes(const Table& values) {
  // Entries are overwritten one at a time and never erased, so a null in the given table is stored
  // as an answer, not taken as a removal.
  for (const auto& [type, value] : values) specialValues_[type] = value;
}

void ShareItemProvider::setSubject(std::optional<sdk::Value> subject, const ActivityTypeKey& activityType) {
  if (subject)
    subjects_[activityType] = std::move(*subject);
  else
    subjects_.erase(activityType);
}

sdk::Value ShareItemProvider::activityViewControllerItemForActivityType(sdk::ActivityViewController* /*controller*/,
                                                                        const std::string& activityType) {
  auto found = specialValues_.find(activityType);
  if (found == specialValues_.end()) found = specialValues_.find(kDefaultActivityType);
  // A stored null is itself the answer: the type gets nothing.
  if (found != specialValues_.end()) return found->second;
  bool excluded = std::find(excludedActivityTypes_.begin(), excludedActivityTypes_.end(), activityType) !=
                  excludedActivityTypes_.end();
  return excluded ? sdk::Value() : placeholderItem();
}

std::optional<std::string> ShareItemProvider::activityViewControllerSubjectForActivityType(
    sdk::ActivityViewController* /*controller*/, const std::string& activityType) {
  auto found = subjects_.find(activityType);
  if (found == subjects_.end()) found = subjects_.find(kDefaultActivityType);
  // A missing entry and a stored null both end here, but only a missing one has let the default be
  // tried first.
  if (found == subjects_.end() || found->second.isNull()) return std::nullopt;
  return found->second.string();
}

std::shared_ptr<sdk::Image> ShareItemProvider::activityViewControllerThumbnailImageForActivityTypeSuggestedSize(
    sdk::ActivityViewController* /*controller*/, const std::string& /*activityType*/, sdk::CGSize /*size*/) {
  return image_;
}
