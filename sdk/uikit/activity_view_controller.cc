/*
 * Builds the share sheet's list of activities, runs the one the user picks and reports its outcome
 * once. loadView asks activityTypes for the rows, and offers judges the types by the items'
 * placeholders. A tap leads through performActivityOfType, which fetches the real items, closes
 * the sheet and hands over to act. act either ends at once or shows a composer, printer or
 * application activity that reports back later. Those reports, and Cancel, meet in finish, where
 * finished_ lets one through per run; performed_ holds the run's items. Because the sheet leaves
 * the screen before the activity ends, strong references in handlers or in keepAlive_ carry it
 * until finish.
 */
#include "sdk/uikit/activity_view_controller.h"

#include <algorithm>
#include <set>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/document_interaction_controller.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/popover_controller.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

constexpr char kCancelTitle[] = "Cancel";

// One set for the whole process, shared by all sheets and empty at first. Of the types offers
// knows, only AirDrop and the reading list depend on it, so neither is offered until
// setActivityTypeAvailable adds it. There is no lock: main thread only.
std::set<std::string>& AvailableTypes() {
  static std::set<std::string> types;
  return types;
}

bool IsText(const Value& v) { return v.isString(); }
bool IsImage(const Value& v) { return v.object<Image>() != nullptr; }
// A URL object that is itself null counts as no address, so callers may use the result without
// asking isNull again. File URLs do pass here.
std::shared_ptr<URL> AddressOf(const Value& v) {
  std::shared_ptr<URL> url = v.object<URL>();
  return url && !url->isNull() ? url : nullptr;
}
// Anything but a file URL counts, whatever its scheme: a "mailto:" address is a web address here.
bool IsWebAddress(const Value& v) {
  std::shared_ptr<URL> url = AddressOf(v);
  return url && !url->isFileURL();
}

// The texts and web addresses of the items, one a line.
std::string TextLines(const std::vector<Value>& items) {
  // Images, file URLs and other objects leave no line at all: "Hi", an image and a web address
  // give two lines. An empty text after the first line still takes its own, so "a", "", "b" become
  // "a", a blank line, "b".
  std::string text;
  for (const Value& item : items) {
    std::string line;
    if (IsText(item))
      line = item.string();
    else if (IsWebAddress(item))
      line = AddressOf(item)->absoluteString();
    else
      continue;
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

// The fallback for presenting when no presenter is known. Null when there is no application, no
// key window or no root controller, so callers must check.
std::shared_ptr<ViewController> KeyRootController() {
  Application* app = Application::shared();
  Window* window = app ? app->keyWindow() : nullptr;
  return window ? window->rootViewController() : nullptr;
}

}  // namespace

ActivityViewController::ActivityViewController(std::vector<Value> activityItems,
                                               std::vector<std::shared_ptr<Activity>> applicationActivities)
    : items_(std::move(activityItems)), activities_(std::move(applicationActivities)) {
  // The sheet stands over the dimmed screen it was opened from.
  setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

ActivityViewController::~ActivityViewController() {
  // The application may hold its activities longer than the sheet does, so they are left without a
  // handler of this sheet. Null entries in the list are allowed and skipped wherever it is walked.
  for (const std::shared_ptr<Activity>& activity : activities_)
    if (activity) activity->setFinishHandler(nullptr);
}

bool ActivityViewController::isActivityTypeAvailable(const std::string& activityType) {
  return AvailableTypes().count(activityType) != 0;
}

void ActivityViewController::setActivityTypeAvailable(const std::string& activityType, bool available) {
  if (available)
    AvailableTypes().insert(activityType);
  else
    AvailableTypes().erase(activityType);
}

// Titles of the platform's own types; a type not in the table gives an empty string. titleOf comes
// here only when no application activity declares the type.
std::string ActivityViewController::titleForActivityType(const std::string& activityType) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {kActivityTypeAirDrop, "AirDrop"},     {kActivityTypeMessage, "Message"},
      {kActivityTypeMail, "Mail"},           {kActivityTypePostToTwitter, "Twitter"},
      {kActivityTypePostToFacebook, "Facebook"}, {kActivityTypeCopyToPasteboard, "Copy"},
      {kActivityTypeAddToReadingList, "Add to Reading List"}, {kActivityTypePrint, "Print"},
  };
  for (const auto& [type, title] : kTitles)
    if (activityType == type) return title;
  return std::string();
}

Value ActivityViewController::placeholderOf(const Value& item) {
  // A Value answers only for the type it was wrapped as, so a source must be wrapped as
  // ActivityItemSource; wrapped as its own subclass it passes for a plain item. A plain item is
  // its own placeholder.
  if (std::shared_ptr<ActivityItemSource> source = item.object<ActivityItemSource>())
    return source->activityViewControllerPlaceholderItem(this);
  return item;
}

// The first activity declaring the type wins. Offering, titling, running and finishing all look it
// up here, so they agree on the same object when two activities share a type.
std::shared_ptr<Activity> ActivityViewController::applicationActivity(const std::string& activityType) const {
  for (const std::shared_ptr<Activity>& activity : activities_)
    if (activity && activity->activityType() == activityType) return activity;
  return nullptr;
}

// Decides from the placeholders alone, so the real items are not produced just to list activities.
// Exclusion comes first and beats everything else. The sources are asked anew at each call, hence
// once for every type tested while the list is built: placeholders should be cheap to give.
bool ActivityViewController::offers(const std::string& activityType) {
  if (std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end()) return false;
  std::vector<Value> placeholders;
  for (const Value& item : items_) placeholders.push_back(placeholderOf(item));
  // Takes a plain function pointer, so the tests passed to it, lambdas included, must capture
  // nothing.
  auto any = [&placeholders](bool (*test)(const Value&)) {
    return std::any_of(placeholders.begin(), placeholders.end(), test);
  };
  auto textOrAddress = [](const Value& v) { return IsText(v) || AddressOf(v) != nullptr; };
  auto copyable = [](const Value& v) { return IsText(v) || AddressOf(v) != nullptr || IsImage(v); };
  // Any item will do for AirDrop, whatever its type; the branches below look for at least one item
  // of a fitting kind.
  if (activityType == kActivityTypeAirDrop)
    return isActivityTypeAvailable(activityType) && !placeholders.empty();
  if (activityType == kActivityTypeAddToReadingList)
    return isActivityTypeAvailable(activityType) && any(IsWebAddress);
  if (activityType == kActivityTypeMessage)
    return MessageComposeViewController::canSendText() && any(textOrAddress);
  if (activityType == kActivityTypeMail) return MailComposeViewController::canSendMail() && any(textOrAddress);
  if (activityType == kActivityTypePostToTwitter)
    return SocialComposeViewController::isAvailableForServiceType(kSocialServiceTypeTwitter) && any(copyable);
  if (activityType == kActivityTypePostToFacebook)
    return SocialComposeViewController::isAvailableForServiceType(kSocialServiceTypeFacebook) && any(copyable);
  if (activityType == kActivityTypeCopyToPasteboard) return any(copyable);
  if (activityType == kActivityTypePrint)
    return PrintInteractionController::isPrintingAvailable() &&
           any([](const Value& v) { return v.object<ViewPrintFormatter>() != nullptr; });
  // Not a platform type: the application's activity judges for itself, seeing placeholders and not
  // the real items.
  std::shared_ptr<Activity> activity = applicationActivity(activityType);
  return activity && activity->canPerformWithActivityItems(placeholders);
}

std::vector<std::string> ActivityViewController::activityTypes() {
  static const char* const kPlatformOrder[] = {
      kActivityTypeAirDrop,           kActivityTypeMessage,       kActivityTypeMail,
      kActivityTypePostToTwitter,     kActivityTypePostToFacebook, kActivityTypeCopyToPasteboard,
      kActivityTypeAddToReadingList,  kActivityTypePrint,
  };
  std::vector<std::string> types;
  for (const char* type : kPlatformOrder)
    if (offers(type)) types.push_back(type);
  for (const std::shared_ptr<Activity>& activity : activities_) {
    if (!activity) continue;
    std::string type = activity->activityType();
    // A type already listed is not added again, so two activities of one type give one row.
    // Platform types keep their fixed order and come first; the application's follow in the order
    // it gave them.
    if (std::find(types.begin(), types.end(), type) == types.end() && offers(type)) types.push_back(type);
  }
  return types;
}

std::string ActivityViewController::titleOf(const std::string& activityType) const {
  if (std::shared_ptr<Activity> activity = applicationActivity(activityType)) return activity->activityTitle();
  return titleForActivityType(activityType);
}

void ActivityViewController::loadView() {
  ViewController::loadView();
  view()->setBackgroundColor(Color::colorWithWhiteAlpha(0, 0.4));
  // The list is settled when the view loads. Later changes of availability do not alter the rows,
  // which is why performActivityOfType asks offers again.
  rowTypes_ = activityTypes();
  rows_.clear();
  // The rows belong to the sheet, so an action holding it strongly would keep both alive for good.
  // A tap that comes after the sheet has gone does nothing.
  std::weak_ptr<ActivityViewController> weak = weak_from_this();
  auto addRow = [&](const std::string& title, std::function<void(ActivityViewController&)> action) {
    std::shared_ptr<Button> row = Button::buttonWithType(ButtonType::System);
    row->setTitleForState(title, ControlStateNormal);
    row->setBackgroundColor(Color::whiteColor());
    row->addTarget(
        this,
        [weak, action](Control*) {
          if (auto sheet = weak.lock()) action(*sheet);
        },
        ControlEventTouchUpInside);
    view()->addSubview(row);
    rows_.push_back(row);
  };
  for (const std::string& type : rowTypes_)
    addRow(titleOf(type), [type](ActivityViewController& sheet) { sheet.performActivityOfType(type); });
  // Must be added last: the layout sets the last row apart as Cancel.
  addRow(kCancelTitle, [](ActivityViewController& sheet) { sheet.cancel(); });
}

void ActivityViewController::viewDidLayoutSubviews() {
  // Presented, the rows stand at the bottom like an action sheet, Cancel apart below them;
  // in a popover they fill it from the top.
  const CGRect bounds = view()->bounds();
  const CGFloat row = metrics::kActionSheetButtonHeight, gap = metrics::kActionSheetGap;
  const CGFloat inset = presentingViewController() ? gap : 0;
  const CGFloat width = bounds.size.width - 2 * inset;
  // The gap counted here is the one above Cancel. With rows of height r, gap g and three
  // activities, the height is 4r + g. Presented, y starts at the bottom less 5r-free space of 4r +
  // 2g; after three rows and the gap, Cancel starts at r + g above the bottom and so ends g above
  // it.
  const CGFloat height = CGFloat(rows_.size()) * row + (rows_.empty() ? 0 : gap);
  CGFloat y = presentingViewController() ? CGRectGetMaxY(bounds) - gap - height : bounds.origin.y;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i + 1 == rows_.size()) y += gap;
    rows_[i]->setFrame(CGRectMake(bounds.origin.x + inset, y, width, row));
    y += row;
  }
}

// Asks the sources for the real items of the chosen activity; plain items go through as they are.
ActivityViewController::ActivityItems ActivityViewController::itemsForActivityType(const std::string& activityType) {
  ActivityItems got;
  for (const Value& item : items_) {
    std::shared_ptr<ActivityItemSource> source = item.object<ActivityItemSource>();
    if (!source) {
      got.items.push_back(item);
      continue;
    }
    Value given = source->activityViewControllerItemForActivityType(this, activityType);
    // A source that gives nothing for this activity is not asked for a subject or thumbnail
    // either. The first subject found stands: if the first source gives null, the second no
    // subject and the third "Hi", the subject is "Hi".
    if (given.isNull()) continue;
    got.items.push_back(given);
    if (!got.subject) got.subject = source->activityViewControllerSubjectForActivityType(this, activityType);
    if (!got.thumbnail)
      got.thumbnail =
          source->activityViewControllerThumbnailImageForActivityTypeSuggestedSize(this, activityType, CGSizeZero);
  }
  return got;
}

// Takes the sheet off the screen and returns the controller that can present what comes next,
// since the sheet itself no longer can. A popover is looked for first, and the key window's root
// then takes over. The result may be null.
ViewController* ActivityViewController::close() {
  if (PopoverController* popover = PopoverController::visiblePopoverWithContent(this)) {
    popover->dismissPopoverAnimated(true);
    return KeyRootController().get();
  }
  ViewController* presenter = presentingViewController();
  if (presenter) presenter->dismissViewControllerAnimated(true, nullptr);
  return presenter ? presenter : KeyRootController().get();
}

void ActivityViewController::cancel() {
  CheckMainThread("ActivityViewController::cancel");
  close();
  performed_ = ActivityItems();
  // Opens a new run; without it, a Cancel after an earlier activity would be dropped by finish.
  // The empty type tells the completion handler that no activity was chosen.
  finished_ = false;
  finish(std::string(), false);
}

void ActivityViewController::performActivityOfType(const std::string& activityType) {
  CheckMainThread("ActivityViewController::performActivityOfType");
  // A type excluded, unavailable or unfit by now is ignored: the sheet stays open and the
  // completion handler is not called.
  if (!offers(activityType)) return;
  // The sheet may go with its presentation: it stays until the activity has ended.
  std::shared_ptr<ActivityViewController> self = shared_from_this();
  // The items are fetched while the sheet is still up, and finished_ is cleared before act,
  // because act may call finish before it returns, as copying does.
  performed_ = itemsForActivityType(activityType);
  finished_ = false;
  ViewController* presenter = close();
  act(activityType, presenter);
}

void ActivityViewController::presentComposer(const std::shared_ptr<ViewController>& composer,
                                             ViewController* presenter) {
  // Held weakly: the presentation owns the composer, and finish only needs it if it still exists.
  presentedForActivity_ = composer;
  if (presenter) presenter->presentViewController(composer, true, nullptr);
}

void ActivityViewController::act(const std::string& type, ViewController* presenter) {
  const std::vector<Value>& items = performed_.items;
  if (type == kActivityTypeCopyToPasteboard) {
    // Only the first item that can be copied goes to the pasteboard: an image followed by a text
    // copies the image alone. If the real items hold nothing copyable, though the placeholders
    // did, the activity ends as not completed.
    for (const Value& item : items) {
      if (std::shared_ptr<URL> url = AddressOf(item)) {
        Pasteboard::general().setURL(url->absoluteString());
      } else if (IsText(item)) {
        Pasteboard::general().setString(item.string());
      } else if (std::shared_ptr<Image> image = item.object<Image>()) {
        std::string png = ImagePNGRepresentation(image.get());
        Pasteboard::general().setData(std::vector<uint8_t>(png.begin(), png.end()), "public.png");
      } else {
        continue;
      }
      return finish(type, true);
    }
    return finish(type, false);
  }
  if (type == kActivityTypeMail) {
    std::shared_ptr<MailComposeViewController> composer = MailComposeViewController::create();
    if (!composer) return finish(type, false);
    if (performed_.subject) composer->setSubject(*performed_.subject);
    composer->setMessageBody(TextLines(items), false);
    for (const Value& item : items) {
      std::shared_ptr<URL> url = AddressOf(item);
      // Only file URLs with a path become attachments; texts and web addresses are already in the
      // body.
      if (!url || !url->isFileURL() || !url->path()) continue;
      std::string data, why;
      // A file that cannot be read within the length limit is logged and left out, and the mail
      // still goes ahead with the rest.
      if (FileData::read(*url->path(), kMaxMailAttachmentLength, &data, &why) != FileData::Status::kRead) {
        Log::write("UIActivityViewController: %s is not attached: %s", url->path()->c_str(),
                   why.empty() ? "it is missing" : why.c_str());
        continue;
      }
      std::string name = url->lastPathComponent();
      // Hides the activity type until the end of this loop body. An empty MIME type falls back to
      // plain bytes.
      std::string type = DocumentInteractionController::MIMETypeForFileName(name);
      composer->addAttachmentData(std::move(data), type.empty() ? "application/octet-stream" : type, name);
    }
    composer->setMailComposeDelegate(weak_from_this());
    // The delegate is a weak reference, so nothing else need hold the sheet while the composer is
    // up. The sheet owns itself until finish empties keepAlive_; every path that sets it must end
    // there.
    keepAlive_ = shared_from_this();
    return presentComposer(composer, presenter);
  }
  if (type == kActivityTypeMessage) {
    std::shared_ptr<MessageComposeViewController> composer = MessageComposeViewController::create();
    if (!composer) return finish(type, false);
    composer->setBody(TextLines(items));
    composer->setMessageComposeDelegate(weak_from_this());
    keepAlive_ = shared_from_this();
    return presentComposer(composer, presenter);
  }
  if (type == kActivityTypePostToTwitter || type == kActivityTypePostToFacebook) {
    std::shared_ptr<SocialComposeViewController> sheet = SocialComposeViewController::composeViewControllerForServiceType(
        type == kActivityTypePostToTwitter ? kSocialServiceTypeTwitter : kSocialServiceTypeFacebook);
    if (!sheet) return finish(type, false);
    std::string text;
    for (const Value& item : items) {
      if (IsText(item)) text += (text.empty() ? "" : "\n") + item.string();
      if (std::shared_ptr<URL> url = AddressOf(item)) sheet->addURL(*url);
    }
    sheet->setInitialText(text);
    // The completion handler holds the sheet strongly, so keepAlive_ is not needed here. The sheet
    // refers back to the composer only weakly, which avoids a cycle.
    std::shared_ptr<ActivityViewController> self = shared_from_this();
    sheet->setCompletionHandler([self, type](SocialComposeViewControllerResult result) {
      self->finish(type, result == SocialComposeViewControllerResultDone);
    });
    return presentComposer(sheet, presenter);
  }
  if (type == kActivityTypePrint) {
    std::shared_ptr<PrintInteractionController> printer = PrintInteractionController::sharedPrintController();
    if (!printer) return finish(type, false);
    // The first print info and the first formatter among the items are used, wherever they stand
    // in the list; print info is optional.
    for (const Value& item : items) {
      if (std::shared_ptr<PrintInfo> info = item.object<PrintInfo>()) {
        printer->setPrintInfo(*info);
        break;
      }
    }
    for (const Value& item : items) {
      if (std::shared_ptr<ViewPrintFormatter> formatter = item.object<ViewPrintFormatter>()) {
        printer->setPrintFormatter(formatter);
        break;
      }
    }
    std::shared_ptr<ActivityViewController> self = shared_from_this();
    bool shown = printer->presentAnimated(
        true, [self, type](PrintInteractionController*, bool completed, const std::optional<Error>&) {
          self->finish(type, completed);
        });
    // When the printing panel does not show, the run is ended here. Should the handler have
    // reported already, finished_ drops this second call.
    if (!shown) finish(type, false);
    return;
  }
  if (type == kActivityTypeAirDrop || type == kActivityTypeAddToReadingList) return finish(type, true);
  std::shared_ptr<Activity> activity = applicationActivity(type);
  if (!activity) return finish(type, false);
  std::shared_ptr<ActivityViewController> self = shared_from_this();
  // Installed before the activity gets control, since performActivity may finish at once, as the
  // base class does. The activity now holds the sheet and the sheet the activity: finish breaks
  // that cycle by clearing the handler.
  activity->setFinishHandler([self, type](bool completed) { self->finish(type, completed); });
  // Must come before activityViewController is asked for, so the activity can build its view from
  // the items.
  activity->prepareWithActivityItems(items);
  if (std::shared_ptr<ViewController> controller = activity->activityViewController())
    presentComposer(controller, presenter);
  else
    activity->performActivity();
}

// The single end of a run. finished_ is set before anything else, so a report set off by the
// dismissal below is ignored. The order is dismissal, clearing the handler, then the completion
// handler, which may therefore start another activity on this sheet.
void ActivityViewController::finish(const std::string& activityType, bool completed) {
  if (finished_) return;
  finished_ = true;
  // What the sheet holds may hold the sheet: let go of it after this call.
  std::shared_ptr<ActivityViewController> keep = std::move(keepAlive_);
  if (std::shared_ptr<ViewController> shown = presentedForActivity_.lock()) {
    // A composer already dismissed has no presenter and is left alone.
    if (shown->presentingViewController()) shown->dismissViewControllerAnimated(true, nullptr);
  }
  presentedForActivity_.reset();
  // This may run inside the very handler it clears. activityDidFinish calls a copy, so the
  // captured type string and sheet stay valid until the call returns.
  if (std::shared_ptr<Activity> activity = applicationActivity(activityType)) activity->setFinishHandler(nullptr);
  // Called through a copy, so the handler may replace completion_ while it runs.
  if (CompletionHandler handler = completion_) handler(activityType, completed);
}

void ActivityViewController::mailComposeControllerDidFinish(MailComposeViewController* /*controller*/,
                                                            MailComposeResult result,
                                                            const std::optional<Error>& /*error*/) {
  // A mail saved as a draft counts as completed, like one sent; any other result does not. finish
  // takes the composer off the screen.
  finish(kActivityTypeMail, result == MailComposeResultSent || result == MailComposeResultSaved);
}

void ActivityViewController::messageComposeViewControllerDidFinish(MessageComposeViewController* /*controller*/,
                                                                   MessageComposeResult result) {
  finish(kActivityTypeMessage, result == MessageComposeResultSent);
}

}  // namespace sdk
