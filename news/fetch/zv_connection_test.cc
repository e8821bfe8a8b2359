// The news fetcher against the loopback news service: what the callbacks get for each
// kind of reply, the cookie jar, where the credential goes, the in-flight count, and WebP
// cache downloads checked against dwebp's own decoding.
#include "news/fetch/zv_connection.h"

#include <arpa/inet.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "news/engine/news_flow_json.h"
#include "news/engine/testing/news_test_service.h"
#include "news/fetch/news_webp_transcode.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "services/shell/first_startup.h"
#include "services/shell/settings.h"

namespace {

using news_test::NewsTestService;
using zarvo::ZVConnection;

constexpr char kList[] = "/api/1.0/category/list";
// Compared as one whole string with the Authorization header the service received, so a credential
// that was cut, re-encoded or decorated on the way fails the tests.
constexpr char kCredential[] = "Bearer v1:0123456789abcdefghijABCDEFGHIJ01";
constexpr char kUserAgent[] = "Mozilla/5.0 (ZarvoTest)";

// The fetcher's stated bounds, written here as their values rather than read from the
// constants they bound, so that a bound changed in the fetcher fails these tests.
constexpr size_t kDocumentBound = 4 << 20;        // getURL and getList replies: 4 MiB
// 64 << 10 is 65536 bytes; the bound tests send bodies of 65536 and 65537 bytes to either side of
// it.
constexpr size_t kAdBound = 64 << 10;             // getAD replies: 64 KiB
constexpr size_t kCacheDownloadBound = 32 << 20;  // addCacheURL bodies: 32 MiB
// Tests move virtual time to either side of this: 29 seconds must leave a request waiting, 31 must
// end it.
constexpr double kIdleTimeOut = 30;               // seconds without progress
constexpr double kTimeLimit = 120;                // seconds from a request's start to its end

// Polls the condition and turns the current run loop in between. The callbacks arrive as blocks on
// the main queue, so a wait that merely slept would never see one. The limit is in real seconds,
// because virtual time stands still unless a test advances it.
bool WaitTurningTheLoop(const std::function<bool()>& condition, double seconds) {
  return sdk_test::WaitUntil(condition, seconds, [] { sdk::RunLoop::current().runUntilIdle(); });
}

// What one callback was given.
struct Reply {
  // A count and not a flag, so that a callback made twice for one request shows.
  int calls = 0;
  // Tells a null body from an empty one: a 202 gives a valid pointer with length 0 (true, with
  // body ""), a failure gives null (false).
  bool bodyPresent = false;
  std::string body;
  // Starts at a value the tests expect from no callback, so a reply that was never filled in
  // cannot pass for a final failure (0) or a retryable one (1).
  int retryable = -1;
  std::string error;  // "" for none
  std::optional<std::string> categories, resources, countries;
};

// Keeps null apart from "": a header that was not passed on becomes nullopt, an empty one an empty
// string. The text is copied, because the callback's pointers are not to be used after the call.
std::optional<std::string> Text(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

// The shared recorder for callbacks that carry a body. Everything is copied into the Reply behind
// `data`, which must outlive the request; nothing the callback was handed is kept by pointer.
void OnURL(void* data, const char* body, size_t length, int retryable, const char* error) {
  auto* reply = static_cast<Reply*>(data);
  reply->calls++;
  reply->bodyPresent = body != nullptr;
  // Copied by length and not up to the first zero byte, since a picture's bytes may contain zeros.
  if (body) reply->body.assign(body, length);
  reply->retryable = retryable;
  reply->error = error ? error : "";
}

void OnList(void* data, const char* body, size_t length, int retryable, const char* error, const char* categories,
            const char* resources, const char* countries) {
  // The first five arguments mean the same as for getURL, so OnURL records them and counts the
  // call; counting here as well would make each list reply look like two.
  OnURL(data, body, length, retryable, error);
  auto* reply = static_cast<Reply*>(data);
  reply->categories = Text(categories);
  reply->resources = Text(resources);
  reply->countries = Text(countries);
}

// addCacheURL passes no body, so `bodyPresent` stands for the content type pointer here; the tests
// expect it to be null even for a success.
void OnEntry(void* data, const char* contentType, int retryable, const char* error) {
  auto* reply = static_cast<Reply*>(data);
  reply->calls++;
  reply->bodyPresent = contentType != nullptr;
  reply->retryable = retryable;
  reply->error = error ? error : "";
}

// How often `part` occurs in `text`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search goes on one character after each find, so overlapping occurrences count too: "aa"
  // is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// A file that is missing or cannot be opened reads as an empty string, without an error. A test
// that must tell the two apart has to check for the file itself.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Decoded pixels, `channels` bytes each.
struct Pixels {
  // All three stay 0 when a decoder returns early, which is why callers check the width before
  // they look at the bytes. Rows are packed without padding: channel c of pixel i is at i *
  // channels + c.
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> bytes;
};

// Uses libpng's simplified interface in its required order: begin reads the header into `image`,
// the caller picks the output format, finish decodes. Bytes that are not a PNG come back with
// width 0, and that is how the caller learns that something else was stored.
Pixels DecodePNG(const std::string& data) {
  Pixels pixels;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return pixels;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer from it: 120 x 80 in RGBA is 120
  // * 80 * 4 = 38400 bytes. libpng converts to this format whatever the file holds.
  image.format = PNG_FORMAT_RGBA;
  pixels.bytes.resize(PNG_IMAGE_SIZE(image));
  // The stride of 0 asks for packed rows. On failure a fresh Pixels is returned, since the buffer
  // has already been sized and would otherwise look like decoded bytes.
  if (!png_image_finish_read(&image, nullptr, pixels.bytes.data(), 0, nullptr)) return Pixels();
  pixels.width = int(image.width);
  pixels.height = int(image.height);
  pixels.channels = 4;
  return pixels;
}

Pixels DecodeJPEG(const std::string& data) {
  Pixels pixels;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
    // Has to stand between reading the header, which sets the library's default output colours,
    // and the start of decompression, which fixes them. Three channels per pixel are relied on
    // below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    pixels.width = int(info.output_width);
    pixels.height = int(info.output_height);
    pixels.channels = 3;
    pixels.bytes.resize(size_t(pixels.width) * pixels.height * 3);
    // The library itself advances output_scanline as rows are delivered, so the loop needs no
    // counter and ends after the last row.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.bytes.data() + size_t(info.output_scanline) * pixels.width * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return pixels;
}

// dwebp's RGBA decoding of the WebP file (its PAM output).
Pixels ReferenceRGBA(const std::string& webpPath) {
  // Runs the dwebp tool, which must be on the path, and reads back the file it wrote beside the
  // WebP. Every failure (the tool, the header, the depth) ends with a width of 0 or too few
  // channels to compare, so a caller has to assert the width first.
  Pixels pixels;
  std::string pam = webpPath + ".pam";
  std::string command = "dwebp -quiet -pam '" + webpPath + "' -o '" + pam + "'";
  if (std::system(command.c_str()) != 0) return pixels;
  std::string data = ReadFile(pam);
  // Removed as soon as it is read, so the test folder keeps only the files the test itself made.
  std::remove(pam.c_str());
  // A PAM file is a text header closed by this line, with the raw samples right behind it. Only
  // the part before it may be read as words, as the samples can hold any byte.
  size_t end = data.find("ENDHDR\n");
  if (end == std::string::npos) return pixels;
  std::istringstream header(data.substr(0, end));
  std::string word;
  // Reads word by word and takes the number after each of the three wanted keys; the magic number
  // and the other keys with their values fall through unused.
  while (header >> word) {
    if (word == "WIDTH") header >> pixels.width;
    if (word == "HEIGHT") header >> pixels.height;
    if (word == "DEPTH") header >> pixels.channels;
  }
  // Compare and its callers count on RGBA here; a picture delivered in another depth is turned
  // into an empty result.
  if (pixels.channels != 4) return Pixels();
  // 7 is the length of the closing header line with its newline, so the copy starts at the first
  // sample.
  pixels.bytes.assign(data.begin() + long(end + 7), data.end());
  return pixels;
}

// The largest and the mean difference of the colour channels (and of alpha, when both
// have it).
void Compare(const Pixels& ours, const Pixels& reference, int* largest, double* mean) {
  *largest = 0;
  double sum = 0;
  size_t count = 0;
  // Three channels when ours came from a JPEG, so the reference's alpha is left out of it; four
  // when both are RGBA.
  int channels = std::min(ours.channels, reference.channels);
  // Walks ours and takes the same pixel number from the reference, so both pictures must have the
  // same dimensions.
  for (size_t i = 0; i < size_t(ours.width) * ours.height; i++) {
    for (int c = 0; c < channels; c++) {
      int difference =
          std::abs(int(ours.bytes[i * ours.channels + c]) - int(reference.bytes[i * reference.channels + c]));
      *largest = std::max(*largest, difference);
      sum += difference;
      count++;
    }
  }
  *mean = count ? sum / double(count) : 0;
}

// Gives each test its own service, a temporary home and folder, virtual time and settings with a
// cookie jar of their own. Much of what the fetcher touches belongs to the process (clock, user
// defaults, first-run state, in-flight count), so SetUp resets it and TearDown puts it back.
class ZVConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    // The last request to end writes into the first-run state, so what an earlier test left there
    // would show in this one.
    FirstStartup::resetForTesting();
    // The test certificates are valid around the real date.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    // mkdtemp replaces the six X's in place, which is why it gets the string's own buffer and
    // `folder_` is taken from the string only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-zvconnection-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // Filled in through a pointer to a mutable object and then stored as a pointer to const, the
    // form in which requests share it.
    auto settings = std::make_shared<zarvo::NewsFetchSettings>();
    settings->cookies = zarvo::CookieStorage::initWithStorageLocation(folder_ + "/news-cookies");
    settings->userAgent = kUserAgent;
    settings->authorization = kCredential;
    // The base decides where the credential may go: mayAuthorize compares a URL with it, so it
    // must be the service's own address, port included.
    settings->apiBase = sdk::URL::URLWithString(service_.apiBase());
    settings_ = settings;
    api_ = service_.apiBase();              // https://right.test:<port>/api/1.0/
    assets_ = service_.config().assetBase;  // http://127.0.0.1:<port>/assets/
  }
  void TearDown() override {
    service_.reset();  // lets held answers go
    // Must come before the clock, the defaults and the folder are put back: a request still out
    // could otherwise end in the next test and spoil its in-flight count and first-run state.
    waitFor([] { return ZVConnection::requestsInFlight() == 0; });
    sdk::Clock::useRealTime();
    FirstStartup::resetForTesting();
    sdk::UserDefaults::resetStandard();
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs the run loop without moving time until the condition holds; false after 20
  // seconds of real time.
  bool waitFor(const std::function<bool()>& condition) { return WaitTurningTheLoop(condition, 20); }
  bool called(const Reply& reply) {
    // Waits for the first call and then demands exactly one, so a second call made in the same
    // turns of the loop fails as well.
    return waitFor([&reply] { return reply.calls > 0; }) && reply.calls == 1;
  }
  // `api_` ends in a slash, so the path is given without one: "category/list" becomes the address
  // whose path is kList.
  sdk::URL apiURL(const std::string& path) const { return sdk::URL::URLWithString(api_ + path); }
  sdk::URL assetURL(const std::string& path) const { return sdk::URL::URLWithString(assets_ + path); }
  // The requests the service saw for a path (without its query).
  std::vector<NewsTestService::Request> requestsFor(const std::string& path) const {
    // Scripts and checks name a path alone, while the service records it with its query. Without a
    // '?' find returns npos, and substr then keeps the whole path.
    std::vector<NewsTestService::Request> found;
    for (const auto& request : service_.requests())
      if (request.path.substr(0, request.path.find('?')) == path) found.push_back(request);
    return found;
  }
  // Downloads the asset into the entry and waits for the callback.
  Reply download(const std::string& path, const std::string& entry) {
    // The wait comes before the return, so the callback has written into this local by the time it
    // is copied out.
    Reply reply;
    ZVConnection::requestURLWithEntry(settings_, assetURL(path), entry, OnEntry, &reply);
    EXPECT_TRUE(called(reply));
    return reply;
  }

  NewsTestService service_;
  std::string folder_;
  ZVConnection::Settings settings_;
  std::string api_, assets_;
};

TEST_F(ZVConnectionTest, ListRepliesReachTheCallbackAsTheStatusSays) {
  struct Case {
    // `reply` is the service's script in JSON, so a JSON body inside it is escaped twice over.
    // `bodyPresent` stands beside `body` because a failure and a 202 both compare equal to "".
    const char* name;
    const char* reply;
    bool bodyPresent;
    const char* body;
    int retryable;
    const char* error;
    std::optional<std::string> categories, resources, countries;
  };
  // The 404 row sends a category version and expects none: the version headers are passed on for a
  // 412 alone. The mismatch warning is passed on with the 200 and with the 412. A dropped
  // connection has no status, so its error is the loader's reason and not the list's own message.
  const Case cases[] = {
      {"200 with the mismatch warning", R"({"body":"{\"a\":1}","headers":{"X-Warning-Country-Mismatch":"18/7"}})", true,
       "{\"a\":1}", 0, "", std::nullopt, std::nullopt, "18/7"},
      {"202 with a body", R"({"status":202,"body":"not for the engine"})", true, "", 0, "", std::nullopt, std::nullopt,
       std::nullopt},
      {"412 with both versions",
       R"({"status":412,"body":"x","headers":{"X-Error-Category-Version":"18/3","X-Error-Resource-Version":"18/4","X-Warning-Country-Mismatch":"18/5"}})",
       false, "", 1, "Need update or error", "18/3", "18/4", "18/5"},
      {"404", R"({"status":404,"headers":{"X-Error-Category-Version":"18/3"}})", false, "", 0, "Need update or error",
       std::nullopt, std::nullopt, std::nullopt},
      {"500", R"({"status":500})", false, "", 1, "Need update or error", std::nullopt, std::nullopt, std::nullopt},
      {"dropped", R"({"drop":true})", false, "", 1, "Connection lost", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList, {c.reply}));
    Reply reply;
    ZVConnection::requestListWithAcceptType(settings_, apiURL("category/list"), "application/json;version=1", OnList,
                                            &reply);
    ASSERT_TRUE(called(reply));
    // Checked apart from the text, since an engine that gets null for a 202 would take a success
    // for a failure.
    EXPECT_EQ(reply.bodyPresent, c.bodyPresent) << "an empty success body is still a valid pointer";
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.retryable, c.retryable);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.categories, c.categories);
    EXPECT_EQ(reply.resources, c.resources);
    EXPECT_EQ(reply.countries, c.countries);
  }
}

TEST_F(ZVConnectionTest, URLRepliesSayErrorAndOnlyClientErrorsAreFinal) {
  struct Case {
    const char* reply;
    bool bodyPresent;
    int retryable;
    const char* error;
  };
  // The edges of the status rule: 304 is already a failure (300 and above) yet retryable, 404 is
  // final, and 412 is retryable although it lies in the 400s. For getURL a 412 carries no
  // versions, just the plain "Error".
  const Case cases[] = {
      {R"({"body":"hello"})", true, 0, ""},     {R"({"status":202,"body":"x"})", true, 0, ""},
      {R"({"status":404})", false, 0, "Error"}, {R"({"status":412})", false, 1, "Error"},
      {R"({"status":503})", false, 1, "Error"}, {R"({"status":304})", false, 1, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_TRUE(service_.script(NewsTestService::kAPI, "/api/1.0/feedback/add", {c.reply}));
    Reply reply;
    ZVConnection::requestURL(settings_, apiURL("feedback/add"), OnURL, &reply);
    ASSERT_TRUE(called(reply));
    EXPECT_EQ(reply.bodyPresent, c.bodyPresent);
    EXPECT_EQ(reply.retryable, c.retryable);
    EXPECT_EQ(reply.error, c.error);
  }
}

// What one ad callback was given.
struct AdReply {
  int calls = 0;
  // Optionals, as the ad callback says with null what it does not have; which of the two error
  // texts is set tells how the request ended.
  std::optional<std::string> imageURL, text, clickURL, adError, networkError;
  uint32_t width = 0, height = 0;
  // No value when the callback got a null list, which is different from a list without entries; an
  // ad with an empty pixels element must give the former.
  std::optional<std::vector<std::string>> tracking;
  int retryable = -1;
};

void OnAd(void* data, const char* imageURL, const char* text, uint32_t width, uint32_t height, const char* clickURL,
          const char* const* trackingURLs, int retryable, const char* adError, const char* networkError) {
  auto* reply = static_cast<AdReply*>(data);
  reply->calls++;
  reply->imageURL = Text(imageURL);
  reply->text = Text(text);
  reply->clickURL = Text(clickURL);
  reply->adError = Text(adError);
  reply->networkError = Text(networkError);
  reply->width = width;
  reply->height = height;
  // The list has no length; a null pointer ends it. Its strings are copied, as they live only
  // during the call.
  if (trackingURLs) {
    reply->tracking.emplace();
    for (const char* const* url = trackingURLs; *url; url++) reply->tracking->push_back(*url);
  }
  reply->retryable = retryable;
}

TEST_F(ZVConnectionTest, AdRepliesAreReadAsAdDocuments) {
  constexpr char kAdPath[] = "/fam/phoneGetOfflineAd.php";
  // The quotes inside are escaped because this text is pasted into the JSON string of a scripted
  // reply; the ad reader sees plain quotes.
  const std::string image =
      R"(<ad type=\"image\"><image><url>http://i/1.png</url><alt>Buy</alt><width>300</width><height>50</height>)"
      R"(</image><clickurl>http://c/1</clickurl><pixels><pixel>http://p/1</pixel><pixel>http://p/2</pixel></pixels></ad>)";
  using Texts = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> imageURL, text, clickURL;
    Texts tracking;
    // An ad error means the reply arrived and could not be used, and every such row is final (0).
    // A network error means no usable reply came, and the status or the loader decides whether it
    // is retryable. The over-long reply belongs to the second sort: 70000 bytes of text pass the
    // bound of 65536, so it is never read as XML.
    std::optional<std::string> adError, networkError;
    int retryable;
  } cases[] = {
      {"an image ad",
       R"({"body":")" + image + R"("})",
       "http://i/1.png",
       "Buy",
       "http://c/1",
       std::vector<std::string>{"http://p/1", "http://p/2"},
       {},
       {},
       0},
      {"a 202 reply is read as any other",
       R"({"status":202,"body":")" + image + R"("})",
       "http://i/1.png",
       "Buy",
       "http://c/1",
       std::vector<std::string>{"http://p/1", "http://p/2"},
       {},
       {},
       0},
      {"a text ad with an empty pixels list passes none",
       R"({"body":"<ad type=\"text\"><text>T</text><clickurl>http://c</clickurl><pixels/></ad>"})",
       {},
       "T",
       "http://c",
       {},
       {},
       {},
       0},
      {"the network's no-ad document", R"({"body":"<error>no ad</error>"})", {}, {}, {}, {}, "Missing clickURL", {}, 0},
      {"no text",
       R"({"body":"<ad type=\"text\"><clickurl>http://c</clickurl></ad>"})",
       {},
       {},
       {},
       {},
       "Missing text",
       {},
       0},
      {"an unsupported type",
       R"({"body":"<ad type=\"video\"/>"})",
       {},
       {},
       {},
       {},
       "ad.type \"video\" is unsupported",
       {},
       0},
      {"malformed XML",
       R"({"body":"<ad type=\"text\">"})",
       {},
       {},
       {},
       {},
       "Parser error: no element found at line 1, column 16",
       {},
       0},
      {"an empty body", R"({"body":""})", {}, {}, {}, {}, "Parser error: no element found at line 1, column 0", {}, 0},
      {"a reply above the size limit",
       R"({"body":"<ad type=\"text\">)" + std::string(70000, 'x') + R"(</ad>"})",
       {},
       {},
       {},
       {},
       {},
       "Reply too large",
       1},
      {"404", R"({"status":404,"body":"<ad/>"})", {}, {}, {}, {}, {}, "Network error", 0},
      {"500", R"({"status":500})", {}, {}, {}, {}, {}, "Network error", 1},
      {"dropped", R"({"drop":true})", {}, {}, {}, {}, {}, "Connection lost", 1},
  };
  // Positions in the parser messages count the body after JSON unescaping: the malformed row's
  // lone start tag is 16 characters long, so the missing end is reported at column 16, and for an
  // empty body at column 0. The no-ad document lacks both a click URL and a text, and the click
  // URL is the one reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service_.reset());
    ASSERT_TRUE(service_.script(NewsTestService::kAssets, kAdPath, {c.reply}));
    AdReply reply;
    // Cuts the assets folder off the base, leaving scheme, host and port, because the ad path lies
    // outside that folder.
    const std::string host = assets_.substr(0, assets_.find("/assets/"));
    ZVConnection::requestAD(settings_, sdk::URL::URLWithString(host + kAdPath + "?version=1.5&site_id=11"), OnAd,
                            &reply);
    ASSERT_TRUE(waitFor([&reply] { return reply.calls > 0; }));
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.imageURL, c.imageURL);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.clickURL, c.clickURL);
    EXPECT_EQ(reply.tracking, c.tracking);
    EXPECT_EQ(reply.adError, c.adError);
    EXPECT_EQ(reply.networkError, c.networkError);
    EXPECT_EQ(reply.retryable, c.retryable);
    // The image rows of the table all use the same 300 x 50 picture, so the presence of an image
    // URL is enough to know the expected size.
    EXPECT_EQ(reply.width, c.imageURL ? 300u : 0u);
    EXPECT_EQ(reply.height, c.imageURL ? 50u : 0u);
    // A dropped connection may be tried again by the loading system.
    auto sent = requestsFor(kAdPath);
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(sent.empty());
    for (const auto& request : sent) {
      EXPECT_EQ(request.accept, "text/xml");
      EXPECT_EQ(request.authorization, "") << "ad requests never carry the credential";
    }
  }
}

TEST_F(ZVConnectionTest, AReplySlowerThanTheTimeOutFailsRetryably) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList, {R"({"hold":"slow"})"}));
  Reply reply;
  ZVConnection::requestList(settings_, apiURL("category/list"), OnList, &reply);
  // Time may be advanced only once the service has the request; moved earlier, it would pass
  // before the load is waiting for its reply.
  ASSERT_TRUE(waitFor([this] { return requestsFor(kList).size() == 1; }));
  // 29 of the 30 seconds: the request has to survive this step.
  sdk::RunLoop::current().advance(kIdleTimeOut - 1);
  sdk::RunLoop::current().runUntilIdle();
  EXPECT_EQ(reply.calls, 0) << "still within the time-out";
  // 29 + 2 = 31 seconds without a byte, past the time-out by one.
  sdk::RunLoop::current().advance(2);
  ASSERT_TRUE(called(reply));
  EXPECT_EQ(reply.retryable, 1);
  EXPECT_EQ(reply.error, "Timed out");
}

TEST_F(ZVConnectionTest, CookiesLiveInTheNewsJarOnly) {
  auto shared = sdk::HTTPCookieStorage::sharedHTTPCookieStorage();
  sdk::URL api = apiURL("category/list");
  // Planted for the very address requested below, so a loader that used the shared storage would
  // send this cookie and fail the check on the first request.
  for (const auto& cookie : sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "shared=1; Path=/"}}, api))
    shared->setCookie(cookie);
  size_t sharedBefore = shared->cookies().size();

  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList,
                              {R"({"body":"[]","headers":{"Set-Cookie":"sid=abc; Path=/"}})", R"({"body":"[]"})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/a.png", {R"({"body":"png"})"}));
  // One after the other: the second request is made after the first has ended, so the jar already
  // holds the cookie when its header is built.
  for (int i = 0; i < 2; i++) {
    Reply reply;
    ZVConnection::requestList(settings_, api, OnList, &reply);
    ASSERT_TRUE(called(reply));
  }
  Reply asset;
  ZVConnection::requestURL(settings_, assetURL("a.png"), OnURL, &asset);
  ASSERT_TRUE(called(asset));

  std::vector<NewsTestService::Request> lists = requestsFor(kList);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].cookie, "") << "the shared storage's cookie is never sent";
  EXPECT_EQ(lists[1].cookie, "sid=abc") << "the first reply's cookie goes with the next request to its host";
  ASSERT_EQ(requestsFor("/assets/a.png").size(), 1u);
  EXPECT_EQ(requestsFor("/assets/a.png")[0].cookie, "") << "another host";
  EXPECT_EQ(shared->cookies().size(), sharedBefore) << "nothing filled into the shared storage";
  EXPECT_EQ(settings_->cookies->cookiesForURL(api).size(), 1u);
}

TEST_F(ZVConnectionTest, TheCredentialGoesOnlyToTheAPIOverHTTPS) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList, {R"({"body":"[]"})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, "/api/1.0/picture.png", {R"({"body":"png"})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/pixel.gif", {R"({"body":"gif"})"}));
  // Leads from the API over HTTPS to the assets over plain HTTP: the request starts out entitled
  // to the credential and loses that right on the way.
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, "/api/1.0/away",
                              {R"({"status":302,"headers":{"Location":")" + assets_ + R"(pixel.gif"}})"}));
  Reply list, entry, pixel, away;
  ZVConnection::requestListWithAcceptType(settings_, apiURL("category/list"), "application/json;version=1", OnList,
                                          &list);
  ZVConnection::requestURLWithEntry(settings_, apiURL("picture.png"), folder_ + "/picture", OnEntry, &entry);
  ZVConnection::requestURL(settings_, assetURL("pixel.gif"), OnURL, &pixel);
  ASSERT_TRUE(called(list) && called(entry) && called(pixel));
  ZVConnection::requestURL(settings_, apiURL("away"), OnURL, &away);
  ASSERT_TRUE(called(away));
  // Shows that the redirect was followed to its end; otherwise the missing credential at the
  // target would prove nothing.
  EXPECT_EQ(away.body, "gif");

  std::vector<NewsTestService::Request> lists = requestsFor(kList);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].authorization, kCredential);
  EXPECT_EQ(lists[0].accept, "application/json;version=1");
  EXPECT_EQ(lists[0].userAgent, kUserAgent);
  ASSERT_EQ(requestsFor("/api/1.0/picture.png").size(), 1u);
  EXPECT_EQ(requestsFor("/api/1.0/picture.png")[0].authorization, "") << "cache downloads never carry it";
  EXPECT_EQ(requestsFor("/api/1.0/picture.png")[0].userAgent, kUserAgent);
  std::vector<NewsTestService::Request> pixels = requestsFor("/assets/pixel.gif");
  ASSERT_EQ(pixels.size(), 2u) << "the pixel, and the redirect's target";
  for (const auto& request : pixels) EXPECT_EQ(request.authorization, "") << "plain HTTP, another host";
  // The first hop did carry the credential, so its absence at the pixel comes from the redirect
  // and not from a request that never had it.
  EXPECT_EQ(requestsFor("/api/1.0/away")[0].authorization, kCredential);

  // Hosts the service cannot stand in for, asked of the request itself.
  struct Case {
    const char* url;
    // True only when scheme, host and port all match the API base. Upper case in the host and
    // another path make no difference; plain HTTP, another port, the default port and a longer
    // host that merely begins with the right one do.
    bool authorized;
  };
  std::string port = std::to_string(*settings_->apiBase.port());
  const Case cases[] = {
      {"https://right.test:PORT/api/1.0/category/list", true}, {"https://RIGHT.test:PORT/other/path", true},
      {"http://right.test:PORT/api/1.0/category/list", false}, {"https://right.test:1/api/1.0/category/list", false},
      {"https://right.test/api/1.0/category/list", false},     {"https://tracker.test:PORT/pixel", false},
      {"https://right.test.evil.test:PORT/api", false},
  };
  for (const Case& c : cases) {
    std::string text = c.url;
    text.replace(text.find("PORT") == std::string::npos ? text.size() : text.find("PORT"),
                 text.find("PORT") == std::string::npos ? 0 : 4, port);
    SCOPED_TRACE(text);
    sdk::URLRequest request = ZVConnection::makeRequest(*settings_, sdk::URL::URLWithString(text), std::nullopt, true);
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization").has_value(), c.authorized);
    // With allowAuth false the header stays out even for the addresses that would qualify; ad
    // requests and cache downloads rely on this.
    EXPECT_FALSE(ZVConnection::makeRequest(*settings_, sdk::URL::URLWithString(text), std::nullopt, false)
                     .valueForHTTPHeaderField("Authorization")
                     .has_value());
  }
  zarvo::NewsFetchSettings injected = *settings_;
  // A line break inside a header value would begin a second header, so such a credential has to be
  // left out entirely, even for the API's own address.
  injected.authorization = "Bearer x\r\nX-Injected: 1";
  EXPECT_FALSE(ZVConnection::makeRequest(injected, settings_->apiBase, std::nullopt, true)
                   .valueForHTTPHeaderField("Authorization")
                   .has_value());
}

TEST_F(ZVConnectionTest, TheCredentialComesFromTheUserDefaults) {
  sdk::UserDefaults::standard()->setObject(sdk::Value(std::string(kCredential)), zarvo::kNewsAPIAuthorizationKey);
  // The host setting is what entitles the first address below and refuses the second, which
  // differs from it in nothing but the host.
  sdk::UserDefaults::standard()->setObject(sdk::Value(std::string("news.example.com")), kNewsAPIHostKey);
  zarvo::NewsFetchSettings settings = zarvo::NewsFetchSettings::fromUserDefaults(nullptr, "");
  EXPECT_EQ(settings.authorization, kCredential);
  EXPECT_TRUE(settings.mayAuthorize(sdk::URL::URLWithString("https://news.example.com/api/1.0/x")));
  EXPECT_FALSE(settings.mayAuthorize(sdk::URL::URLWithString("https://ads.example.com/api/1.0/x")));
  // The host stays set, so the refusal that follows can come only from the missing credential.
  sdk::UserDefaults::standard()->removeObjectForKey(zarvo::kNewsAPIAuthorizationKey);
  EXPECT_FALSE(zarvo::NewsFetchSettings::fromUserDefaults(nullptr, "")
                   .mayAuthorize(sdk::URL::URLWithString("https://news.example.com/api/1.0/x")))
      << "no credential is built in";
}

TEST_F(ZVConnectionTest, TheLastRequestToEndTellsTheFirstRunFlowOnce) {
  // One reply is held back and the other comes at once, so that the in-flight count goes 2, 1, 0
  // in steps the test can watch.
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList, {R"({"hold":"first"})", R"({"body":"[]"})"}));
  Reply first, second;
  ZVConnection::requestList(settings_, apiURL("category/list"), OnList, &first);
  ZVConnection::requestList(settings_, apiURL("category/list"), OnList, &second);
  // Read before the loop has turned: a request counts from the moment it is started.
  EXPECT_EQ(ZVConnection::requestsInFlight(), 2);
  // The sum is awaited, as either request may reach the service first and so be the one that is
  // held.
  ASSERT_TRUE(waitFor([&] { return first.calls + second.calls == 1; }));
  EXPECT_EQ(ZVConnection::requestsInFlight(), 1);
  // Only this one bit is looked at here, while the last check compares the whole value: after the
  // reset in SetUp nothing else may have been set.
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup) & FirstStartup::kNewsRequestsFinished, 0)
      << "one request is still out";
  ASSERT_TRUE(service_.release("first"));
  ASSERT_TRUE(waitFor([&] { return first.calls + second.calls == 2; }));
  EXPECT_EQ(ZVConnection::requestsInFlight(), 0);
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup), FirstStartup::kNewsRequestsFinished);
}

class ZVConnectionWebPTest : public ZVConnectionTest {
 protected:
  // The WebP body as the service serves it, written to a file for dwebp.
  std::string rawWebP(const std::string& path) {
    // Fetched through getURL, which passes the body on untouched, whereas addCacheURL would
    // re-encode it; this is what gives dwebp the original.
    Reply reply;
    ZVConnection::requestURL(settings_, assetURL(path), OnURL, &reply);
    EXPECT_TRUE(called(reply));
    std::string file = folder_ + "/" + path;
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before dwebp or ReadFile opens it.
    std::ofstream(file, std::ios::binary) << reply.body;
    return file;
  }
};

TEST_F(ZVConnectionWebPTest, PicturesAreStoredAsPNGWithAlphaAndJPEGWithout) {
  struct Case {
    bool alpha;
    int largest;  // tolerance against dwebp
    double mean;
  };
  // PNG keeps the pixels, so it may differ from dwebp by 1 at most; JPEG loses some, so a single
  // channel may be off by 40 if the mean stays within 2. For 120 x 80 RGBA that is 38400 samples,
  // and a mean of 0.01 allows a total difference of 384.
  for (const Case& c : {Case{true, 1, 0.01}, Case{false, 40, 2.0}}) {
    SCOPED_TRACE(c.alpha ? "alpha" : "opaque");
    std::string path = c.alpha ? "alpha.webp" : "opaque.webp";
    std::string webp =
        std::string(R"({"webp":{"width":120,"height":80,"alpha":)") + (c.alpha ? "true" : "false") + "}}";
    ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/" + path, {webp}));
    Reply reply = download(path, folder_ + "/entry-" + path);
    EXPECT_EQ(reply.error, "");
    EXPECT_FALSE(reply.bodyPresent) << "no content type is passed";
    std::string stored = ReadFile(folder_ + "/entry-" + path);
    Pixels ours = c.alpha ? DecodePNG(stored) : DecodeJPEG(stored);
    // Doubles as the check of the stored format: for the alpha case DecodePNG gives width 0 when
    // the entry is not a PNG.
    ASSERT_EQ(ours.width, 120) << "stored as " << (c.alpha ? "PNG" : "JPEG");
    ASSERT_EQ(ours.height, 80);
    Pixels reference = ReferenceRGBA(rawWebP(path));
    ASSERT_EQ(reference.width, 120);
    int largest;
    double mean;
    Compare(ours, reference, &largest, &mean);
    EXPECT_LE(largest, c.largest);
    EXPECT_LE(mean, c.mean);
  }
}

TEST_F(ZVConnectionWebPTest, BodiesThatAreNotWholePicturesAreStoredAsTheyCame) {
  // A VP8L header that claims 16384 x 16384 pixels, with no picture behind it.
  std::string oversized(
      "RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\xff\xff\xff\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00", 34);
  // The oversized body is refused for its claim alone: 16384 x 16384 pixels at 4 bytes each would
  // take 1 GiB to decode, though the file has only 34 bytes.
  struct Case {
    const char* name;
    std::string body;
    news_fetch::NewsWebPTranscode result;
  };
  std::vector<Case> cases = {
      {"not WebP", "GIF89a", news_fetch::NewsWebPTranscode::kNotWebP},
      {"empty", "", news_fetch::NewsWebPTranscode::kNotWebP},
      {"oversized", oversized, news_fetch::NewsWebPTranscode::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // transcodeNewsWebP works on the string it is given, so it gets a copy and the case keeps the
    // original to compare with.
    std::string body = c.body;
    EXPECT_EQ(news_fetch::transcodeNewsWebP(body), c.result);
    EXPECT_EQ(body, c.body);
  }

  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/cut.webp",
                              {R"({"webp":{"width":120,"height":80,"alpha":true,"truncate":200}})"}));
  Reply reply = download("cut.webp", folder_ + "/cut");
  EXPECT_EQ(reply.error, "");
  std::string raw = ReadFile(rawWebP("cut.webp"));
  // Makes sure the service really cut the picture at 200 bytes; the comparison with the stored
  // entry below would hold for a whole body too if neither had been re-encoded.
  ASSERT_EQ(raw.size(), 200u);
  EXPECT_EQ(ReadFile(folder_ + "/cut"), raw);
  std::string body = raw;
  EXPECT_EQ(news_fetch::transcodeNewsWebP(body), news_fetch::NewsWebPTranscode::kIncomplete);
}

TEST_F(ZVConnectionWebPTest, FailuresOfACacheDownload) {
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/a.webp", {R"({"webp":{}})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/gone.webp", {R"({"status":404})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/busy.webp", {R"({"status":503})"}));
  // The body's temporary file goes beside the entry, so a folder that does not exist stops the
  // download although the reply itself is a success. The failure is retryable, as is a 503, while
  // a 404 is final.
  Reply unwritable = download("a.webp", folder_ + "/no-such-folder/a");
  EXPECT_EQ(unwritable.retryable, 1);
  EXPECT_EQ(unwritable.error, "I/O error");
  Reply gone = download("gone.webp", folder_ + "/gone");
  EXPECT_EQ(gone.retryable, 0);
  EXPECT_EQ(gone.error, "Server error");
  Reply busy = download("busy.webp", folder_ + "/busy");
  EXPECT_EQ(busy.retryable, 1);
  EXPECT_EQ(busy.error, "Server error");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/gone")) << "nothing is written for a failure";
}

// The four request kinds, and what any of their callbacks said, alike.
enum class Kind { kURL, kList, kAD, kEntry };

// Has no default case, so a compiler that warns about unhandled enumerators points here when a
// kind is added. The names go into the traces, which tell the nested loops' failures apart.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kURL: return "getURL";
    case Kind::kList: return "getList";
    case Kind::kAD: return "getAD";
    case Kind::kEntry: return "addCacheURL";
  }
  return "";
}

// The largest body the fetcher keeps for a reply of the kind.
size_t BoundOf(Kind kind) {
  // Spells out the two special bounds; getURL and getList share the document bound through the
  // default.
  switch (kind) {
    case Kind::kAD: return kAdBound;
    case Kind::kEntry: return kCacheDownloadBound;
    default: return kDocumentBound;
  }
}

struct Outcome {
  int calls = 0;
  int retryable = -1;
  std::string error;  // the message, or for ads the network error, else the ad error
  // Stays 0 for failures, for ads and for cache downloads, as none of these hand over a body; an
  // entry's size has to be read from its file.
  size_t length = 0;
};

void OnURLOutcome(void* data, const char* body, size_t length, int retryable, const char* error) {
  auto* outcome = static_cast<Outcome*>(data);
  outcome->calls++;
  outcome->retryable = retryable;
  outcome->error = error ? error : "";
  outcome->length = body ? length : 0;
}

void OnListOutcome(void* data, const char* body, size_t length, int retryable, const char* error, const char*,
                   const char*, const char*) {
  OnURLOutcome(data, body, length, retryable, error);
}

void OnAdOutcome(void* data, const char*, const char*, uint32_t, uint32_t, const char*, const char* const*,
                 int retryable, const char* adError, const char* networkError) {
  auto* outcome = static_cast<Outcome*>(data);
  outcome->calls++;
  outcome->retryable = retryable;
  // A network error wins over an ad error, and "" stands for neither, so all four kinds can be
  // compared by one text.
  outcome->error = networkError ? networkError : adError ? adError : "";
}

void OnEntryOutcome(void* data, const char*, int retryable, const char* error) {
  // Passes a null body, which leaves the length at 0; the content type is not of interest to these
  // tests.
  OnURLOutcome(data, nullptr, 0, retryable, error);
}

// The news fetcher's lines of the log while it lives.
class FetcherLines {
 public:
  FetcherLines() {
    // The sink belongs to the process and holds `this`, so one such object may live at a time and
    // its destructor must take the sink away. Lines from elsewhere are dropped before the lock is
    // taken.
    sdk::Log::setSink([this](const std::string& line) {
      if (line.find("News fetcher:") == std::string::npos) return;
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    });
  }
  // Runs before the list and the lock are destroyed, so no later log line reaches them.
  ~FetcherLines() { sdk::Log::setSink({}); }
  // The lines logged since the last take.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    // Hands the lines over and leaves an empty list in one step under the lock, so a line is
    // returned by exactly one take.
    return std::exchange(lines_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A service that goes wrong on purpose: the sdk's loopback test server, whose /hostile/
// paths send endless, huge, dripped and cut replies.
class ZVConnectionHostileTest : public testing::Test {
 protected:
  // Like the other fixture, but without a cookie jar, credential or user agent: these tests are
  // about how requests end, not about what they send.
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    FirstStartup::resetForTesting();
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    // Loopback alone counts as a network, whatever this machine's interfaces.
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-zvhostile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    settings_ = std::make_shared<zarvo::NewsFetchSettings>();
    // The highest mark is kept for the process, so an earlier test's large body would hide what
    // this one keeps.
    ZVConnection::resetMostBytesKept();
  }
  void TearDown() override {
    // A test that failed half-way left its requests running: they end here, into outcomes
    // the fixture still holds, and none is left to call back into the next test.
    ZVConnection::cancelAllForTesting();
    // Cancelled requests report from the main queue, so the loop has to turn before the count can
    // reach 0. Only after that may the reachability, the clock and the folder be put back.
    EXPECT_TRUE(waitFor([] { return ZVConnection::requestsInFlight() == 0; }));
    sdk::ReachabilityMonitor::useSystemState();
    sdk::Clock::useRealTime();
    FirstStartup::resetForTesting();
    sdk::UserDefaults::resetStandard();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool waitFor(const std::function<bool()>& condition) { return WaitTurningTheLoop(condition, 30); }

  // Starts a request of the kind; what its callback says goes to an outcome the fixture
  // holds until its end, so that a request a failed test left running never calls back
  // into a test's frame that is gone.
  Outcome& start(Kind kind, const std::string& url) {
    // Growing a deque at its end leaves the existing elements where they are, so the pointers
    // given to requests still in flight stay valid; in a vector they would not.
    Outcome* outcome = &outcomes_.emplace_back();
    sdk::URL address = sdk::URL::URLWithString(url);
    switch (kind) {
      case Kind::kURL: ZVConnection::requestURL(settings_, address, OnURLOutcome, outcome); break;
      case Kind::kList: ZVConnection::requestList(settings_, address, OnListOutcome, outcome); break;
      case Kind::kAD: ZVConnection::requestAD(settings_, address, OnAdOutcome, outcome); break;
      case Kind::kEntry:
        // Every cache download of a test uses this one entry path, so a test that looks at the
        // entry after several downloads must remove it in between.
        ZVConnection::requestURLWithEntry(settings_, address, folder_ + "/entry", OnEntryOutcome, outcome);
        break;
    }
    return *outcome;
  }

  // The files of the cache folder.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // Lists whatever lies in the folder, a download's temporary file included, so an empty list
    // shows that neither an entry nor a partial file stayed behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  sdk_test::TestHTTPServer server_;
  std::string folder_;
  ZVConnection::Settings settings_;
  std::deque<Outcome> outcomes_;  // stable addresses: the callbacks' data
};

TEST_F(ZVConnectionHostileTest, EveryKindEndsAnEndlessOrHugeReplyAtItsBound) {
  struct Source {
    const char* path;
    bool streamed;  // the bound is found in the body, not in the announced length
  };
  // 4096 MiB is 2^32 bytes, far above every kind's bound and one more than a 32-bit length can
  // hold; cut to 32 bits it would read as 0 and seem to fit.
  const Source sources[] = {{"/hostile/endless", true}, {"/hostile/big?mib=4096", false}};
  for (Kind kind : {Kind::kURL, Kind::kList, Kind::kAD, Kind::kEntry}) {
    for (const Source& source : sources) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + source.path);
      ZVConnection::resetMostBytesKept();
      Outcome& outcome = start(kind, server_.http(source.path));
      ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; }));
      EXPECT_EQ(outcome.calls, 1);
      EXPECT_EQ(outcome.error, "Reply too large");
      EXPECT_EQ(outcome.retryable, 1);
      // This mark counts the bytes written to a cache download's file as well as those in memory,
      // so the check is a real one for all four kinds.
      EXPECT_LE(ZVConnection::mostBytesKept(), BoundOf(kind)) << "never more than the bound is kept";
      // Half the bound is asked for and not the bound itself, since how close the kept bytes come
      // to it depends on the size of the pieces in which the body arrives.
      if (source.streamed)
        EXPECT_GT(ZVConnection::mostBytesKept(), BoundOf(kind) / 2) << "the body was read up to its bound";
      else
        EXPECT_EQ(ZVConnection::mostBytesKept(), 0u) << "a reply that announces more is not read";
      EXPECT_EQ(ZVConnection::bytesHeld(), 0u) << "the request let its body go";
      EXPECT_EQ(files(), std::vector<std::string>()) << "no entry, no partial file";
    }
  }
}

// Each kind's bound to the byte: a body of exactly the bound is taken, one byte more ends
// as too large, whether the reply announces its length or not.
TEST_F(ZVConnectionHostileTest, EveryKindTakesABodyOfItsBoundAndNotAByteMore) {
  const struct {
    Kind kind;
    size_t bound;
  } rows[] = {{Kind::kURL, kDocumentBound},
              {Kind::kList, kDocumentBound},
              {Kind::kAD, kAdBound},
              {Kind::kEntry, kCacheDownloadBound}};
  for (const auto& row : rows) {
    for (bool announced : {true, false}) {
      // For an ad reply these are 65536 and 65537 bytes. An announced length is judged from the
      // reply's head, an unannounced one by counting the body, so both ways need their own check
      // at the edge.
      for (size_t length : {row.bound, row.bound + 1}) {
        SCOPED_TRACE(std::string(KindName(row.kind)) + ", " + std::to_string(length) + " bytes, " +
                     (announced ? "with" : "without") + " a length");
        std::error_code ignored;
        // An entry left by the row before would make the check that nothing was written fail, and
        // could stand in for a download that wrote nothing.
        std::filesystem::remove(folder_ + "/entry", ignored);
        Outcome& outcome =
            start(row.kind, server_.http("/bytes?n=" + std::to_string(length) + (announced ? "" : "&length=0")));
        ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; }));
        if (length > row.bound) {
          EXPECT_EQ(outcome.error, "Reply too large");
          EXPECT_FALSE(std::filesystem::exists(folder_ + "/entry"));
          continue;
        }
        // Comes before the ad kind is skipped, so that an ad reply of exactly its bound is shown
        // to get as far as the parser.
        EXPECT_NE(outcome.error, "Reply too large");
        if (row.kind == Kind::kAD) continue;  // the bytes are no ad document: an ad error
        EXPECT_EQ(outcome.error, "");
        if (row.kind == Kind::kEntry)
          EXPECT_EQ(std::filesystem::file_size(folder_ + "/entry", ignored), length);
        else
          EXPECT_EQ(outcome.length, length);
      }
    }
  }
}

TEST_F(ZVConnectionHostileTest, AnEndlessBodyOfAFailureEndsAsItsStatusSays) {
  struct Case {
    Kind kind;
    const char* error;
  };
  const Case cases[] = {
      {Kind::kURL, "Error"},
      {Kind::kList, "Need update or error"},
      {Kind::kAD, "Network error"},
      {Kind::kEntry, "Server error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    // The body never ends, so the request can finish only by passing its bound. It must then
    // report the 404 and not "Reply too large", which would make a final failure look retryable.
    Outcome& outcome = start(c.kind, server_.http("/hostile/endless?status=404"));
    ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; }));
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.retryable, 0);
    // The mark is not reset between the cases, so a 0 here covers the kinds already tried as well.
    EXPECT_EQ(ZVConnection::mostBytesKept(), 0u) << "a failure's body is never kept";
  }
  // A 202's body is dropped as well; it still ends as a success.
  Outcome& accepted = start(Kind::kList, server_.http("/hostile/endless?status=202"));
  ASSERT_TRUE(waitFor([&] { return accepted.calls > 0; }));
  EXPECT_EQ(accepted.error, "");
  // Length 0 together with the empty error tells this success apart from a body cut off at the
  // bound.
  EXPECT_EQ(accepted.length, 0u);
}

// A reply whose status fails the request is logged as it ends, once, with the request's
// address and the status, for every kind, whether waiting may mend it or not.
TEST_F(ZVConnectionHostileTest, AFailingStatusIsLoggedWithTheAddressAndTheStatus) {
  FetcherLines log;
  // One final status and one retryable one, as the log line must not depend on which it is.
  for (int status : {404, 503}) {
    for (Kind kind : {Kind::kURL, Kind::kList, Kind::kAD, Kind::kEntry}) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(status));
      // Empties the list, so the comparison below sees this request's lines alone; comparing the
      // whole list also catches a second line for the same failure.
      log.take();
      const std::string url = server_.http("/respond?status=" + std::to_string(status) + "&body=no");
      Outcome& outcome = start(kind, url);
      ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; }));
      EXPECT_EQ(outcome.retryable, status == 404 ? 0 : 1);
      EXPECT_EQ(log.take(), std::vector<std::string>{"News fetcher: " + url + " failed: the reply's status " +
                                                      std::to_string(status)});
    }
  }
}

TEST_F(ZVConnectionHostileTest, AReplyDrippedFasterThanTheTimeOutEndsAtTheTimeLimit) {
  for (Kind kind : {Kind::kList, Kind::kEntry}) {
    SCOPED_TRACE(KindName(kind));
    ZVConnection::resetMostBytesKept();
    FetcherLines log;
    Outcome& outcome = start(kind, server_.http("/hostile/drip?every=0.02"));
    // Time moves on in steps well within the idle time-out, each one only once another
    // byte has come, so the load is never idle: to half a second short of the limit, then
    // past it.
    std::vector<double> steps(size_t(kTimeLimit / 10) - 1, 10.0);
    // 120 / 10 - 1 gives 11 steps of 10 seconds; 110 + 9.5 = 119.5 stops just short of the limit,
    // and the last step of 1 second ends at 120.5.
    steps.push_back(9.5);
    steps.push_back(1);
    double elapsed = 0;
    for (double step : steps) {
      // The server adds a byte every 0.02 seconds of real time, and each one kept raises the mark.
      // Waiting for a rise before each step starts the idle time anew, so no step of 10 seconds
      // comes near the 30 seconds of the time-out.
      size_t before = ZVConnection::mostBytesKept();
      ASSERT_TRUE(waitFor([&] { return ZVConnection::mostBytesKept() > before || outcome.calls > 0; }));
      // Leaves `elapsed` at the time at which the request was found to have ended, which the check
      // at the end relies on.
      if (outcome.calls) break;
      sdk::RunLoop::current().advance(step);
      elapsed += step;
      sdk::RunLoop::current().runUntilIdle();
    }
    ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; })) << "still loading after " << elapsed << " s";
    EXPECT_EQ(outcome.error, "Took too long");
    EXPECT_EQ(outcome.retryable, 1);
    EXPECT_EQ(log.take(), std::vector<std::string>{"News fetcher: " + server_.http("/hostile/drip?every=0.02") +
                                                    " failed: Took too long"});
    // Only a request still alive at 119.5 seconds gets the last step; one that ended sooner breaks
    // out of the loop with a smaller sum and fails here.
    EXPECT_EQ(elapsed, kTimeLimit + 0.5) << "it ends once the limit has passed, not before";
    EXPECT_EQ(files(), std::vector<std::string>());
  }
}

// A port on which nothing listens.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // Stays 0 when the socket cannot be bound or asked for its name.
  int port = 0;
  // The address has port 0, so the system picks a free one and getsockname tells which. The socket
  // is never made to listen, so a connection to that port is refused.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

TEST_F(ZVConnectionHostileTest, FailuresCarryTheReasonTheLoaderKnows) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  struct Case {
    const char* name;
    std::string url;
    const char* error;
    // Separates the failures before the server was reached, which come as kNewsFlowUnreachable,
    // from the others in the table, which are retryable as 1.
    bool unreachable;      // the server was never reached: retryable as kNewsFlowUnreachable
    bool offline = false;  // the system reports no network
    double advance = 0;    // virtual seconds to let pass once the server has the request
  };
  const Case cases[] = {
      {"refused", refused, "Connection refused", true},
      {"refused without a network", refused, "No network", true, true},
      {"unknown host", "http://nowhere.invalid:" + std::to_string(server_.httpPort()) + "/x", "Unknown host", true},
      {"idle", server_.http("/slow?delay=300"), "Timed out", false, false, kIdleTimeOut + 1},
      {"untrusted certificate", server_.https("/hello", "selfsigned.test"), "Secure connection failed", false},
      {"cut short", server_.http("/hostile/short"), "Connection lost", false},
      {"reset", server_.http("/hostile/reset"), "Connection lost", false},
      {"no answer", server_.http("/drop"), "Connection lost", false},
      {"redirect loop", server_.http("/redirect/40"), "Too many redirects", false},
      {"too large", server_.http("/hostile/big?mib=4096"), "Reply too large", false},
  };
  FetcherLines log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, so the one without a network does not affect those after it. Both refused
    // rows use the same address: only the reported state of the network turns "Connection refused"
    // into "No network".
    sdk::ReachabilityMonitor::setAccessType(c.offline ? 0u : uint32_t(sdk::kReachabilityReachable));
    for (Kind kind : {Kind::kURL, Kind::kList, Kind::kAD, Kind::kEntry}) {
      SCOPED_TRACE(KindName(kind));
      log.take();
      // The kinds tried before have already left /slow in the server's log, so its arrival has to
      // be recognised by the count rising above this one.
      size_t slowSeen = c.advance > 0 ? Count(server_.fetch("/log"), "/slow") : 0;
      Outcome& outcome = start(kind, c.url);
      if (c.advance > 0) {
        ASSERT_TRUE(waitFor([&] { return Count(server_.fetch("/log"), "/slow") > slowSeen; }));
        // 31 virtual seconds, past the idle time-out but well within the limit of 120, so the
        // reason can only be "Timed out".
        sdk::RunLoop::current().advance(c.advance);
      }
      ASSERT_TRUE(waitFor([&] { return outcome.calls > 0; }));
      EXPECT_EQ(outcome.error, c.error);
      EXPECT_EQ(outcome.retryable, c.unreachable ? kNewsFlowUnreachable : 1);
      // One line of the log for the request, naming its address and why it failed.
      std::vector<std::string> lines = log.take();
      // An assertion, as the next check reads the first line and must not do so on an empty list.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.url + " failed: " + c.error), std::string::npos) << lines[0];
    }
  }
}

}  // namespace
