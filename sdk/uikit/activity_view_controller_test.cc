// The share sheet: which activities it offers for which items and services, what the chosen
// activity gets from values and item sources, how each platform activity acts, application
// activities, Cancel, and the sheet inside a popover.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/url.h"
#include "sdk/uikit/activity_view_controller.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/popover_controller.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Types = std::vector<std::string>;

// The row title checks and the offered lists tell this type from the platform's own, so it must
// differ from each kActivityType constant.
constexpr char kAppType[] = "com.example.Show";

Value Link(const std::string& address) { return Value::withObject(std::make_shared<URL>(URL::URLWithString(address))); }

// Gives a value and a subject per type, else its placeholder.
class TableSource : public ActivityItemSource {
 public:
  // An empty values table makes the source answer with its placeholder for each type, and leaving
  // subjects out means it never gives a subject.
  TableSource(Value placeholder, std::map<std::string, Value> values, std::map<std::string, std::string> subjects = {})
      : placeholder_(std::move(placeholder)), values_(std::move(values)), subjects_(std::move(subjects)) {}
  Value activityViewControllerPlaceholderItem(ActivityViewController*) override { return placeholder_; }
  // Records the type before looking it up, so the log shows each request, including one answered
  // with the placeholder or with nothing. Requests for the placeholder itself go through the other
  // method and leave no trace here.
  Value activityViewControllerItemForActivityType(ActivityViewController*, const std::string& type) override {
    asked.push_back(type);
    auto found = values_.find(type);
    // A type missing from the table and a type mapped to Value() differ: the first falls back to
    // the placeholder, the second hands the sheet a null value, which means nothing from this
    // item.
    return found == values_.end() ? placeholder_ : found->second;
  }
  std::optional<std::string> activityViewControllerSubjectForActivityType(ActivityViewController*,
                                                                          const std::string& type) override {
    auto found = subjects_.find(type);
    // No entry gives nullopt rather than an empty string, so the sheet can tell "no subject" from
    // a subject that is empty.
    if (found == subjects_.end()) return std::nullopt;
    return found->second;
  }
  // The types asked for, in order, one entry per call; tests read it to prove when the sheet turns
  // to the source.
  std::vector<std::string> asked;

 private:
  Value placeholder_;
  std::map<std::string, Value> values_;
  std::map<std::string, std::string> subjects_;
};

// An application activity for web addresses, with a view of its own unless told not to.
class ShowActivity : public Activity {
 public:
  std::string activityType() const override { return kAppType; }
  std::string activityTitle() override { return "Show"; }
  bool canPerformWithActivityItems(const std::vector<Value>& items) override {
    // object<URL>() is null for an item that holds something else, such as a text, so the pointer
    // is tested before isFileURL is called.
    for (const Value& item : items)
      if (auto url = item.object<URL>(); url && !url->isFileURL()) return true;
    return false;
  }
  // Keeps a copy, so a test can look at the items after the sheet has moved on.
  void prepareWithActivityItems(const std::vector<Value>& items) override { prepared = items; }
  // Makes a new controller at each call and remembers the latest, which lets a test compare it
  // with the controller actually on screen.
  std::shared_ptr<ViewController> activityViewController() override {
    if (!withView) return nullptr;
    controller = std::make_shared<ViewController>();
    return controller;
  }
  // Ends within the call itself, so a sheet that performs this activity hears the end before
  // performActivityOfType returns.
  void performActivity() override { activityDidFinish(true); }
  // Read at each activityViewController call, so a test may flip it between two sheets that share
  // this activity.
  bool withView = true;
  std::vector<Value> prepared;
  std::shared_ptr<ViewController> controller;
};

// Gives each test a window whose root controller presents the sheet, and a log of how the sheets
// ended. Which services exist is process-wide state set through static calls, so every switch a
// test turns on has to be turned off in TearDown, or later tests would be offered extra rows.
class ActivityViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_shared<ViewController>();
    scene_.window()->setRootViewController(root_);
    // A known starting text: a copy must replace it, and Cancel must leave it as it was.
    Pasteboard::general().setString("before");
  }
  // Puts each service switch back to off, the state the tests start from. It touches neither the
  // scene nor the root controller, so it can also be called in the middle of a test and run again
  // at the end. A service newly used by a test needs its line here too.
  void TearDown() override {
    MailComposeViewController::setCanSendMail(false);
    MessageComposeViewController::setCanSendText(false);
    SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeTwitter, false);
    SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeFacebook, false);
    PrintInteractionController::setPrintingAvailable(false);
    ActivityViewController::setActivityTypeAvailable(kActivityTypeAirDrop, false);
    ActivityViewController::setActivityTypeAvailable(kActivityTypeAddToReadingList, false);
    // Empty unless WriteFile ran, so tests without a file remove nothing.
    if (!folder_.empty()) {
      // The file goes first because rmdir only removes an empty directory.
      unlink((folder_ + "/page.html").c_str());
      rmdir(folder_.c_str());
    }
  }
  // Must switch on the same services that TearDown switches off.
  static void MakeEverythingAvailable() {
    MailComposeViewController::setCanSendMail(true);
    MessageComposeViewController::setCanSendText(true);
    SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeTwitter, true);
    SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeFacebook, true);
    PrintInteractionController::setPrintingAvailable(true);
    ActivityViewController::setActivityTypeAvailable(kActivityTypeAirDrop, true);
    ActivityViewController::setActivityTypeAvailable(kActivityTypeAddToReadingList, true);
  }
  // Presents the sheet from the root controller, its animation over; it records its end.
  std::shared_ptr<ActivityViewController> Present(std::vector<Value> items,
                                                  std::vector<std::shared_ptr<Activity>> activities = {}) {
    // Shared ownership is required here: the sheet keeps itself alive while its activity runs,
    // which needs a shared_ptr to exist.
    auto sheet = std::make_shared<ActivityViewController>(std::move(items), std::move(activities));
    // The handler holds the fixture by plain pointer, so a sheet must end before the test does.
    sheet->setCompletionHandler([this](const std::string& type, bool completed) {
      // One string per end: a finished copy adds the copy type plus " done", and Cancel, whose
      // type is empty, adds just " not done" with its leading space.
      ends_.push_back(type + (completed ? " done" : " not done"));
    });
    root_->presentViewController(sheet, true, nullptr);
    sdk_test::advance(1);
    return sheet;
  }
  // Returns the full path and leaves the folder in folder_, which TearDown deletes. Only one
  // folder is remembered, so call it once per test.
  std::string WriteFile(const std::string& bytes) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/activity-sheet-XXXXXX";
    folder_ = mkdtemp(tmpl);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the path is returned.
    std::ofstream(folder_ + "/page.html") << bytes;
    return folder_ + "/page.html";
  }
  // Needs a sheet whose view has loaded, as rows are made then; a sheet from Present qualifies.
  static std::vector<std::string> RowTitles(const ActivityViewController& sheet) {
    std::vector<std::string> titles;
    for (const auto& row : sheet.rows()) titles.push_back(row->currentTitle());
    return titles;
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<ViewController> root_;
  // Grows across all sheets of one test, so a test that presents two expects two entries in order.
  std::vector<std::string> ends_;
  std::string folder_;
};

TEST_F(ActivityViewControllerTest, OffersWhatTheItemsAndTheServicesAllowAndNeverAnExcludedType) {
  // The formatter points at no view. That is enough here, since nothing is printed and the offer
  // depends only on a formatter being among the items.
  auto formatter = Value::withObject(std::make_shared<ViewPrintFormatter>(std::weak_ptr<View>()));
  struct Case {
    const char* name;
    bool everything;
    std::vector<Value> items;
    Types excluded;
    Types offered;
  };
  // Expected types are listed in row order, and the comparison is exact, so a change in the order
  // of the offers fails here as well as a missing or extra type.
  const Case cases[] = {
      {"no service: copy alone", false, {Value("text")}, {}, {kActivityTypeCopyToPasteboard}},
      {"no service, nothing copyable: nothing", false, {formatter}, {}, {}},
      {"every service, a web page",
       true,
       {Value("text"), Link("http://a.example/"), formatter},
       {},
       {kActivityTypeAirDrop, kActivityTypeMessage, kActivityTypeMail, kActivityTypePostToTwitter,
        kActivityTypePostToFacebook, kActivityTypeCopyToPasteboard, kActivityTypeAddToReadingList, kActivityTypePrint,
        kAppType}},
      {"no formatter: no print; a file: no reading list, no application activity",
       true,
       {Value("text"), Link("file:///tmp/a.html")},
       {},
       {kActivityTypeAirDrop, kActivityTypeMessage, kActivityTypeMail, kActivityTypePostToTwitter,
        kActivityTypePostToFacebook, kActivityTypeCopyToPasteboard}},
      {"excluded, the application's own too",
       true,
       {Link("http://a.example/"), formatter},
       {kActivityTypeAddToReadingList, kActivityTypeMail, kAppType},
       {kActivityTypeAirDrop, kActivityTypeMessage, kActivityTypePostToTwitter, kActivityTypePostToFacebook,
        kActivityTypeCopyToPasteboard, kActivityTypePrint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Switched on per case; the cases without services rely on the TearDown at the end of the loop
    // body having cleared the previous one.
    if (c.everything) MakeEverythingAvailable();
    // A sheet on the stack will do because it is only asked for its list. Performing an activity
    // would need one made with make_shared.
    ActivityViewController sheet(c.items, {std::make_shared<ShowActivity>()});
    sheet.setExcludedActivityTypes(c.excluded);
    EXPECT_EQ(sheet.activityTypes(), c.offered);
    // Clears the switches before the next case; the test framework calls it once more after the
    // test, which does no harm.
    TearDown();
  }
}

TEST_F(ActivityViewControllerTest, ASourceIsJudgedByItsPlaceholderAndAskedOnlyForTheChosenType) {
  // The placeholder is a web link, so both copy and the application activity are offered, yet the
  // value for copy is null, so choosing copy gets nothing from this source.
  auto source = std::make_shared<TableSource>(Link("http://a.example/"),
                                              std::map<std::string, Value>{{kActivityTypeCopyToPasteboard, Value()}});
  // With an empty table this source gives its placeholder, "title", for copy as well.
  auto text = std::make_shared<TableSource>(Value("title"), std::map<std::string, Value>{});
  std::shared_ptr<ActivityViewController> sheet =
      Present({ActivityViewController::itemWithSource(source), ActivityViewController::itemWithSource(text)},
              {std::make_shared<ShowActivity>()});
  EXPECT_THAT(sheet->activityTypes(), ElementsAre(kActivityTypeCopyToPasteboard, kAppType));
  // The rows are already on screen and the offered types have been computed, all from placeholders
  // alone.
  EXPECT_TRUE(source->asked.empty());

  // The link gives copy nothing: the text is copied, as text.
  sheet->performActivityOfType(kActivityTypeCopyToPasteboard);
  // Exactly one request, for the type chosen: the other offered type was not asked about.
  EXPECT_THAT(source->asked, ElementsAre(kActivityTypeCopyToPasteboard));
  // Two items went in and one came out, because the null answer is dropped and not kept as an
  // empty entry.
  ASSERT_EQ(sheet->performedItems().size(), 1u);
  EXPECT_EQ(Pasteboard::general().string(), "title");
  EXPECT_FALSE(Pasteboard::general().hasURLs());
  EXPECT_THAT(ends_, ElementsAre(std::string(kActivityTypeCopyToPasteboard) + " done"));
}

TEST_F(ActivityViewControllerTest, CopyPutsALinkOnThePasteboardAsALink) {
  std::shared_ptr<ActivityViewController> sheet = Present({Link("http://a.example/x")});
  sdk_test::advance(1);
  // A tap on the titled row, as the user would.
  ASSERT_THAT(RowTitles(*sheet), ElementsAre("Copy", "Cancel"));
  const auto& row = sheet->rows()[0];
  // Taps the middle of the row, 22 points below its top; converting to a null view gives window
  // coordinates, which the touch helper works with.
  sdk_test::tap(row->convertPointToView(CGPointMake(row->bounds().size.width / 2, 22), nullptr));
  sdk_test::advance(1);
  EXPECT_EQ(Pasteboard::general().url(), "http://a.example/x");
  // A copied link can be read as text too, so pasting into a text field still works.
  EXPECT_EQ(Pasteboard::general().string(), "http://a.example/x");
  EXPECT_EQ(root_->presentedViewController(), nullptr) << "the sheet went";
  EXPECT_THAT(ends_, ElementsAre(std::string(kActivityTypeCopyToPasteboard) + " done"));
}

TEST_F(ActivityViewControllerTest, MailGetsTheSubjectTheTextsInTheBodyAndTheFilesAttached) {
  MailComposeViewController::setCanSendMail(true);
  // Has to run before the items are built: it sets folder_, from which the path of the missing
  // file is made.
  const std::string path = WriteFile("<p>saved</p>");
  // The subject is listed for mail alone and differs from the text, so the checks below can tell
  // which string went to the subject and which to the body.
  auto text = std::make_shared<TableSource>(Value("Title http://a.example/"), std::map<std::string, Value>{},
                                            std::map<std::string, std::string>{{kActivityTypeMail, "Title"}});
  std::shared_ptr<ActivityViewController> sheet =
      Present({ActivityViewController::itemWithSource(text), Value::withObject(std::make_shared<URL>(URL::fileURLWithPath(path))),
               Value::withObject(std::make_shared<URL>(URL::fileURLWithPath(folder_ + "/missing.html")))});
  sheet->performActivityOfType(kActivityTypeMail);
  sdk_test::advance(1);

  // The sheet is gone by now, and the composer stands in its place on the controller that had
  // presented the sheet.
  auto composer = std::dynamic_pointer_cast<MailComposeViewController>(root_->presentedViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->subject(), "Title");
  // Only the text is in the body; the two file addresses are not written there.
  EXPECT_EQ(composer->messageBody(), "Title http://a.example/");
  ASSERT_EQ(composer->attachments().size(), 1u) << "the missing file is left out";
  EXPECT_EQ(composer->attachments()[0].data, "<p>saved</p>");
  EXPECT_EQ(composer->attachments()[0].fileName, "page.html");
  EXPECT_TRUE(ends_.empty()) << "not over while the composer is up";

  sheet.reset();  // the composer's user keeps the sheet alive
  // Stands for the user sending the mail. The result reaches the sheet through its delegate
  // method, and Sent counts as carried out.
  composer->finish(MailComposeResultSent);
  sdk_test::advance(1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_THAT(ends_, ElementsAre(std::string(kActivityTypeMail) + " done"));
}

TEST_F(ActivityViewControllerTest, MessagesAndPostsFillTheirComposers) {
  MessageComposeViewController::setCanSendText(true);
  SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeTwitter, true);
  std::shared_ptr<ActivityViewController> sheet = Present({Value("Title"), Link("http://a.example/")});
  sheet->performActivityOfType(kActivityTypeMessage);
  sdk_test::advance(1);
  auto message = std::dynamic_pointer_cast<MessageComposeViewController>(root_->presentedViewController());
  ASSERT_NE(message, nullptr);
  // One item per line, in item order, with the address written out as text.
  EXPECT_EQ(message->body(), "Title\nhttp://a.example/");
  // A cancelled composer ends the activity as not done, though the activity itself was chosen and
  // started.
  message->finish(MessageComposeResultCancelled);
  sdk_test::advance(1);

  // A new sheet is needed, since the first has completed and a sheet reports its end once.
  sheet = Present({Value("Title"), Link("http://a.example/")});
  sheet->performActivityOfType(kActivityTypePostToTwitter);
  sdk_test::advance(1);
  auto post = std::dynamic_pointer_cast<SocialComposeViewController>(root_->presentedViewController());
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->serviceType(), kSocialServiceTypeTwitter);
  // Unlike the message body, the post keeps the address out of the text and passes it separately,
  // as the urls check shows.
  EXPECT_EQ(post->initialText(), "Title");
  ASSERT_EQ(post->urls().size(), 1u);
  EXPECT_EQ(post->urls()[0].absoluteString(), "http://a.example/");
  post->finish(SocialComposeViewControllerResultDone);
  sdk_test::advance(1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_THAT(ends_, ElementsAre(std::string(kActivityTypeMessage) + " not done",
                                 std::string(kActivityTypePostToTwitter) + " done"));
}

TEST_F(ActivityViewControllerTest, PrintHandsFormatterAndPrintInfoToThePrintController) {
  PrintInteractionController::setPrintingAvailable(true);
  auto formatter = std::make_shared<ViewPrintFormatter>(std::weak_ptr<View>());
  // The settings travel as just another item. The job name and duplex mode differ from anything
  // else in the list, so the checks show that this very PrintInfo arrived.
  auto info = std::make_shared<PrintInfo>(PrintInfo{"http://a.example/", PrintInfoDuplexLongEdge});
  std::shared_ptr<ActivityViewController> sheet =
      Present({Value("Title"), Value::withObject(formatter), Value::withObject(info)});
  sheet->performActivityOfType(kActivityTypePrint);
  // The controller is one shared object, so the test can reach the same one the sheet used.
  std::shared_ptr<PrintInteractionController> printer = PrintInteractionController::sharedPrintController();
  ASSERT_TRUE(printer->isPresented());
  // Compares pointers: the formatter is handed over itself, not rebuilt.
  EXPECT_EQ(printer->printFormatter(), formatter);
  ASSERT_TRUE(printer->printInfo());
  EXPECT_EQ(printer->printInfo()->jobName, "http://a.example/");
  EXPECT_EQ(printer->printInfo()->duplex, PrintInfoDuplexLongEdge);
  // Nothing is recorded until the print controller reports its end; true becomes " done".
  printer->finish(true);
  EXPECT_THAT(ends_, ElementsAre(std::string(kActivityTypePrint) + " done"));
}

TEST_F(ActivityViewControllerTest, AnApplicationActivityIsPreparedAndItsControllerPresentedUntilItFinishes) {
  auto activity = std::make_shared<ShowActivity>();
  // Offered because of the placeholder at a.example, but prepared with the b.example link listed
  // for its own type.
  auto source = std::make_shared<TableSource>(Link("http://a.example/"),
                                              std::map<std::string, Value>{{kAppType, Link("http://b.example/")}});
  std::shared_ptr<ActivityViewController> sheet =
      Present({Value("Title"), ActivityViewController::itemWithSource(source)}, {activity});
  ASSERT_THAT(RowTitles(*sheet), ElementsAre("Copy", "Show", "Cancel"));
  sheet->performActivityOfType(kAppType);
  sdk_test::advance(1);
  // The text is passed along as well, at index 0, although this activity only cares about links;
  // the items keep their order, so the source's value is at index 1.
  ASSERT_EQ(activity->prepared.size(), 2u);
  EXPECT_EQ(activity->prepared[1].object<URL>()->absoluteString(), "http://b.example/");
  EXPECT_EQ(root_->presentedViewController(), activity->controller);
  // The activity decides when it is over; its controller stays presented until this call.
  activity->activityDidFinish(true);
  sdk_test::advance(1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);

  // Without a view of its own it performs at once.
  activity->withView = false;
  // The same activity object serves a second sheet, so it must not hold on to the end of the
  // first.
  sheet = Present({Link("http://a.example/")}, {activity});
  sheet->performActivityOfType(kAppType);
  // No time is advanced after the choice: performActivity finished inside the call, so the second
  // entry is already there.
  EXPECT_THAT(ends_, ElementsAre(std::string(kAppType) + " done", std::string(kAppType) + " done"));
}

TEST_F(ActivityViewControllerTest, AirDropGetsWhatTheSourcesGiveIt) {
  ActivityViewController::setActivityTypeAvailable(kActivityTypeAirDrop, true);
  // The link for AirDrop differs from the placeholder, so finding it in performedItems proves the
  // source was asked for that type.
  auto source = std::make_shared<TableSource>(Link("http://a.example/"),
                                              std::map<std::string, Value>{{kActivityTypeAirDrop, Link("zarvo-http://a.example/")}},
                                              std::map<std::string, std::string>{{kActivityTypeAirDrop, "Title"}});
  std::shared_ptr<ActivityViewController> sheet = Present({ActivityViewController::itemWithSource(source)});
  sheet->performActivityOfType(kActivityTypeAirDrop);
  ASSERT_EQ(sheet->performedItems().size(), 1u);
  EXPECT_EQ(sheet->performedItems()[0].object<URL>()->absoluteString(), "zarvo-http://a.example/");
  EXPECT_EQ(sheet->performedSubject(), "Title");
}

TEST_F(ActivityViewControllerTest, CancelCompletesWithNothingDoneAndAnUnofferedTypeDoesNothing) {
  std::shared_ptr<ActivityViewController> sheet = Present({Link("http://a.example/")});
  // Mail is off by default in these tests, so the type is not offered and the call leaves the
  // sheet up with no end recorded.
  sheet->performActivityOfType(kActivityTypeMail);  // no mail account
  EXPECT_TRUE(ends_.empty());
  EXPECT_EQ(root_->presentedViewController(), sheet);
  EXPECT_NE(root_->view()->window(), nullptr) << "the sheet stands over the dimmed screen it came from";
  // Cancel is the last row, whatever is offered above it.
  const auto& cancel = sheet->rows().back();
  ASSERT_EQ(cancel->currentTitle(), "Cancel");
  sdk_test::tap(cancel->convertPointToView(CGPointMake(cancel->bounds().size.width / 2, 22), nullptr));
  sdk_test::advance(1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(Pasteboard::general().string(), "before");
  // The type is empty, so the entry is only the suffix.
  EXPECT_THAT(ends_, ElementsAre(" not done"));
}

TEST_F(ActivityViewControllerTest, InAPopoverTheChosenActivityTakesThePopoverAway) {
  // Built directly, as Present would present it from the root controller. No completion handler is
  // set, so the sheet must also manage without one.
  auto sheet = std::make_shared<ActivityViewController>(std::vector<Value>{Link("http://a.example/")},
                                                        std::vector<std::shared_ptr<Activity>>{});
  PopoverController popover(sheet);
  // Shown without animation, so the popover is visible at once and no time needs to pass.
  popover.presentPopoverFromRect(CGRectMake(0, 0, 320, 568), root_->view().get(), 0, false);
  ASSERT_TRUE(popover.isPopoverVisible());
  // The lookup goes from the content controller to its popover, which is how a sheet can be
  // matched with the popover that holds it.
  EXPECT_EQ(PopoverController::visiblePopoverWithContent(sheet.get()), &popover);
  // Row frames are set during layout, so it is forced before they are read.
  sheet->view()->layoutIfNeeded();
  EXPECT_EQ(sheet->rows()[0]->frame().origin.y, 0) << "rows from the top of the box";
  sheet->performActivityOfType(kActivityTypeCopyToPasteboard);
  // Checked with no time advanced: the popover is already down when the call returns, and the copy
  // is done as well.
  EXPECT_FALSE(popover.isPopoverVisible());
  EXPECT_EQ(PopoverController::visiblePopoverWithContent(sheet.get()), nullptr);
  EXPECT_EQ(Pasteboard::general().url(), "http://a.example/");
}

}  // namespace
}  // namespace sdk
