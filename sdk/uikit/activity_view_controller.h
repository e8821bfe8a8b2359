// ActivityViewController (UIActivityViewController): the share sheet. An application gives
// it the items to share (values, or item sources that answer per activity, activity.h) and
// activities of its own; the sheet offers, as titled rows over a Cancel row, every activity
// that can act on the items and is not excluded, and carries out the one the user picks.
//
// Offered, in this order, each only when the items hold something for it (an item source
// counts with its placeholder):
// - AirDrop and add to reading list: only when made available (setActivityTypeAvailable:
//   Linux builds have neither; tests make them available), AirDrop for any item, the
//   reading list for a web address;
// - message and mail, when their composers can send (message_compose.h), for a text or an
//   address;
// - the posts to Twitter and Facebook, when their social services exist, for a text, an
//   address or an image;
// - copy, for a text, an address or an image;
// - print, when printing exists (print_interaction_controller.h) and a ViewPrintFormatter
//   is among the items;
// - each application activity whose canPerformWithActivityItems agrees.
// An excluded type is never offered, an application activity's own included.
//
// The chosen activity gets, from every item, what the item gives for that type: a value
// as it is, an item source's itemForActivityType (null: nothing from that item), the first
// subject and thumbnail a source gives. The sheet goes away (dismissed as a presented
// controller, or its popover dismissed), then the activity acts:
// - copy writes the general pasteboard with the first item it can hold: an address as a
//   link, a text as text, an image as PNG;
// - mail fills a composer: the subject, the texts and web addresses in the body one a
//   line, each local file attached (a regular file of at most kMaxMailAttachmentLength
//   bytes; one that cannot be read is logged and left out); message fills a composer's
//   body the same way; a post fills the service's sheet with the texts and addresses.
//   Each composer is presented from the controller that presented the sheet (for a
//   popover: the key window's root controller) and is dismissed when the user closes it;
// - print hands the first formatter and PrintInfo to the shared print controller;
// - AirDrop and the reading list keep what they were given (performedItems) and are done;
// - an application activity is prepared with the items and its view controller presented
//   (performActivity when it has none); it ends with activityDidFinish.
// The completion handler hears the chosen type and whether it was carried out; Cancel
// completes with no type and nothing done.
//
// Values: a text is a string Value, an address Value::withObject of a URL, an image of an
// Image, a print formatter of a ViewPrintFormatter, print settings of a PrintInfo; an item
// source is given as itemWithSource(source).
//
// Made with std::make_shared: while its activity runs the sheet keeps itself alive, the
// controller that presented it having let it go. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/value.h"
#include "sdk/uikit/activity.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/view_controller.h"

namespace sdk {

class Button;

// The platform's own activity types.
inline constexpr char kActivityTypePostToFacebook[] = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr char kActivityTypePostToTwitter[] = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr char kActivityTypeMessage[] = "com.apple.UIKit.activity.Message";
inline constexpr char kActivityTypeMail[] = "com.apple.UIKit.activity.Mail";
inline constexpr char kActivityTypePrint[] = "com.apple.UIKit.activity.Print";
inline constexpr char kActivityTypeCopyToPasteboard[] = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr char kActivityTypeAddToReadingList[] = "com.apple.UIKit.activity.AddToReadingList";
inline constexpr char kActivityTypeAirDrop[] = "com.apple.UIKit.activity.AirDrop";

class ActivityViewController : public ViewController,
                               public MailComposeViewControllerDelegate,
                               public MessageComposeViewControllerDelegate,
                               public std::enable_shared_from_this<ActivityViewController> {
 public:
  // The chosen type ("" after Cancel) and whether the activity was carried out.
  using CompletionHandler = std::function<void(const std::string& activityType, bool completed)>;

  // A file bigger than this is not attached to a mail.
  static constexpr size_t kMaxMailAttachmentLength = 20 * 1024 * 1024;

  ActivityViewController(std::vector<Value> activityItems, std::vector<std::shared_ptr<Activity>> applicationActivities);
  ~ActivityViewController() override;

  const char* className() const override { return "UIActivityViewController"; }

  // An item source as an item.
  static Value itemWithSource(std::shared_ptr<ActivityItemSource> source) {
    return Value::withObject<ActivityItemSource>(std::move(source));
  }
  // AirDrop and the reading list, which a Linux build lacks (tests make them available);
  // the others follow their own services.
  static bool isActivityTypeAvailable(const std::string& activityType);
  static void setActivityTypeAvailable(const std::string& activityType, bool available);
  // The row title of one of the platform's types; "" for any other.
  static std::string titleForActivityType(const std::string& activityType);

  const std::vector<Value>& activityItems() const { return items_; }
  const std::vector<std::shared_ptr<Activity>>& applicationActivities() const { return activities_; }
  const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
  void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
  const CompletionHandler& completionHandler() const { return completion_; }
  void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  // The types offered now, in row order.
  std::vector<std::string> activityTypes();
  // The row of each offered type, then Cancel; made when the view loads.
  const std::vector<std::shared_ptr<Button>>& rows() const { return rows_; }

  // What a tap on a row does: the sheet goes and the activity acts. Nothing for a type
  // that is not offered.
  void performActivityOfType(const std::string& activityType);
  // The Cancel row.
  void cancel();

  // What an activity gets from the items: each item's value for its type (an item that
  // gives nothing left out), the first subject and thumbnail a source gives.
  struct ActivityItems {
    std::vector<Value> items;
    std::optional<std::string> subject;
    std::shared_ptr<Image> thumbnail;
  };
  // Asks the sources now, as the sheet does when the activity is chosen.
  ActivityItems itemsForActivityType(const std::string& activityType);
  // What the chosen activity was given; empty before one was chosen.
  const std::vector<Value>& performedItems() const { return performed_.items; }
  const std::optional<std::string>& performedSubject() const { return performed_.subject; }
  const std::shared_ptr<Image>& performedThumbnail() const { return performed_.thumbnail; }

  void loadView() override;
  void viewDidLayoutSubviews() override;

  void mailComposeControllerDidFinish(MailComposeViewController* controller, MailComposeResult result,
                                      const std::optional<Error>& error) override;
  void messageComposeViewControllerDidFinish(MessageComposeViewController* controller,
                                             MessageComposeResult result) override;

 private:
  // The item as the sheet decides with it: a source's placeholder, else the value.
  Value placeholderOf(const Value& item);
  bool offers(const std::string& activityType);
  std::string titleOf(const std::string& activityType) const;
  std::shared_ptr<Activity> applicationActivity(const std::string& activityType) const;
  // Takes the sheet off the screen; the controller to present from afterwards.
  ViewController* close();
  void act(const std::string& activityType, ViewController* presenter);
  void presentComposer(const std::shared_ptr<ViewController>& composer, ViewController* presenter);
  // The composer or activity controller presented for the running activity goes, then the
  // completion handler hears the end (once).
  void finish(const std::string& activityType, bool completed);

  std::vector<Value> items_;
  std::vector<std::shared_ptr<Activity>> activities_;
  std::vector<std::string> excluded_;
  CompletionHandler completion_;
  std::vector<std::string> rowTypes_;
  std::vector<std::shared_ptr<Button>> rows_;
  ActivityItems performed_;
  // What the running activity presented, dismissed when it ends.
  std::weak_ptr<ViewController> presentedForActivity_;
  // Keeps the sheet alive while a composer that holds it weakly is up.
  std::shared_ptr<ActivityViewController> keepAlive_;
  bool finished_ = false;
};

}  // namespace sdk
