// The special-link handlers and the browser classes' dispatchers: which links each takes,
// what each opens, and the share links, text-message and mail links they read.
#include "browser/links/special_link_handlers.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/links/link_specifiers.h"
#include "browser/links/vesk_shared_url.h"
#include "browser/model/browser_manager.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"
#include "services/shell/settings.h"

namespace {

using namespace zarvo;
using testing::ElementsAre;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Records the tabs it is asked to open and the videos it is asked to play.
class RecordingServices : public SpecialLinkServices {
 public:
  // Hands out whatever the test put in content, which is null unless the test sets it; only the
  // test that opens real tabs does.
  std::shared_ptr<ContentHostServices> contentHostServices() override { return content; }
  // Both lists grow together, so the flag at an index belongs to the tab at that index. The tabs
  // are held strongly, which keeps them alive until the test shuts them down.
  void addNewTabWithBrowser(const std::shared_ptr<ContentBrowserView>& browser, bool inBackground) override {
    tabs.push_back(browser);
    backgrounds.push_back(inBackground);
  }
  // Takes every video, so a refusal seen with these services installed comes from the handler and
  // not from the player.
  bool showYouTubeURL(const sdk::URL& url) override {
    videos.push_back(url.absoluteString());
    return true;
  }
  // What the new tabs' hosts are made with.
  std::shared_ptr<ContentHostServices> content;
  std::vector<std::shared_ptr<ContentBrowserView>> tabs;
  std::vector<bool> backgrounds;
  std::vector<std::string> videos;
};

// The schemes the scene's application can open. http and https are left out on purpose for
// StoreLinks: a store page is recognised there, yet opening it fails.
sdk::LaunchOptions Options() {
  sdk::LaunchOptions options;
  options.canOpenURLSchemes = {"tel", "itms-apps", "mailto", "other-app"};
  return options;
}

class SpecialLinksTest : public testing::Test {
 protected:
  // Writes the hosts and the site name that the rows of StoreLinks and VideoLinks are built on,
  // after clearing the defaults; changing a value here changes which rows match.
  void SetUp() override {
    sdk::UserDefaults::resetStandard();
    Settings::setString("store.example", kSpecialLinksStoreHost);
    Settings::setString("phobos.store.example", kSpecialLinksStoreSecondHost);
    Settings::setString("www.fruit.example", kSpecialLinksStoreAppsHost);
    Settings::setString("tube", kSpecialLinksVideoSiteName);
    // The compose sheets are presented on this controller, which is where Presented() looks for
    // them.
    scene_.window()->setRootViewController(root_);
  }
  // The handlers, the installed services and the compose availability flags are process-wide, so
  // what a test switched on is switched off here, or the next test would start with it.
  void TearDown() override {
    SpecialLinkServices::install(nullptr);
    // A failed ASSERT leaves the test body early, so a sheet can still be up at this point.
    for (sdk::ButtonSheetView* sheet : sdk::ButtonSheetView::visibleSheets())
      sheet->dismissWithClickedButtonIndex(0, false);
    // Also takes down the composers that the text-message and mail tests leave presented when they
    // end; the animations are then run out before the fixture goes.
    if (root_->presentedViewController()) root_->dismissViewControllerAnimated(false, nullptr);
    sdk_test::finishAllAnimations();
    sdk::MailComposeViewController::setCanSendMail(false);
    sdk::MessageComposeViewController::setCanSendText(false);
    sdk::TweetComposeViewController::setAvailable(false);
    sdk::SocialComposeViewController::setAvailableForServiceType(sdk::kSocialServiceTypeFacebook, false);
    sdk::UserDefaults::resetStandard();
  }

  // Null both when nothing is presented and when the presented controller is of another type, so
  // one null check after it covers both cases.
  template <class T>
  std::shared_ptr<T> Presented() {
    return std::dynamic_pointer_cast<T>(root_->presentedViewController());
  }
  // The next link of the same test presents on the same controller, so the dismissal is run to its
  // end before returning.
  void Dismiss() {
    root_->dismissViewControllerAnimated(false, nullptr);
    sdk_test::finishAllAnimations();
  }
  // The list grows over the whole test and is not cleared between links, so an expectation on it
  // covers every link opened so far.
  const std::vector<std::string>& Opened() const { return scene_.app()->openedURLs(); }

  // Made before SetUp runs, which needs its window. Being declared before root_, it is destroyed
  // after the fixture's own reference to the controller is released.
  sdk_test::TestScene scene_{Options()};
  std::shared_ptr<sdk::ViewController> root_ = std::make_shared<sdk::ViewController>();
};

TEST_F(SpecialLinksTest, TheDispatchersHoldTheSharedHandlersInOrder) {
  std::vector<std::shared_ptr<SpecialLinkHandler>> vark = {
      AppStoreLinkHandler::shared(),   TwitterLinkHandler::shared(), FacebookLinkHandler::shared(),
      SMSLinkHandler::shared(),        TelLinkHandler::shared(),     MailtoLinkHandler::shared(),
      InternalBrowserHandler::shared()};
  // Compares pointers, not contents: the dispatcher must hold the very shared instances, in this
  // order. The order counts for a web address of the store, which is both a store link and a web
  // page; the first row below expects the store's answer for it, external.
  EXPECT_EQ(VarkSpecialLinkDispatcher()->handlers(), vark);
  EXPECT_EQ(VarkSpecialLinkDispatcher(), VarkSpecialLinkDispatcher()) << "one per browser class";
  std::vector<std::shared_ptr<SpecialLinkHandler>> web = {AppStoreLinkHandler::shared(), SMSLinkHandler::shared(),
                                                          MailtoLinkHandler::shared()};
  // There is no handler for calls, share links or ordinary pages here, so a web view's dispatcher
  // leaves those alone.
  EXPECT_EQ(WebViewSpecialLinkDispatcher()->handlers(), web);

  // In the Vesk dispatcher a store page leaves the browser; any other page stays (a new
  // tab is inside the browser); a link no handler takes is no special link.
  const struct {
    const char* url;
    bool taken, external;
  } rows[] = {
      {"https://store.example/app/id1", true, true},
      {"http://a.example/page", true, false},
      {"tel:5550100", true, true},
      {"share:twitter?title=a&url=http://x/", true, true},
      {"ftp://a.example/file", false, false},
      {"other-app://x", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VarkSpecialLinkDispatcher()->canOpenURL(U(row.url)), row.taken) << row.url;
    // For a link that no handler takes the answer is false as well, so false alone does not tell a
    // page that stays inside from a link that is not special.
    EXPECT_EQ(VarkSpecialLinkDispatcher()->isURLExternal(U(row.url)), row.external) << row.url;
  }
  EXPECT_FALSE(WebViewSpecialLinkDispatcher()->canOpenURL(U("http://a.example/page")));
  EXPECT_TRUE(WebViewSpecialLinkDispatcher()->isURLExternal(U("sms:5550100")));
}

TEST_F(SpecialLinksTest, StoreLinks) {
  const struct {
    const char* url;
    bool taken;
  } rows[] = {
      {"itms-apps://store.example/app/id1", true},
      {"itms://anything", true},
      {"https://store.example/app/id1", true},
      {"http://phobos.store.example/x", true},
      {"https://eu.store.example/x", true},                   // a subdomain
      {"https://store.example.attacker.example/app", false},  // a look-alike
      {"https://evilstore.example/app", false},               // not a subdomain
      {"ftp://store.example/app", false},                     // not a web page
      {"https://www.fruit.example/apps/mail", true},          // the third host under /apps/
      {"https://www.fruit.example/mac/", false},
      {"https://www.fruit.example/apps", false},
      {"https://other.example/apps/x", false},
  };
  for (const auto& row : rows) EXPECT_EQ(AppStoreLinkHandler::shared()->canOpenURL(U(row.url)), row.taken) << row.url;

  EXPECT_TRUE(AppStoreLinkHandler::shared()->openURL(U("itms-apps://store.example/app/id1")));
  EXPECT_FALSE(AppStoreLinkHandler::shared()->openURL(U("https://a.example/"))) << "not a store link";
  // canOpenURL takes this kind of link, but opening goes through the application, whose schemes in
  // Options() do not include https. The refusal leaves no entry in Opened().
  EXPECT_FALSE(AppStoreLinkHandler::shared()->openURL(U("https://store.example/app")))
      << "no application opens web pages here";
  EXPECT_THAT(Opened(), ElementsAre("itms-apps://store.example/app/id1"));

  // The same shared handler took this host in the rows above, so the setting is looked up at each
  // question and a change reaches a handler that already exists.
  Settings::setString("", kSpecialLinksStoreHost);
  EXPECT_FALSE(AppStoreLinkHandler::shared()->canOpenURL(U("https://store.example/app"))) << "no host set: none";
}

TEST(VeskSharedURLTest, ReadsBothKeyOrders) {
  // The key that comes second takes the rest of the link. In the first row that is the URL, which
  // therefore keeps its own "?y=1"; in the second it is the title, where "%26" can stand for an
  // ampersand and "A%26B%20%3A" becomes "A&B :". In "twitter?title=url=..." the title would start
  // at index 14, where "url=" already stands, so there is no room for a separator and the result
  // is null.
  const struct {
    const char* url;
    const char* service;  // null: no share link
    const char* title;
    const char* shared;
  } rows[] = {
      {"share:twitter?title=Hello%20world&url=http://a.example/x?y=1", "twitter", "Hello world",
       "http://a.example/x?y=1"},
      {"share:facebook?url=http://a.example/x&title=A%26B%20%3A", "facebook", "A&B :", "http://a.example/x"},
      {"share:twitter?title=&url=http://a.example/", "twitter", "", "http://a.example/"},
      {"share:twitter?url=http://a.example/", nullptr, nullptr, nullptr},          // no title
      {"share:twitter?title=x", nullptr, nullptr, nullptr},                        // no url
      {"share:twitter#title=x&url=http://a.example/", nullptr, nullptr, nullptr},  // no "?"
      {"share:twitter?title=url=http://a.example/", nullptr, nullptr, nullptr},    // no separator
      {"share:twitter?title=%ZZ&url=http://a.example/", nullptr, nullptr, nullptr},
      {"http://a.example/?title=x&url=http://b.example/", nullptr, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    std::shared_ptr<VeskSharedURL> shared = VeskSharedURL::initWithURL(U(row.url));
    if (!row.service) {
      EXPECT_EQ(shared, nullptr) << row.url;
      // The title and URL columns are null in these rows too, and a string must not be compared
      // with a null pointer, so the loop moves on first.
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_NE(shared, nullptr) << row.url;
    EXPECT_EQ(shared->service(), row.service);
    EXPECT_EQ(shared->title(), row.title);
    EXPECT_EQ(shared->sharedURL().absoluteString(), row.shared);
  }
}

TEST_F(SpecialLinksTest, ShareLinksOpenTheirSheets) {
  // Both services are made available first, so that the refusals below come from the links
  // themselves.
  sdk::TweetComposeViewController::setAvailable(true);
  sdk::SocialComposeViewController::setAvailableForServiceType(sdk::kSocialServiceTypeFacebook, true);
  auto twitter = TwitterLinkHandler::shared();

  // Taken by the test, refused when opened: no title, or another service.
  for (const char* url : {"share:twitter?url=http://a.example/", "share:twitterx?title=a&url=http://a.example/"}) {
    // The test looks only at how the link begins, while opening needs the parsed link.
    // VeskSharedURL gives null for the first link, which has no "title=", and the service
    // "twitterx" for the second.
    EXPECT_TRUE(twitter->canOpenURL(U(url))) << url;
    EXPECT_FALSE(twitter->openURL(U(url))) << url;
  }
  EXPECT_EQ(root_->presentedViewController(), nullptr);

  // The two sides of the tweet's length limit: a title of 117 characters is kept whole, one of 118
  // loses its last character.
  const struct {
    std::string title, text;
  } rows[] = {
      {std::string(117, 'a'), std::string(117, 'a')},
      {std::string(118, 'b'), std::string(117, 'b')},
  };
  for (const auto& row : rows) {
    // The title stands last here, so these rows also take the parser's branch for a link whose URL
    // comes first.
    ASSERT_TRUE(twitter->openURL(U("share:twitter?url=http://a.example/&title=" + row.title)));
    auto tweet = Presented<sdk::TweetComposeViewController>();
    ASSERT_NE(tweet, nullptr);
    EXPECT_EQ(tweet->initialText(), row.text);
    ASSERT_EQ(tweet->urls().size(), 1u);
    EXPECT_EQ(tweet->urls()[0].absoluteString(), "http://a.example/");
    Dismiss();
  }

  std::string long_title(200, 'c');
  ASSERT_TRUE(
      FacebookLinkHandler::shared()->openURL(U("share:facebook?title=" + long_title + "&url=http://b.example/")));
  auto sheet = Presented<sdk::SocialComposeViewController>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->serviceType(), sdk::kSocialServiceTypeFacebook);
  EXPECT_EQ(sheet->initialText(), long_title) << "not shortened";
  ASSERT_EQ(sheet->urls().size(), 1u);
  EXPECT_EQ(sheet->urls()[0].absoluteString(), "http://b.example/");
  Dismiss();
  // The link is well formed and the Facebook sheet is available, so only the service name can be
  // the reason for the refusal.
  EXPECT_FALSE(FacebookLinkHandler::shared()->openURL(U("share:twitter?title=a&url=http://b.example/")));

  sdk::TweetComposeViewController::setAvailable(false);
  EXPECT_FALSE(twitter->openURL(U("share:twitter?title=a&url=http://a.example/"))) << "no service: no sheet";
}

TEST_F(SpecialLinksTest, TextMessages) {
  auto sms = SMSLinkHandler::shared();
  EXPECT_FALSE(sms->openURL(U("sms:5550100"))) << "the device sends no text messages";
  sdk::MessageComposeViewController::setCanSendText(true);
  // Sending text is possible by now, so this refusal is about the scheme alone.
  EXPECT_FALSE(sms->openURL(U("mailto:a@example.com")));

  // The numbers are split at the comma and the body starts after "body=". Unlike a mail link's
  // body it is not percent-decoded, so the escapes reach the composer unchanged.
  ASSERT_TRUE(sms->openURL(U("sms:5550100,5550101?body=50%25%20off")));
  auto composer = Presented<sdk::MessageComposeViewController>();
  ASSERT_NE(composer, nullptr);
  EXPECT_THAT(composer->recipients(), ElementsAre("5550100", "5550101"));
  EXPECT_EQ(composer->body(), "50%25%20off") << "the body exactly as written";
  Dismiss();

  ASSERT_TRUE(sms->openURL(U("sms:5550100")));
  composer = Presented<sdk::MessageComposeViewController>();
  ASSERT_NE(composer, nullptr);
  EXPECT_THAT(composer->recipients(), ElementsAre("5550100"));
  // A link without a body leaves the field unset, which is different from an empty text.
  EXPECT_EQ(composer->body(), std::nullopt);
}

TEST(LinkSpecifiersTest, MailtoParameters) {
  // The specifier is the link without "mailto:". Parameter names match in either case ("CC",
  // "Bcc") and unknown ones such as "x" are skipped. A "to" parameter adds to the addresses before
  // the "?" instead of replacing them. Addresses are not decoded, so "c%40example.com" stays as
  // written, while subject and body are. With nothing before the "?" the list holds one empty
  // address, not none.
  const struct {
    const char* specifier;
    std::vector<std::string> to;
    // Unset means that the link has no such parameter; the list of recipients has no such state.
    std::optional<std::vector<std::string>> cc, bcc;
    std::optional<std::string> subject, body;
  } rows[] = {
      {"a@example.com", {"a@example.com"}, {}, {}, {}, {}},
      {"a@example.com,b@example.com?CC=c@example.com,d@example.com&subject=Re%3A%20hi&body=line%0Atwo",
       {"a@example.com", "b@example.com"},
       std::vector<std::string>{"c@example.com", "d@example.com"},
       {},
       "Re: hi",
       "line\ntwo"},
      {"a@example.com?to=b@example.com,c%40example.com&Bcc=e@example.com&x=1",
       {"a@example.com", "b@example.com", "c%40example.com"},
       {},
       std::vector<std::string>{"e@example.com"},
       {},
       {}},
      // A later parameter replaces an earlier one; a subject that does not decode is none.
      {"?subject=one&subject=two&cc=x&cc=y&body=%E0", {""}, std::vector<std::string>{"y"}, {}, "two", {}},
  };
  for (const auto& row : rows) {
    MailtoLinkFields fields = SplitMailtoSpecifier(row.specifier);
    EXPECT_EQ(fields.to, row.to) << row.specifier;
    EXPECT_EQ(fields.cc, row.cc) << row.specifier;
    EXPECT_EQ(fields.bcc, row.bcc) << row.specifier;
    EXPECT_EQ(fields.subject, row.subject) << row.specifier;
    EXPECT_EQ(fields.body, row.body) << row.specifier;
  }
}

TEST_F(SpecialLinksTest, MailLinksFillTheComposerOrGoToTheMailApplication) {
  auto mailto = MailtoLinkHandler::shared();
  // Without a mail account another application takes the link.
  EXPECT_TRUE(mailto->openURL(U("mailto:a@example.com")));
  // The link is handed over whole, as it was written, and no composer is shown.
  EXPECT_THAT(Opened(), ElementsAre("mailto:a@example.com"));
  EXPECT_EQ(root_->presentedViewController(), nullptr);

  sdk::MailComposeViewController::setCanSendMail(true);
  ASSERT_TRUE(
      mailto->openURL(U("mailto:a@example.com?cc=c@example.com&subject=Re%3A%20x&body=b%20c&to=d@example.com")));
  auto composer = Presented<sdk::MailComposeViewController>();
  ASSERT_NE(composer, nullptr);
  // The address before the "?" comes first and the "to" parameter after it, although that
  // parameter stands last in the link.
  EXPECT_THAT(composer->toRecipients(), ElementsAre("a@example.com", "d@example.com"));
  EXPECT_THAT(composer->ccRecipients(), ElementsAre("c@example.com"));
  EXPECT_TRUE(composer->bccRecipients().empty());
  EXPECT_EQ(composer->subject(), "Re: x");
  EXPECT_EQ(composer->messageBody(), "b c");
  EXPECT_FALSE(composer->isHTML());
  // Still the one link from the first half: when the composer is used, the link is not passed to
  // another application as well.
  EXPECT_EQ(Opened().size(), 1u);
}

TEST_F(SpecialLinksTest, CallsWaitForTheUsersConfirmation) {
  auto tel = TelLinkHandler::shared();
  // True means only that the question is shown; whether a call is made depends on the button
  // tapped later.
  ASSERT_TRUE(tel->openURL(U("tel:+1-555-0100")));
  sdk_test::AlertProbe alert = sdk_test::alerts();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert.title(), "+1-555-0100?");
  // The taps below go by index: 0 cancels and 1 calls.
  EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"IDS_CANCEL_BUTTON", "IDS_CALL_BUTTON"}));
  ASSERT_EQ(tel->delegates().size(), 1u);
  // Held weakly, so that the test does not itself keep alive the object whose end it checks for.
  std::weak_ptr<TelConfirmationDelegate> confirmation = tel->delegates()[0];
  EXPECT_TRUE(alert.tapButton(0));
  // The alert's dismissal has to run out before the handler's list and the weak pointer are looked
  // at.
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Opened().empty()) << "cancelled: no call";
  EXPECT_TRUE(tel->delegates().empty());
  EXPECT_TRUE(confirmation.expired()) << "the confirmation goes with its alert";

  // The same handler takes a second call after a cancelled one, and this time the link reaches the
  // application unchanged.
  ASSERT_TRUE(tel->openURL(U("tel:5550100")));
  EXPECT_TRUE(sdk_test::alerts().tapButton(1));
  sdk_test::finishAllAnimations();
  EXPECT_THAT(Opened(), ElementsAre("tel:5550100"));
  EXPECT_TRUE(tel->delegates().empty());

  EXPECT_FALSE(tel->openURL(U("sms:5550100")));
  EXPECT_FALSE(sdk_test::alerts());
}

TEST(TelLinkWithoutTelephone, ShowsNothing) {
  // This test stays outside the fixture because the fixture's application does open tel links.
  // canOpenURL judges the link only; openURL also depends on the application, and without one that
  // can call it shows no question.
  sdk_test::TestScene scene;  // no application opens tel links
  EXPECT_TRUE(TelLinkHandler::shared()->canOpenURL(U("tel:5550100")));
  EXPECT_FALSE(TelLinkHandler::shared()->openURL(U("tel:5550100")));
  EXPECT_FALSE(sdk_test::alerts());
}

TEST_F(SpecialLinksTest, VideoLinks) {
  // With the site name "tube" the host needs something before it ("tube.com" alone is refused),
  // ended by a dot, so "youtube" does not count. Letter case does not matter. After "com" the host
  // may end or go on with one more label, as in "tube.com.tr"; "tube.community" and the two
  // further labels of "tube.com.evil.example" are refused.
  const struct {
    const char* url;
    bool taken;
  } rows[] = {
      {"http://www.tube.com/watch?v=1", true}, {"https://m.tube.com.tr/watch", true},
      {"http://a.b.TUBE.com/x", true},         {"http://tube.com/watch", false},
      {"http://www.tube.co.uk/watch", false},  {"http://www.tube.com.evil.example/", false},
      {"http://www.youtube.com/", false},      {"http://www.tube.community/", false},
  };
  for (const auto& row : rows) EXPECT_EQ(VideoLinkHandler::shared()->canOpenURL(U(row.url)), row.taken) << row.url;

  EXPECT_FALSE(VideoLinkHandler::shared()->openURL(U("http://www.tube.com/watch"))) << "no player";
  auto services = std::make_shared<RecordingServices>();
  SpecialLinkServices::install(services);
  EXPECT_TRUE(VideoLinkHandler::shared()->openURL(U("http://www.tube.com/watch")));
  // A player is installed now, so openURL checks the host itself and does not rely on canOpenURL
  // having been asked before.
  EXPECT_FALSE(VideoLinkHandler::shared()->openURL(U("http://tube.com/watch")));
  EXPECT_THAT(services->videos, ElementsAre("http://www.tube.com/watch"));
}

TEST_F(SpecialLinksTest, PagesOpenInANewForegroundTabOfTheCurrentPrivacy) {
  auto content = std::make_shared<zarvo_test::FakeContentServices>();
  auto services = std::make_shared<RecordingServices>();
  // The new tabs get their hosts' services from here, so this must be set before the first page is
  // opened.
  services->content = content;
  auto handler = InternalBrowserHandler::shared();
  // Asked before the services are installed, so there is nothing that could take a new tab.
  EXPECT_FALSE(handler->openURL(U("http://a.example/"))) << "no tabs";
  SpecialLinkServices::install(services);
  EXPECT_FALSE(handler->openURL(U("mailto:a@example.com")));

  for (bool incognito : {false, true}) {
    // The privacy of the new tab comes from the manager's present mode; nothing in the link tells
    // it.
    BrowserManager::shared()->setIncognito(incognito);
    ASSERT_TRUE(handler->openURL(U("http://a.example/page")));
    // The tabs of both rounds are kept, so the count is one in the normal round and two in the
    // private one.
    ASSERT_EQ(services->tabs.size(), incognito ? 2u : 1u);
    std::shared_ptr<ContentBrowserView> tab = services->tabs.back();
    EXPECT_EQ(tab->isIncognito(), incognito);
    EXPECT_FALSE(services->backgrounds.back());
    // The fake keeps its browsers weakly; the lock also shows that the new tab still keeps its
    // browser alive.
    auto browser = content->made.back().lock();
    ASSERT_NE(browser, nullptr);
    EXPECT_THAT(browser->calls, testing::Contains("load http://a.example/page 1"));
  }
  // The manager is shared by the whole process and TearDown does not reset it, so private mode
  // would carry over into later tests.
  BrowserManager::shared()->setIncognito(false);
  // The services still hold both tabs, so each is shut down explicitly, and the work left on the
  // main loop is run before the fixture goes.
  for (auto& tab : services->tabs) tab->shutdown();
  sdk_test::runUntilIdle();
}

TEST_F(SpecialLinksTest, TheApplicationIsAskedOnTheMainThread) {
  auto handler = ApplicationLinkHandler::shared();
  bool can = false;
  // Polled here while the other thread writes it, hence atomic. The plain bool above is read only
  // after join(), which makes its value visible to this thread.
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    can = handler->canOpenURL(U("other-app://x"));
    answered = true;
  });
  // The question waits for the main thread, which runs its loop until it has answered.
  while (!answered) {
    // Going straight to join() would hang: the asker waits for this thread's loop, and this thread
    // would wait for the asker.
    sdk::RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  asker.join();
  EXPECT_TRUE(can);
  // Asked from the main thread itself, where the answer comes without anyone running the loop.
  EXPECT_FALSE(handler->canOpenURL(U("unknown-app://x")));
  EXPECT_TRUE(handler->openURL(U("other-app://y")));
  EXPECT_FALSE(handler->openURL(U("unknown-app://y")));
  EXPECT_THAT(Opened(), ElementsAre("other-app://y"));
}

}  // namespace
