// Downloads of what the web view will not show, on the tests' page engine against the
// loopback HTTP server: the downloader, the default handler and the browser's methods.
#include "browser/webview/web_view_download_resource.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_view_default_download_resource_handler.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/document_interaction_controller.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/time.h"
#include "services/url/url_zarvo.h"

namespace zarvo_test {
namespace {

using sdk::DocumentInteractionController;

// A handler that takes names ending in ".rec" and writes down what it hears; the file's
// bytes are read before it goes.
class RecordingHandler : public zarvo::UnknownResourceHandler {
 public:
  bool canHandleUnknownResource(const sdk::URL&, const std::string& mimeType, const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(name + " " + mimeType);
    return name.size() > 4 && name.substr(name.size() - 4) == ".rec";
  }
  void didStartLoadUnknownResource(const sdk::URL&, const std::string&) override { note("start"); }
  void didChangeProgressForResource(const sdk::URL&, const std::string&, float value) override {
    std::lock_guard<std::mutex> lock(mutex);
    progress.push_back(value);
  }
  void didFinishLoadUnknownResource(const sdk::URL& location, const std::string&,
                                    const std::optional<sdk::Error>& error) override {
    std::ifstream in(location.path().value_or(""), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard<std::mutex> lock(mutex);
    file = bytes;
    events.push_back(error ? "end " + std::to_string(error->code()) : std::string("end"));
  }
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return !events.empty() && events.back().rfind("end", 0) == 0;
  }
  void note(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }

  std::mutex mutex;
  std::vector<std::string> asked, events;
  std::vector<float> progress;
  std::string file;
};

class WebViewDownloadTest : public WebViewBrowserTest {
 protected:
  void SetUp() override {
    WebViewBrowserTest::SetUp();
    ASSERT_TRUE(server_.ok());
    sdk::RegisterHTTPURLProtocol();
    zarvo::ZarvoURLProtocol::registerInApplication(nullptr);
    folder_ = std::filesystem::path(home_) / "Documents" / "tmp_downloads";
    std::filesystem::create_directories(folder_);
    DocumentInteractionController::setApplicationLookup([this](const std::string& name) {
      std::string extension = std::filesystem::path(name).extension().string();
      return opened_.count(extension) || opened_.count(name) ? std::vector<std::string>{"Viewer"}
                                                             : std::vector<std::string>{};
    });
    browser_->setDownloadResourceDirectory(sdk::URL::fileURLWithPath(folder_.string(), true));
  }
  void TearDown() override {
    if (auto menu = DocumentInteractionController::presentedController()) menu->dismissMenuAnimated(false);
    DocumentInteractionController::setApplicationLookup(nullptr);
    sdk::URLProtocol::unregisterClass(zarvo::ZarvoURLProtocol::protocolClass());
    WebViewBrowserTest::TearDown();
  }

  void load(const std::string& path) {
    browser_->loadURL(sdk::URL::URLWithString(server_.http(path)), zarvo::WebBrowserLoadReasonLoadRequest);
  }
  // The scene's clock stands still, so the main loop is turned in real time here. The
  // bound is only reached by a failing test: a busy machine's server can take many seconds.
  static bool waitFor(const std::function<bool()>& condition, double seconds = 60) {
    return sdk_test::WaitUntil(condition, seconds, [] { sdk_test::runUntilIdle(); });
  }
  // Runs the main loop for a while (for what must not happen).
  static void idle(double seconds = 0.5) {
    waitFor([] { return false; }, seconds);
  }
  std::set<std::string> folderFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.insert(entry.path().filename());
    return names;
  }
  std::string alertMessage() const {
    auto* alert = dynamic_cast<sdk::AlertView*>(sdk_test::alerts().sheet());
    return alert ? alert->message() : std::string();
  }
  std::shared_ptr<zarvo::WebViewDownloadResource> downloader() { return browser_->unknownResourceDownloader(); }

  sdk_test::TestHTTPServer server_;
  std::filesystem::path folder_;
  std::set<std::string> opened_ = {".bin"};
};

TEST_F(WebViewDownloadTest, AFileSomeApplicationOpensIsDownloadedIntoTheFolderAndOfferedInTheMenu) {
  std::ofstream(folder_ / "other.txt") << "not the download's";
  load("/file?name=report.bin&n=300000");
  ASSERT_TRUE(waitFor([] { return DocumentInteractionController::presentedController() != nullptr; }));
  auto menu = DocumentInteractionController::presentedController();
  EXPECT_TRUE(menu->presentedAnimated());
  EXPECT_EQ(menu->URL().path().value_or(""), (folder_ / "report.bin").string());
  EXPECT_EQ(std::filesystem::file_size(folder_ / "report.bin"), 300000u);
  EXPECT_FALSE(sdk_test::alerts());
  // The tab showed the download page, and tells the resource's own address.
  sdk::URL shown = browser_->webView()->request().url();
  EXPECT_TRUE(zarvo::isZarvoDownloadURL(shown)) << shown.absoluteString();
  EXPECT_EQ(zarvo::urlFromZarvoDownloadURL(shown).absoluteString(), server_.http("/file?name=report.bin&n=300000"));
  // The download page may still be on its way: the tab is done once both have ended.
  EXPECT_TRUE(waitFor([&] { return !downloader()->isLoading() && !browser_->loading(); }));
  EXPECT_FLOAT_EQ(browser_->progress(), 1);

  menu->dismissMenuAnimated(true);
  EXPECT_EQ(folderFiles(), std::set<std::string>{"other.txt"}) << "only the downloaded file goes";
}

// A small file on a fast network is down before the web view reports its download page:
// the page's late start and states leave the tab done once the page has loaded, not
// loading for good.
TEST_F(WebViewDownloadTest, ADownloadPageReportedAfterTheDownloadEndedLeavesTheTabDone) {
  const std::string resource = server_.http("/file?name=quick.bin&n=1000");
  load("/file?name=quick.bin&n=1000");
  ASSERT_TRUE(waitFor([] { return DocumentInteractionController::presentedController() != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return !downloader()->isLoading() && !browser_->loading(); }));
  ASSERT_FLOAT_EQ(browser_->progress(), 1);

  // The download page's load as the engine reports it, after the download's end.
  const sdk::URL page = zarvo::createZarvoDownloadURL(sdk::URL::URLWithString(resource));
  browser_->didStartLoading(page, zarvo::WebBrowserLoadReasonLoadRequest);
  browser_->callStateChanged(zarvo::WebViewWithJSStateHasBody, page);
  browser_->didFinishLoading(std::nullopt);
  sdk_test::runUntilIdle();
  EXPECT_FALSE(browser_->loading());
  EXPECT_FLOAT_EQ(browser_->progress(), 1);
}

TEST_F(WebViewDownloadTest, AHandlerAddedLaterIsAskedFirstAndHearsTheProgress) {
  auto recorder = std::make_shared<RecordingHandler>();
  browser_->addUnknownResourceHandler(recorder, false);
  struct Case {
    std::string path;
    size_t size;
    bool lengthKnown;
  };
  const Case cases[] = {
      {"/file?name=a.rec&n=400000", 400000, true},
      {"/respond/b.rec?type=application/octet-stream&body=abcdefgh&length=0", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      std::lock_guard<std::mutex> lock(recorder->mutex);
      recorder->events.clear();
      recorder->progress.clear();
    }
    ASSERT_TRUE(browser_->startDownloadResource(sdk::URL::URLWithString(server_.http(c.path))));
    EXPECT_FALSE(browser_->startDownloadResource(sdk::URL::URLWithString(server_.http("/hello"))))
        << "one download at a time";
    ASSERT_TRUE(waitFor([&] { return recorder->ended() && !downloader()->isLoading(); }));
    std::lock_guard<std::mutex> lock(recorder->mutex);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(recorder->file.size(), c.size);
    ASSERT_FALSE(recorder->progress.empty());
    for (size_t i = 1; i < recorder->progress.size(); i++) EXPECT_GE(recorder->progress[i], recorder->progress[i - 1]);
    if (c.lengthKnown) {
      EXPECT_FLOAT_EQ(recorder->progress.back(), 1);
    } else {
      for (float value : recorder->progress) EXPECT_EQ(value, 0) << "no size known, no share";
    }
  }
  EXPECT_TRUE(folderFiles().empty()) << "the default handler was not asked";
}

TEST_F(WebViewDownloadTest, RefusedResourcesDownloadNothing) {
  struct Case {
    std::string url;
    std::string message;  // the key of the alert's text, "" for none
  };
  const Case cases[] = {
      {server_.http("/respond/movie.bin?type=application/x-shockwave-flash&body=x"), ""},
      {server_.http("/respond/a.xyz?type=application/x-unknown&body=x"),
       "IDS_DIALOG_DOWNLOAD_UNKNOWN_FILE_TYPE_MESSAGE"},
      // No name: the URL gives none either.
      {server_.http("/"), ""},
      // A link of the application store (the setting names the loopback address).
      {server_.http("/respond/app.bin?type=a/b&body=x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (&c == &cases[std::size(cases) - 1])
      sdk::UserDefaults::standard()->setObject(sdk::Value(sdk::Value::Array{sdk::Value("127.0.0")}),
                                               zarvo::kDownloadRefusedStoreHostsKey);
    ASSERT_TRUE(browser_->startDownloadResource(sdk::URL::URLWithString(c.url)));
    ASSERT_TRUE(waitFor([&] { return !downloader()->isLoading(); }));
    idle(0.2);
    EXPECT_EQ(alertMessage(), c.message.empty() ? std::string() : NvxLocalization_getString(c.message.c_str(), -1));
    if (auto alert = sdk_test::alerts()) {
      EXPECT_EQ(alert.buttonTitles(), std::vector<std::string>{NvxLocalization_getString("IDS_OK_BUTTON", -1)});
      alert.sheet()->dismissWithClickedButtonIndex(0, false);
    }
    EXPECT_EQ(DocumentInteractionController::presentedController(), nullptr);
    EXPECT_TRUE(folderFiles().empty());
  }
  sdk::UserDefaults::standard()->removeObjectForKey(zarvo::kDownloadRefusedStoreHostsKey);

  // The web view's interruption of a page shown from a file downloads nothing.
  page_.href = "file:///tmp/page.html";
  showInList(page_.href);
  ASSERT_TRUE(browser_->url().isFileURL()) << browser_->url().absoluteString();
  downloader()->browserDidFailLoading(
      browser_.get(), sdk::WebKitPolicyError(sdk::URL::URLWithString(server_.http("/file?name=f.bin"))));
  EXPECT_FALSE(downloader()->isLoading());
}

TEST_F(WebViewDownloadTest, AServersNameStaysInsideTheFolder) {
  load("/file?name=../../escape.bin&n=10");
  ASSERT_TRUE(waitFor([] { return DocumentInteractionController::presentedController() != nullptr; }));
  EXPECT_EQ(folderFiles(), std::set<std::string>{"escape.bin"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_) / "escape.bin"));
}

TEST_F(WebViewDownloadTest, StoppingTheBrowserDuringADownloadEndsItSilently) {
  load("/file?name=big.bin&n=200000000");
  ASSERT_TRUE(waitFor([&] { return downloader()->isLoading() && downloader()->getProgress() > 0; }));
  browser_->stop();
  EXPECT_FALSE(downloader()->isLoading());
  idle();
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_EQ(DocumentInteractionController::presentedController(), nullptr);
  EXPECT_TRUE(folderFiles().empty());
}

TEST_F(WebViewDownloadTest, AFormsPostIsPostedAgainWithItsBody) {
  opened_ = {"echo"};
  sdk::URLRequest post(sdk::URL::URLWithString(server_.http("/echo?type=application/octet-stream")));
  post.setHTTPMethod("POST");
  post.setHTTPBody("field=value&other=2");
  post.setValue(std::string("application/x-www-form-urlencoded"), "Content-Type");
  browser_->loadRequest(post);
  ASSERT_TRUE(waitFor([] { return DocumentInteractionController::presentedController() != nullptr; }));
  std::ifstream in(folder_ / "echo");
  std::string echo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(echo.find("\"method\": \"POST\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("\"body\": \"field=value&other=2\""), std::string::npos) << echo;
}

TEST_F(WebViewDownloadTest, ReloadingTheDownloadPageRepeatsAnIdleDownloadOnly) {
  std::string resource = server_.http("/file?name=again.bin&n=1000");
  auto requests = [&] {
    std::string log = server_.fetch("/log");
    size_t count = 0;
    for (size_t at = log.find("again.bin"); at != std::string::npos; at = log.find("again.bin", at + 1)) count++;
    return count;
  };
  auto menuShown = [] { return DocumentInteractionController::presentedController() != nullptr; };
  // The page script's events of the reloaded download page.
  // The reloaded download page reaches the state of its body. (The first call leaves the
  // document of the last load, so that the second is a reload, not a replacement.)
  auto reloadToBody = [&] {
    browser_->setLoadReason(zarvo::WebBrowserLoadReasonReload);
    browser_->setLoadReason(zarvo::WebBrowserLoadReasonReload);
    browser_->callStateChanged(zarvo::WebViewWithJSStateHasBody,
                               zarvo::createZarvoDownloadURL(sdk::URL::URLWithString(resource)));
  };
  page_.href = zarvo::createZarvoDownloadURL(sdk::URL::URLWithString(resource)).absoluteString();
  load("/file?name=again.bin&n=1000");
  ASSERT_TRUE(waitFor(menuShown));
  // The web view's own load of the download page may still be on its way; its start,
  // arriving after the reload below, would stop the reload's download.
  ASSERT_TRUE(waitFor([&] { return !downloader()->isLoading() && !browser_->loading(); }));
  DocumentInteractionController::presentedController()->dismissMenuAnimated(false);
  EXPECT_EQ(requests(), 2u) << "the web view's load and the download";

  reloadToBody();
  ASSERT_TRUE(waitFor(menuShown));
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(folderFiles(), std::set<std::string>{"again.bin"});
  ASSERT_TRUE(waitFor([&] { return !downloader()->isLoading(); }));
  DocumentInteractionController::presentedController()->dismissMenuAnimated(false);

  // While a download runs, a reload starts nothing more.
  ASSERT_TRUE(browser_->startDownloadResource(sdk::URL::URLWithString(server_.http("/slow?delay=2"))));
  reloadToBody();
  idle(0.3);
  EXPECT_EQ(requests(), 3u);
  downloader()->stop();
}

TEST(WebViewDownloadResourceTest, APrivateDownloadKeepsNoCookie) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  auto storage = sdk::HTTPCookieStorage::sharedHTTPCookieStorage();
  for (const auto& cookie : storage->cookies()) storage->deleteCookie(*cookie);
  for (bool ephemeral : {true, false}) {
    SCOPED_TRACE(ephemeral ? "private" : "normal");
    auto downloader = std::make_shared<zarvo::WebViewDownloadResource>(ephemeral);
    auto recorder = std::make_shared<RecordingHandler>();
    downloader->addHandler(recorder, false);
    ASSERT_TRUE(downloader->loadResource(
        sdk::URL::URLWithString(server.http("/respond/c.rec?type=application/zip&body=x&header=Set-Cookie:dl=1"))));
    ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return recorder->ended() && !downloader->isLoading(); }, 20));
    bool kept = false;
    for (const auto& cookie : storage->cookies()) kept = kept || cookie->name() == "dl";
    EXPECT_EQ(kept, !ephemeral);
  }
  for (const auto& cookie : storage->cookies()) storage->deleteCookie(*cookie);
}

}  // namespace
}  // namespace zarvo_test
