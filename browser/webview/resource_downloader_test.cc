// The fetchers against the loopback HTTP server: bodies, types and names as the server
// gives them, refused responses, failures, and the large fetcher's file.
#include "browser/webview/resource_downloader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/testing/wait.h"
#include "sdk/network/testing/test_http_server.h"

namespace zarvo {
namespace {

// Runs the main loop until the condition holds, ten seconds at most.
bool RunUntil(const std::function<bool()>& done) { return sdk_test::RunMainLoopUntil(done, 10); }

// Runs the loop a little longer: what has not come by then is taken as never coming.
void RunAWhile() { sdk_test::RunMainLoopUntil([] { return false; }, 0.3); }

// Gives each test a loopback server and an empty folder of its own. The process id in the folder's
// name keeps test programs running at the same time apart, and removing the folder before making
// it clears what an earlier process with the same id left behind. That emptiness matters: one test
// takes any file found in the folder as a leftover of a failed fetch.
class ResourceDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    folder_ = std::filesystem::temp_directory_path() / ("fetchers-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  sdk::URL url(const std::string& path) const { return sdk::URL::URLWithString(server_.http(path)); }

  sdk_test::TestHTTPServer server_;
  std::filesystem::path folder_;
};

// Each case runs a fetch to its end and then lets the loop go on, so that a second completion
// would be counted too. A null body in the table means that only the size is checked.
TEST_F(ResourceDownloaderTest, FetchesTheBodyWithItsTypeAndKeepsTheURLAskedFor) {
  const struct {
    const char* path;
    const char* body;
    const char* mimeType;
  } cases[] = {
      {"/hello", "hello", "text/plain"},
      {"/status/200", "status 200", kResourceDefaultMIMEType},  // no Content-Type
      {"/redirect/2", "end", kResourceDefaultMIMEType},
      {"/chunked", nullptr, kResourceDefaultMIMEType},  // no length: grows past 1024 bytes
  };
  for (const auto& c : cases) {
    // Declared before the fetcher because the handler holds references to them. Locals die in
    // reverse order, so when an ASSERT leaves early the fetcher is released, and its load
    // cancelled, while both still exist.
    int completions = 0;
    std::optional<sdk::Error> error;
    auto fetcher = ResourceDownloader::initWithURL(url(c.path), [&](ResourceDownloader*, const auto& e) {
      completions++;
      error = e;
    });
    ASSERT_NE(fetcher, nullptr);
    // The loop has not run since the fetcher was made, so no response can have arrived and the
    // default type must still stand.
    EXPECT_EQ(fetcher->mimeType(), kResourceDefaultMIMEType);
    ASSERT_TRUE(RunUntil([&] { return completions > 0; })) << c.path;
    EXPECT_FALSE(error) << c.path;
    ASSERT_TRUE(fetcher->data()) << c.path;
    if (c.body)
      EXPECT_EQ(*fetcher->data(), c.body);
    else
      EXPECT_GT(fetcher->data()->size(), 1024u) << "the whole chunked body";
    EXPECT_EQ(fetcher->mimeType(), c.mimeType) << c.path;
    EXPECT_EQ(fetcher->url(), url(c.path)) << "redirects leave the URL asked for";
    RunAWhile();
    EXPECT_EQ(completions, 1) << c.path;
  }
}

TEST_F(ResourceDownloaderTest, OnlyWebAddressesAreFetched) {
  for (const char* text : {"file:///etc/passwd", "data:text/plain,x", "ftp://127.0.0.1/x", "zarvo:startpage"}) {
    EXPECT_FALSE(ResourceDownloader::canFetch(sdk::URL::URLWithString(text))) << text;
    // A null completion handler is enough here, since no fetcher is made that could call it.
    EXPECT_EQ(ResourceDownloader::initWithURL(sdk::URL::URLWithString(text), nullptr), nullptr) << text;
  }
  EXPECT_EQ(ResourceDownloader::initWithURL(sdk::URL(), nullptr), nullptr);
  EXPECT_TRUE(ResourceDownloader::canFetch(url("/hello")));
}

// The wait is on the response handler's counter, because a refused fetch has no completion to wait
// for. The extra run of the loop then gives a wrong completion time to show up.
TEST_F(ResourceDownloaderTest, ARefusedResponseStoresNothingAndNeverCompletes) {
  int completions = 0;
  int asked = 0;
  auto fetcher = ResourceDownloader::initWithURL(
      url("/file?name=x.bin&n=10"), [&](ResourceDownloader*, const auto&) { completions++; },
      [&](ResourceDownloader* d, sdk::URLConnection* connection, const sdk::URLResponse& response) {
        asked++;
        EXPECT_NE(connection, nullptr);
        EXPECT_EQ(response.MIMEType(), "application/octet-stream");
        // The handler may rely on the fetcher's name being set already when it is asked, so it can
        // decide by it.
        EXPECT_EQ(d->suggestedFileName(), "x.bin");
        return false;
      });
  ASSERT_TRUE(RunUntil([&] { return asked > 0; }));
  RunAWhile();
  EXPECT_EQ(completions, 0);
  // Null and not an empty string: the body comes into being only with an accepted response.
  EXPECT_FALSE(fetcher->data());
}

TEST_F(ResourceDownloaderTest, AFailureReachesTheCompletionAndABudgetCapsTheBody) {
  std::optional<sdk::Error> error;
  int completions = 0;
  auto dropped = ResourceDownloader::initWithURL(url("/drop"), [&](ResourceDownloader*, const auto& e) {
    completions++;
    error = e;
  });
  ASSERT_TRUE(RunUntil([&] { return completions > 0; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), sdk::kURLErrorDomain);

  // Two fetchers share 150000 bytes: the second of 100000 each goes past it.
  auto budget = std::make_shared<int64_t>(150000);
  std::vector<std::optional<sdk::Error>> errors;
  auto record = [&](ResourceDownloader*, const std::optional<sdk::Error>& e) { errors.push_back(e); };
  auto first = ResourceDownloader::initWithURL(url("/bytes?n=100000&i=1"), record);
  // Setting the budget after the load has started is still in time. Delegate calls wait for this
  // thread's run loop, which next runs inside RunUntil, so no byte arrives uncounted.
  first->setByteBudget(budget);
  // The first fetch must end before the second starts, so that errors[0] and errors[1] belong to
  // known fetchers. It leaves 150000 - 100000 = 50000 bytes, which the second one's 100000
  // overrun.
  ASSERT_TRUE(RunUntil([&] { return errors.size() == 1; }));
  auto second = ResourceDownloader::initWithURL(url("/bytes?n=100000&i=2"), record);
  second->setByteBudget(budget);
  ASSERT_TRUE(RunUntil([&] { return errors.size() == 2; }));
  EXPECT_FALSE(errors[0]);
  EXPECT_EQ(first->data()->size(), 100000u);
  ASSERT_TRUE(errors[1]);
  EXPECT_EQ(errors[1]->code(), sdk::kURLErrorDataLengthExceedsMaximum);
  RunAWhile();
  EXPECT_EQ(errors.size(), 2u) << "completed once";
}

TEST_F(ResourceDownloaderTest, ReleasingAFetcherCancelsItWithoutAReport) {
  int completions = 0;
  auto fetcher =
      ResourceDownloader::initWithURL(url("/slow?delay=0.2"), [&](ResourceDownloader*, const auto&) { completions++; });
  // Drops the only reference while the answer is still due. The two waits below last 0.6 seconds
  // together, well past the 0.2 seconds asked of the server, so a load still alive would have
  // reported by then.
  fetcher.reset();
  RunAWhile();
  RunAWhile();
  EXPECT_EQ(completions, 0);
}

// In the last case 199 letters and a two-byte character make 201 bytes. Cutting at 200 would keep
// half of the character, so the whole character goes and 199 bytes remain.
TEST(SafeBaseFileNameTest, ReducesAServersNameToOneInTheFolder) {
  const struct {
    std::string given;
    std::string safe;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/abs/name.txt", "name.txt"},
      {"..", ""},
      {"...", ""},
      {".hidden", "hidden"},
      {"dir/", ""},
      {"a\nb\x01\x7f.txt", "ab.txt"},
      {"", ""},
      {std::string(300, 'x'), std::string(kLargeResourceMaxFileNameLength, 'x')},
      // Cut before a two-byte character that would straddle the limit.
      {std::string(kLargeResourceMaxFileNameLength - 1, 'x') + "\xC3\xA9",
       std::string(kLargeResourceMaxFileNameLength - 1, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeBaseFileName(c.given), c.safe) << c.given;
}

// Checks the chosen name, the size on disk and the counters against each other after completion,
// when the file must already hold all its bytes.
TEST_F(ResourceDownloaderTest, TheLargeFetcherWritesASafelyNamedFileAndCountsTheBytes) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/file?name=report.pdf&n=70000", "report.pdf"},
      {"/file?name=../../escape.txt&n=10", "escape.txt"},
      {"/file?name=..&n=10", "file"},  // nothing usable: the URL's last component
      {"/bytes?n=5", "bytes"},
      {"/?n=3", kLargeResourceDefaultFileName},
  };
  for (const auto& c : cases) {
    int completions = 0;
    std::optional<sdk::Error> error;
    auto fetcher = LargeResourceDownloader::initWithURL(
        url(c.path), folder_.string(),
        [&](LargeResourceDownloader*, const auto& e) {
          completions++;
          error = e;
        },
        nullptr);
    ASSERT_NE(fetcher, nullptr);
    EXPECT_EQ(fetcher->expectedLength(), -1);
    ASSERT_TRUE(RunUntil([&] { return completions > 0; })) << c.path;
    EXPECT_EQ(fetcher->suggestedFileName(), c.name) << c.path;
    std::filesystem::path file = folder_ / c.name;
    // Searching backwards from position 0 can match only at the start, so this picks the "/?n=3"
    // case alone. It skips the checks below, as its body is an error text and not the bytes asked
    // for.
    if (std::string(c.path).rfind("/?", 0) == 0) {
      // The server answers "/" with 404 "not found"; still a completed fetch.
      EXPECT_FALSE(error);
      EXPECT_EQ(std::filesystem::file_size(file), 9u);
      continue;
    }
    EXPECT_FALSE(error) << c.path;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << c.path;
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), fetcher->downloadedBytes());
    EXPECT_EQ(fetcher->expectedLength(), fetcher->downloadedBytes());
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file, whatever access the folder itself gives.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape.txt"));
}

// Three failures at different points: opening the file, the connection, and a write. The shared
// error list is cleared between them, so each part counts its own reports.
TEST_F(ResourceDownloaderTest, TheLargeFetcherFailsOnceAndLeavesNoFile) {
  // A folder that does not exist: the file cannot be made.
  std::vector<std::optional<sdk::Error>> errors;
  auto missing = LargeResourceDownloader::initWithURL(
      url("/file?name=a.bin&n=100000"), (folder_ / "missing").string(),
      [&](LargeResourceDownloader*, const std::optional<sdk::Error>& e) { errors.push_back(e); }, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  RunAWhile();
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(errors[0]->domain(), kPOSIXErrorDomain);

  // A connection failure removes what was written.
  errors.clear();
  auto dropped = LargeResourceDownloader::initWithURL(
      url("/drop"), folder_.string(),
      [&](LargeResourceDownloader*, const std::optional<sdk::Error>& e) { errors.push_back(e); }, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  ASSERT_TRUE(errors[0]);
  // Looks at the whole folder and not at one name, so a leftover under any name would fail the
  // test.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));

  // A failed write (past the process's file size limit) cancels the load and reports
  // once, with the file removed.
  errors.clear();
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with EFBIG, which the fetcher can report.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since an ordinary process could not raise the hard one again.
  // The body of 3000000 bytes is sure to pass 50000.
  small.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto fetcher = LargeResourceDownloader::initWithURL(
      url("/file?name=big.bin&n=3000000"), folder_.string(),
      [&](LargeResourceDownloader*, const std::optional<sdk::Error>& e) { errors.push_back(e); }, nullptr);
  // Kept in a variable and asserted only after the limit and the signal handler are restored. An
  // ASSERT here would return at once and leave both changed for the rest of the test process.
  bool ended = RunUntil([&] { return !errors.empty(); });
  RunAWhile();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(ended);
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_TRUE(errors[0]);
  EXPECT_EQ(errors[0]->domain(), kPOSIXErrorDomain);
  EXPECT_EQ(errors[0]->code(), EFBIG);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "big.bin"));
}

TEST_F(ResourceDownloaderTest, CancelRemovesOnlyAFileItNamedAndRefusalStopsTheFetch) {
  // This file bears the very name the fetcher falls back to, so a cancel that removed the fallback
  // name without having chosen it would delete it.
  std::filesystem::path bystander = folder_ / kLargeResourceDefaultFileName;
  { std::ofstream(bystander) << "keep"; }
  int completions = 0;
  auto early = LargeResourceDownloader::initWithURL(
      url("/slow?delay=0.3"), folder_.string(), [&](LargeResourceDownloader*, const auto&) { completions++; }, nullptr);
  // Comes before the loop has run, so no response has named a file yet. The waits after it outlast
  // the 0.3 seconds asked of the server.
  early->cancel();
  RunAWhile();
  RunAWhile();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(std::filesystem::exists(bystander)) << "no name was chosen: nothing removed";

  int asked = 0;
  // The response handler counts and refuses in one expression: the first call makes asked 1, and 1
  // < 0 is false.
  auto refused = LargeResourceDownloader::initWithURL(
      url("/file?name=r.bin&n=10"), folder_.string(), [&](LargeResourceDownloader*, const auto&) { completions++; },
      [&](LargeResourceDownloader*, sdk::URLConnection*, const sdk::URLResponse&) { return ++asked < 0; });
  ASSERT_TRUE(RunUntil([&] { return asked > 0; }));
  RunAWhile();
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "r.bin"));
}

}  // namespace
}  // namespace zarvo
