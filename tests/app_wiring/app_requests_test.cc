// What the page server asks of the running application in the Vesk mode, and the clear
// menu before any Vesk page: the root controller the launch makes for a phone, the real
// tab model, the bundle's program on the real runtime and a test page server.
//
// A page's record that asks to open a web address opens it in a new foreground tab; one
// that asks to open another kind of address asks the user first, hands it to the
// application that opens it after a yes, and says so when none does. A network that
// answers with its login page has that page offered in a new tab. Clearing the cookies
// from the clear menu before any Vesk page was made still has the runtime reset the page
// server's cookies.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/root/main_view.h"
#include "app/settings/clear_menu.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/page_load_reason.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"
#include "tests/app_wiring/app_harness.h"
#include "toolkit/menus/menu_cell.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/testing/vark_test_writer.h"

namespace {

using app_test::PumpUntil;

constexpr char kSiteURL[] = "http://sample.zarvo/";
constexpr char kPageURL[] = "http://sample.zarvo/index.html";

// A page of a title and a line of text, with the records given.
std::string Page(const vark_test::Bytes& records = {}) {
  vark_test::Header header;
  header.stamp = 1;
  vark_test::Bytes bytes =
      vark_test::Document(records, vark_test::Join({vark_test::HeaderNode(header), vark_test::T(16, 4, 4, "a page")}));
  return std::string(bytes.begin(), bytes.end());
}

// A page whose record asks the browser to open the URL instead.
std::string PageOpening(const std::string& url) {
  return Page(vark_test::Record('p', vark_test::Writer().text(url).bytes()));
}

// The application in the Vesk mode as the launch makes it for a phone, with its program
// running and the page server of the test as its server; other applications open "geo:"
// addresses.
class AppRequestsTest : public app_test::VeskAppTest {
 protected:
  void SetUp() override {
    VeskAppTest::SetUp();
    ASSERT_TRUE(server_.ok());
    canOpenURLSchemes_ = {"geo"};
    withSpeedDial_ = false;
    StartRuntime(server_.plainClientSettings());
    if (HasFatalFailure()) return;
    StartApp();
  }

  // The page server answers the addresses of the sample site with `first` and every other
  // address with a plain page.
  void Serve(const std::string& first) {
    server_.setHandler([first](test_page_server::Session& session, const test_page_server::Request& request) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      bool isFirst = url && url->bytes.rfind(kSiteURL, 0) == 0;
      session.respond(request.channel, isFirst ? first : Page());
    });
  }

  // The URLs the tabs loaded last, in the tabs' order.
  static std::vector<std::string> TabURLs() {
    std::vector<std::string> urls;
    for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs()) {
      auto host =
          tab->browser() ? std::dynamic_pointer_cast<zarvo::ContentBrowserView>(tab->browser()->view()) : nullptr;
      urls.push_back(host ? host->lastURL().absoluteString() : std::string());
    }
    return urls;
  }

  // The question shown last, when it names the URL.
  static bool AskedAbout(const std::string& url) {
    sdk_test::AlertProbe alert = sdk_test::alerts();
    auto* view = alert ? dynamic_cast<sdk::AlertView*>(alert.sheet()) : nullptr;
    return view && view->message().find(url) != std::string::npos;
  }

  test_page_server::TestPageServer server_;
};

// The Vesk mode's part of clearing the browsers' data is there from launch, not from the
// first Vesk page. What would make it later lives as long as the process, so the test
// shows it only in a process where no Vesk page was made before: alone, as CTest runs it,
// or first in the program.
TEST_F(AppRequestsTest, ClearingCookiesBeforeAnyVeskPageResetsThePageServersCookies) {
  ASSERT_TRUE(Tabs::instance()->tabs().empty()) << "no page was made";
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  ASSERT_TRUE(runtime && runtime->vm());
  ASSERT_EQ(runtime->vm()->base.varkInfo.clearCookies, 0);

  auto page = std::make_shared<zarvo::ClearMenu>();
  auto* row = dynamic_cast<zarvo::ActionMenuCell*>(page->cellAt(sdk::IndexPath{0, 2}));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->textLabel()->text(), Localized("IDS_SETTINGS_CLEAR_COOKIES_AND_DATA_BUTTON"));
  row->didSelect();
  ASSERT_TRUE(sdk_test::alerts().tapButton(0)) << "the yes button";
  sdk_test::runUntilIdle();
  EXPECT_EQ(runtime->vm()->base.varkInfo.clearCookies, 1);
}

TEST_F(AppRequestsTest, APagesRecordOpensItsWebAddressInANewForegroundTab) {
  const std::string next = "http://next.zarvo/page";
  Serve(PageOpening(next));
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([] { return Tabs::instance()->tabs().size() == 2; }))
      << "no tab took the page's address; tabs: " << Tabs::instance()->tabs().size();
  EXPECT_EQ(TabURLs(), (std::vector<std::string>{kPageURL, next}));
  ASSERT_NE(controller_->browser(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !controller_->browser()->isLoading(); })) << "the new tab's page did not load";
  EXPECT_EQ(controller_->browser()->lastURL().absoluteString(), next) << "the new tab is in the foreground";
  EXPECT_FALSE(sdk_test::alerts()) << "a web address is not asked about";
  EXPECT_TRUE(sdk::Application::shared()->openedURLs().empty());
}

// Another kind of address leaves the browser only after the user's yes; an address that
// no application opens is then reported.
TEST_F(AppRequestsTest, APagesRecordOfAnotherKindOfAddressIsAskedAboutFirst) {
  const std::string place = "geo:59.91,10.75";
  Serve(PageOpening(place));
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(place); })) << "the user was not asked";
  sdk_test::AlertProbe question = sdk_test::alerts();
  EXPECT_EQ(question.title(), Localized("IDS_CONFIRM_ACTION_QUESTION"));
  EXPECT_EQ(question.buttonTitles(),
            (std::vector<std::string>{Localized("IDS_CANCEL_BUTTON"), Localized("IDS_CONTINUE_BUTTON")}));
  ASSERT_TRUE(question.tapButton(Localized("IDS_CANCEL_BUTTON")));
  PumpUntil([] { return !sdk_test::alerts(); }, 60);
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_TRUE(sdk::Application::shared()->openedURLs().empty()) << "nothing leaves before a yes";

  // Another page of the site with the same record: this time the user agrees.
  area_->addNewTabWithURL(std::string(kSiteURL) + "second", false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(place); })) << "not asked the second time";
  ASSERT_TRUE(sdk_test::alerts().tapButton(Localized("IDS_CONTINUE_BUTTON")));
  ASSERT_TRUE(PumpUntil([] { return !sdk::Application::shared()->openedURLs().empty(); }));
  EXPECT_EQ(sdk::Application::shared()->openedURLs(), std::vector<std::string>{place});
  EXPECT_FALSE(sdk_test::alerts());

  // An address no application here opens: after the yes, an alert names it.
  const std::string market = "market:details?id=zarvo";
  Serve(PageOpening(market));
  area_->addNewTabWithURL(std::string(kSiteURL) + "third", false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(market); }));
  ASSERT_TRUE(sdk_test::alerts().tapButton(Localized("IDS_CONTINUE_BUTTON")));
  ASSERT_TRUE(PumpUntil([] {
    sdk_test::AlertProbe alert = sdk_test::alerts();
    return alert && alert.title() == Localized("IDS_NOT_SUPPORTED_TITLE");
  })) << "nothing said the address cannot be opened";
  EXPECT_TRUE(AskedAbout(market)) << "the alert names the address";
  EXPECT_EQ(sdk_test::alerts().buttonTitles(), std::vector<std::string>{Localized("IDS_OK_BUTTON")});
  EXPECT_EQ(sdk::Application::shared()->openedURLs(), std::vector<std::string>{place});
  EXPECT_EQ(Tabs::instance()->tabs().size(), 3u) << "no tab opened for them";
}

TEST_F(AppRequestsTest, ANetworksLoginPageIsOfferedInANewTab) {
  const std::string login = "http://login.portal.zarvo/";
  server_.setHandler([login](test_page_server::Session& session, const test_page_server::Request&) {
    session.raw("HTTP/1.1 403 Forbidden\r\n\r\n" + login + " please log in");
    session.disconnect();
  });
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([] { return Tabs::instance()->tabs().size() == 2; })) << "the login page was not offered";
  EXPECT_EQ(TabURLs(), (std::vector<std::string>{kPageURL, login}));
}

}  // namespace
