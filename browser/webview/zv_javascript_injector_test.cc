// The response filter, the search for the script's place in a page, and the bridge
// requests of the navigation decision.
#include "browser/webview/zv_javascript_injector.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/page_bridge.h"
#include "browser/webview/testing/run_tool.h"
#include "browser/webview/zv_javascript_injections.h"
#include "net/protocols/common_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/url_response.h"

namespace zarvo {
namespace {

// --- Where the script goes ---

TEST(FindInjectionLocationTest, AnchorRules) {
  // "|" marks where the script goes; rows without one get no script.
  const struct {
    // Printed when a check fails, to tell which row it was.
    const char* what;
    // The marker is removed before the search, so its position in this text equals the expected
    // offset.
    std::string page;
  } rows[] = {
      {"after the head tag", "<html><head>|<title>t</title></head><body>x</body></html>"},
      {"a script before the head: before the closing head tag",
       "<html><script>x()</script><head><title>t</title>|</head><body></body>"},
      {"capitals and white space in the brackets", "<HTML>< HEAD lang=\"en\" >|<TITLE>t</TITLE>"},
      {"a spaced closing head tag", "<script></script><head>|< / HEAD >"},
      {"a no-break space (Latin-1) is white space", "<\xA0head>|<p>"},
      {"a body only: before the body tag", "|<body>text</body>"},
      {"a body after the first script: before that script", "<p>a</p>|<script>s()</script><body>"},
      {"an html tag only: after it", "<!DOCTYPE html><html lang=en>|<p>x</p>"},
      {"a head tag without its '>' does not count", "<html>|<head"},
      {"only a script: before it", "text |<script src=a.js></script> more"},
      {"no anchor at all", "<p>just a <b>fragment</b></p>"},
      {"an unclosed script tag is no anchor", "<p>x</p><script"},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    std::string page = row.page;
    size_t marker = page.find('|');
    // Only a marker that was found may be erased; erase would throw for npos.
    if (marker != std::string::npos) page.erase(marker, 1);
    ZVRange found = ZVJavaScriptInjector::findInjectionLocation(page);
    // Both cases are checked by one comparison: a row without a marker expects kZVNotFound.
    EXPECT_EQ(found.location, marker == std::string::npos ? kZVNotFound : marker) << row.what;
    // The length is 0 in every row, found or not, because the result is an insertion point and not
    // a tag.
    EXPECT_EQ(found.length, 0u) << row.what;
  }
}

// The title starts at byte 33 but at character 26, so an offset counted in characters would fail
// here.
TEST(FindInjectionLocationTest, OffsetsAreBytesInMultibyteText) {
  std::string page = "<p>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p><html><head><title>x";
  EXPECT_EQ(ZVJavaScriptInjector::findInjectionLocation(page).location, page.find("<title>"));
}

// --- The response filter ---

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Describes a load for MakeLoad. The defaults make one the filter accepts, so a test changes just
// the property it is about.
struct Load {
  std::string url = "http://a.test/page";
  std::string mainDocument = "";  // the URL itself when empty
  // Whether the request carries a web view's identifier.
  bool marked = true;
  std::string type = "text/html";
  bool http = true;
};

// Builds a protocol object that already has its response, so the filter can be tested without any
// network traffic.
std::shared_ptr<CommonURLProtocol> MakeLoad(const Load& load) {
  sdk::URLRequest request(U(load.url));
  request.setMainDocumentURL(U(load.mainDocument.empty() ? load.url : load.mainDocument));
  // The filter asks whether an identifier is set and compares it with nothing, so the number is
  // arbitrary.
  if (load.marked) setWebViewIdentifier(request, 7);
  auto protocol = std::make_shared<CommonURLProtocol>(request, nullptr, nullptr);
  std::shared_ptr<const sdk::URLResponse> response;
  if (load.http) {
    sdk::HTTPHeaderFields fields;
    // The filter compares the bare type, so the accepted loads also depend on MIMEType leaving out
    // the charset parameter.
    fields.setValue(load.type + "; charset=utf-8", "Content-Type");
    response = std::make_shared<sdk::HTTPURLResponse>(U(load.url), 200, "HTTP/1.1", fields);
  } else {
    // The type is still the load's own, HTML by default, so the filter can turn this one away only
    // because it is not an HTTP response.
    response = std::make_shared<sdk::URLResponse>(U(load.url), load.type, -1, "utf-8");
  }
  // The filter reads the response from the load; until it is handed over, chunks pass unchanged.
  protocol->handleResponse(response, false);
  return protocol;
}

// Gives each test the real WebView.js in a bundle of its own, and an injector that is not
// registered with the connections monitor.
class FilterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The bundle's page script, so that the element is the one pages get.
    bundle_ = std::filesystem::temp_directory_path() / ("zarvo-injector-test-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, since copy_file fails
    // when the target exists.
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_);
    std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / "WebView.js", bundle_ / "WebView.js");
    // This has to run before a test first asks for the element, because the script is read from
    // the bundle at that moment and then kept.
    sdk::AppHome::setupTemporary(bundle_.string());
  }
  void TearDown() override { std::filesystem::remove_all(bundle_); }

  // The chunks as the web view gets them.
  std::vector<std::string> filter(const std::shared_ptr<CommonURLProtocol>& load,
                                  const std::vector<std::string>& chunks) {
    std::vector<std::string> out;
    // Chunks go through in order on one load, since the load's flag carries the state from one
    // chunk to the next.
    for (const std::string& chunk : chunks) out.push_back(injector_.filterConnection(load, chunk));
    return out;
  }

  std::filesystem::path bundle_;
  // Constructed before SetUp creates the bundle, which works because nothing is read until first
  // use.
  ZVJavaScriptInjections injections_;
  // Declared after injections_, so it is initialised after it and destroyed before it, as the
  // reference it holds requires.
  ZVJavaScriptInjector injector_{injections_};
};

std::string Join(const std::vector<std::string>& chunks) {
  std::string all;
  for (const auto& c : chunks) all += c;
  return all;
}

// A chunked page: "|" marks where the script must appear (in the chunk holding it).
struct ChunkedPage {
  const char* what;
  // One page in the pieces in which it arrives; exactly one piece holds the marker.
  std::vector<std::string> chunks;
};

// Used by two tests, one comparing bytes and one comparing parsed pages. In the last row the
// second chunk has a head tag of its own, which must stay as it is because the load already has
// its script.
const ChunkedPage kPages[] = {
    {"head first", {"<!DOCTYPE html>\n<html><head>|<title>T</title></head>", "<body><p>x</p></body></html>"}},
    {"a script before the head",
     {"<html><script>var a = 1;</script><head><title>T</title>|</head><body>b</body></html>"}},
    {"a body only", {"|<body>only text</body>"}},
    {"capitals and spaced brackets", {"<HTML >\n<HEAD  class=\"x\" >|<TITLE>T</TITLE></HEAD ><BODY\n>b</BODY></HTML>"}},
    {"multibyte UTF-8",
     {"<!DOCTYPE html><html lang=\"fr\"><head>|<meta charset=\"utf-8\"><title>\xC3\xA9t\xC3\xA9 "
      "\xE2\x82\xAC</title></head><body>\xF0\x9F\x98\x80</body></html>"}},
    {"no anchor in the first chunk: the next one takes it", {"<!-- a long comment ", "-->|<body><p>x</p></body>"}},
    {"a later chunk is untouched", {"<html><head>|<title>a</title>", "</head><head><body>x</body></html>"}},
};

// Takes the marker out of each page, filters the chunks, and expects the element at the marker's
// place and every other chunk byte for byte as it was.
TEST_F(FilterTest, PutsTheScriptOnceIntoTheFirstChunkWithAnAnchor) {
  const std::string& element = injections_.injectionData();
  for (const ChunkedPage& page : kPages) {
    std::vector<std::string> input = page.chunks;
    size_t chunk = 0, offset = std::string::npos;
    for (size_t i = 0; i < input.size(); i++) {
      // The assignment keeps the offset for use after the loop; it stays npos when no chunk has a
      // marker, and the assertion below then reports the row.
      if ((offset = input[i].find('|')) != std::string::npos) {
        input[i].erase(offset, 1);
        chunk = i;
        break;
      }
    }
    ASSERT_NE(offset, std::string::npos) << page.what;
    // Each page needs a new load, because the injected flag of a used one would stop the filter.
    auto load = MakeLoad({});
    std::vector<std::string> out = filter(load, input);
    for (size_t i = 0; i < input.size(); i++) {
      // Covers the chunks on both sides of the marked one: earlier ones hold no anchor, later ones
      // come after the flag is set.
      if (i != chunk) {
        EXPECT_EQ(out[i], input[i]) << page.what << ", chunk " << i;
        continue;
      }
      std::string expected = input[i];
      expected.insert(offset, element);
      EXPECT_EQ(out[i], expected) << page.what;
    }
    EXPECT_TRUE(load->isScriptInjected()) << page.what;
  }
}

// Each row breaks one condition of the filter, and the page must come back unchanged with the load
// not marked as injected.
TEST_F(FilterTest, LeavesOtherLoadsAlone) {
  // The page has a head tag, so a place for the script exists and only the load's properties can
  // keep it out.
  const std::string page = "<html><head><title>t</title></head><body>x</body></html>";
  const struct {
    const char* what;
    Load load;
  } rows[] = {
      {"not HTML", {.type = "text/plain"}},
      {"HTML in another type", {.type = "text/htmlx"}},
      {"not marked by a web view", {.marked = false}},
      {"a frame of the page", {.url = "http://ads.test/frame", .mainDocument = "http://a.test/page"}},
      {"internal: the start page", {.url = "zarvo:startpage"}},
      {"internal: the news feed", {.url = "nuvex://feed/"}},
      {"not an HTTP response", {.http = false}},
  };
  for (const auto& row : rows) {
    auto load = MakeLoad(row.load);
    EXPECT_EQ(injector_.filterConnection(load, page), page) << row.what;
    // A flag set without an insertion would hide a wrong decision from the comparison above, so it
    // is checked as well.
    EXPECT_FALSE(load->isScriptInjected()) << row.what;
  }
  // The counterpart of the rows above: a load that differs from the default only in its type and
  // is still accepted.
  auto xhtml = MakeLoad({.type = "application/xhtml+xml"});
  EXPECT_NE(injector_.filterConnection(xhtml, page), page) << "XHTML takes the script";

  // Before its response a load passes its bytes on.
  sdk::URLRequest request(U("http://a.test/"));
  // Main document and identifier are set as for an accepted page, so the missing response is the
  // only reason to pass the bytes on.
  request.setMainDocumentURL(request.url());
  setWebViewIdentifier(request, 1);
  auto early = std::make_shared<CommonURLProtocol>(request, nullptr, nullptr);
  EXPECT_EQ(injector_.filterConnection(early, page), page);
  // A null protocol is allowed and leaves the data as it is.
  EXPECT_EQ(injector_.filterConnection(nullptr, page), page);
}

// Each filtered page parses (as a browser's HTML parser does) into the page it was with one
// more script element, in the head: checked by html5lib.
TEST_F(FilterTest, ParsersSeeTheScriptInTheHeadAndThePageUnchanged) {
  // The directory lies inside the bundle's, so TearDown removes it too.
  std::filesystem::path dir = bundle_ / "parsed";
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const ChunkedPage& page : kPages) {
    std::vector<std::string> input = page.chunks;
    // The marker may be in any chunk, and chunks without one are left as they are.
    for (auto& chunk : input)
      if (size_t bar = chunk.find('|'); bar != std::string::npos) chunk.erase(bar, 1);
    auto load = MakeLoad({});
    std::string out = Join(filter(load, input));
    // Input and output share a number, so the checker can compare them in pairs.
    std::ofstream(dir / (std::to_string(n) + ".in.html"), std::ios::binary) << Join(input);
    std::ofstream(dir / (std::to_string(n) + ".out.html"), std::ios::binary) << out;
    n++;
  }
  // The seven pages give files 0 to 6, and the count of 7 tells the checker how many pairs to
  // expect.
  zarvo_test::ToolRun check = zarvo_test::RunTool("/usr/bin/python3 " ZARVO_SOURCE_DIR "/testing/check_injection.py '" +
                                                  dir.string() + "' " + std::to_string(n));
  // The tool's own output is shown on failure, as it is what names the page that differs.
  EXPECT_TRUE(check.succeeded) << check.output;
}

// --- Bridge requests ---

class Recorder : public ZVJavaScriptInjectorDelegate {
 public:
  struct Call {
    ZVJavaScriptEvent event;
    ZVJavaScriptArgs args;
  };
  // Events in the order they came, so a test can check that there was none or exactly one.
  std::vector<Call> calls;

 protected:
  // Reached through handleJSAction, so what is recorded has been through the event table and the
  // cut to four arguments.
  void handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& args) override { calls.push_back({event, args}); }
};

using Args = std::vector<std::optional<std::string>>;

// Sends whole URLs through the navigation decision and checks both results: whether the request
// goes on, and which event reaches the delegate with which arguments.
TEST(BridgeTest, RequestsOnTheTokenPathAreConsumed) {
  const std::string bridge = "http://a.test/" + ZVBridgeToken();
  // With an empty token the injector would consume nothing, and the rows below would fail without
  // saying why.
  ASSERT_EQ(ZVBridgeToken().size(), kZVBridgeTokenLength);
  const auto none = std::nullopt;
  const struct {
    const char* what;
    std::string url;
    bool passed;                             // the request goes on to be loaded
    std::optional<ZVJavaScriptEvent> event;  // the event the browser gets, if any
    // All four slots are listed when an event is expected; null stands for a missing argument and
    // "" for an empty one.
    Args args;
  } rows[] = {
      {"no arguments", bridge + "?action=evt-load", false, ZVJavaScriptEventLoad, {none, none, none, none}},
      {"empty args: one empty argument",
       bridge + "?action=evt-click&args=",
       false,
       ZVJavaScriptEventClick,
       {"", none, none, none}},
      {"an encoded comma stays in its argument",
       bridge + "?action=evt-click&args=a%2Cb,http%3A%2F%2Fx.test%2F%3Fq%3D1",
       false,
       ZVJavaScriptEventClick,
       {"a,b", "http://x.test/?q=1", none, none}},
      {"UTF-8 arguments",
       bridge + "?action=window-open&args=%E2%82%AC,%7B%7D",
       false,
       ZVJavaScriptEventWindowOpen,
       {"\xE2\x82\xAC", "{}", none, none}},
      {"parts without '=' and empty parts are skipped",
       bridge + "?junk&&action=evt-domready&x",
       false,
       ZVJavaScriptEventDomReady,
       {none, none, none, none}},
      {"a later key replaces an earlier one",
       bridge + "?action=evt-load&action=evt-pageshow",
       false,
       ZVJavaScriptEventPageShow,
       {none, none, none, none}},
      {"only the first four arguments",
       bridge + "?action=history-go&args=1,2,3,4,5",
       false,
       ZVJavaScriptEventHistoryGo,
       {"1", "2", "3", "4"}},
      {"history-go without arguments",
       bridge + "?action=history-go",
       false,
       ZVJavaScriptEventHistoryGo,
       {none, none, none, none}},
      {"an unknown action: consumed, ignored", bridge + "?action=evt-unknown&args=1", false, std::nullopt, {}},
      {"no action: consumed, ignored", bridge, false, std::nullopt, {}},
      {"an argument cut inside a character voids the event",
       bridge + "?action=evt-click&args=null,%E2%82",
       false,
       std::nullopt,
       {}},
      {"an argument that is not UTF-8 voids the event", bridge + "?action=evt-click&args=%FF", false, std::nullopt, {}},
      {"more after the token on the path",
       bridge + "x/y?action=evt-load",
       false,
       ZVJavaScriptEventLoad,
       {none, none, none, none}},
      {"a path without the token", "http://a.test/page?action=evt-load", true, std::nullopt, {}},
      {"the token deeper in the path",
       "http://a.test/x/" + ZVBridgeToken() + "?action=evt-load",
       true,
       std::nullopt,
       {}},
      {"the token in the query only", "http://a.test/?" + ZVBridgeToken() + "&action=evt-load", true, std::nullopt, {}},
      {"a shorter token", "http://a.test/" + ZVBridgeToken().substr(1) + "?action=evt-load", true, std::nullopt, {}},
      {"no path", "mailto:someone@a.test", true, std::nullopt, {}},
  };
  ZVJavaScriptInjections injections;
  // One injector serves all rows, as the decision keeps no state between requests.
  ZVJavaScriptInjector injector(injections);
  for (const auto& row : rows) {
    // A new recorder for each row, so the calls counted below belong to that request alone.
    Recorder recorder;
    bool passed = injector.delegateShouldStartLoadWithRequest(&recorder, sdk::URLRequest(U(row.url)),
                                                              sdk::WebViewNavigationTypeOther);
    EXPECT_EQ(passed, row.passed) << row.what;
    // Rows without an event include consumed requests, so silence towards the delegate is checked
    // apart from the return value.
    if (!row.event) {
      EXPECT_TRUE(recorder.calls.empty()) << row.what;
      continue;
    }
    // The assertion stops the test before calls[0] is read from an empty vector.
    ASSERT_EQ(recorder.calls.size(), 1u) << row.what;
    EXPECT_EQ(recorder.calls[0].event, *row.event) << row.what;
    // The array is copied into a vector to have the same type as the row's list, so the comparison
    // covers the number of slots too.
    EXPECT_EQ(Args(recorder.calls[0].args.begin(), recorder.calls[0].args.end()), row.args) << row.what;
  }
  // Without a delegate the request is still consumed.
  EXPECT_FALSE(injector.delegateShouldStartLoadWithRequest(nullptr, sdk::URLRequest(U(bridge + "?action=evt-load")),
                                                           sdk::WebViewNavigationTypeOther));
}

// Goes from number to name and back, so two events with the same name, or a name missing from the
// lookup, would show up.
TEST(BridgeTest, EveryActionOfTheTableMapsToItsEvent) {
  // The numbers 1 to 21 must be assigned without gaps; a new event needs this limit and the 22
  // below raised.
  for (int number = 1; number <= 21; number++) {
    auto event = static_cast<ZVJavaScriptEvent>(number);
    std::string_view action = ZVJavaScriptActionName(event);
    ASSERT_FALSE(action.empty()) << number;
    EXPECT_EQ(ZVJavaScriptEventForAction(action), event) << action;
  }
  // Names match only in their exact case.
  EXPECT_EQ(ZVJavaScriptEventForAction("EVT-LOAD"), ZVJavaScriptEventNone);
  EXPECT_EQ(ZVJavaScriptEventForAction(""), ZVJavaScriptEventNone);
  // The first number past the table has an empty name rather than an invalid read.
  EXPECT_EQ(ZVJavaScriptActionName(static_cast<ZVJavaScriptEvent>(22)), "");
}

TEST(BridgeTest, ParseQueryStringKeepsValuesAsWritten) {
  // The empty part and "c" are dropped, the second "a" wins, "x=y" keeps its later "=", "%41" is
  // not decoded, and "=e" is kept under an empty key.
  auto parts = ZVJavaScriptInjector::parseQueryString("a=1&b=x=y&&c&a=2&d=%41&=e");
  EXPECT_EQ(parts, (std::map<std::string, std::string>{{"a", "2"}, {"b", "x=y"}, {"d", "%41"}, {"", "e"}}));
  EXPECT_TRUE(ZVJavaScriptInjector::parseQueryString("").empty());
}

}  // namespace
}  // namespace zarvo
