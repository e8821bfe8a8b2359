// The web-view browser's page commands on the tests' engine, whose page answers the
// scripts from a table: the element under a point, escaping, find in page, printing, and
// saving a page with its resources from the loopback HTTP server.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "browser/webview/testing/run_tool.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_archive_writer.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/value.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/web_archive_format.h"

namespace zarvo_test {
namespace {

using zarvo::FocusElement;
using zarvo::WebViewWithJS;

// Runs the main loop until the condition holds, for at most `seconds` of real time (the
// scene's clock may be virtual, loads come from the loading thread).
bool RunUntil(const std::function<bool()>& done, double seconds = 20) {
  // False when the time runs out first, which is why callers wrap it in ASSERT_TRUE.
  return sdk_test::WaitUntil(done, seconds, [] { sdk_test::runUntilIdle(); });
}

class WebViewExportTest : public WebViewBrowserTest {
 protected:
  // The scripts the browser evaluated from `from` on.
  std::vector<std::string> scriptsFrom(size_t from) const {
    const auto& all = engine_->evaluatedScripts();
    // The smaller of the two keeps a mark past the end of the list from moving the iterator beyond
    // it; the result is then empty.
    return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
  }
  // Compares the whole text of a script, so an expected one must match down to its spaces and
  // escapes.
  bool evaluated(const std::string& script, size_t from = 0) const {
    for (const std::string& s : scriptsFrom(from))
      if (s == script) return true;
    return false;
  }
};

// Each case gives the page a full set of replies, asks for the element at one point, and checks
// the result and the browser's stored element. The same point serves all cases, so only the type
// code, the focus, the form method and the link make the difference.
TEST_F(WebViewExportTest, TheElementUnderAPointIsBuiltByItsTypeCode) {
  const struct {
    const char* type;
    bool focused;
    const char* method;
    const char* link;
    int expected;  // the element's type; 0: no element
    const char* linkURL;
    const char* query;
  } cases[] = {
      {"16", false, "", "http://a.test/l", 16, "http://a.test/l", ""},
      {"17", false, "", "http://a.test/l", 16, "http://a.test/l", ""},  // flags cleared
      {"32", false, "", "", 32, "", ""},
      {"48", false, "", "http://a.test/l", 48, "http://a.test/l", ""},
      {"64", false, "", "", 64, "", ""},
      {"65", false, "", "", 65, "", ""},  // the full code is kept
      {"64", true, "", "", 0, "", ""},    // the user types in it
      {"2048", false, "POST", "a?b?c", 2048, "a?b?c", ""},
      {"2048", false, "post", "a?b?c", 2048, "a", "b"},
      {"2048", false, "post", "a", 2048, "a", ""},
      {"2048", true, "post", "a?b", 0, "", ""},
      {"2064", false, "post", "a?b", 0, "", ""},  // not a form field
      {"1024", false, "", "", 0, "", ""},
      {"", false, "", "", 0, "", ""},  // the script failed
      {"-16", false, "", "", 0, "", ""},
  };
  // With a top inset of 40, the point must be sent 40 higher than it was given, and the rectangle
  // must come back 40 lower than the page reports it.
  browser_->setContentInset(sdk::EdgeInsets{40, 0, 0, 0});
  browser_->layoutIfNeeded();
  // The coordinates below hold only if the scroll view has taken the inset, so the test stops here
  // if it has not.
  ASSERT_EQ(browser_->webView()->scrollView()->contentInset().top, 40);
  for (const auto& c : cases) {
    // Replies are looked up by the text of the script, so the first key also checks the conversion
    // of the point: 10.9 is cut to 10, and 100.7 - 40 = 60.7 to 60.
    page_.replies = {
        {"__zarvo.ElementQuery.find([10, 60]).getType()", c.type},
        {"__zarvo.ElementQuery.hasFocus()", c.focused ? "true" : "false"},
        {"__zarvo.ElementQuery.getPropertyValue('form.method')", c.method},
        {"__zarvo.ElementQuery.getLink()", c.link},
        {"__zarvo.ElementQuery.getSrc()", "http://a.test/i.png"},
        {"__zarvo.ElementQuery.getContent()", "content"},
        {"__zarvo.ElementQuery.getBoundingRect()", "{{5, 6}, {70, 80}}"},
    };
    // An older element is in place before each query, so a null afterwards shows that the query
    // removed it.
    browser_->setFocusElement(FocusElement::initWithLink(sdk::URL(), {1, 1}, "old"));
    std::shared_ptr<FocusElement> element = answerOf<std::shared_ptr<FocusElement>>(
        [&](auto done) { browser_->focusElementForPoint({10.9, 100.7}, done); });
    std::string label = std::string(c.type) + " " + c.method + " " + c.link;
    // Holds for null as well: the browser keeps exactly what the completion was given.
    EXPECT_EQ(browser_->focusElement(), element) << label;
    if (!c.expected) {
      EXPECT_EQ(element, nullptr) << label;
      continue;
    }
    ASSERT_NE(element, nullptr) << label;
    EXPECT_EQ(element->type(), c.expected) << label;
    EXPECT_EQ(element->linkURL().absoluteString(), c.linkURL) << label;
    EXPECT_EQ(element->query(), c.query) << label;
    EXPECT_EQ(element->position().x, 10.9) << "the point unchanged";
    EXPECT_EQ(element->position().y, 100.7);
    // The page reports y 6, and 6 + 40 = 46; x and the size are unchanged.
    EXPECT_EQ(element->rect(), sdk::CGRectMake(5, 46, 70, 80)) << "moved down by the inset";
    // The two image types carry the image's address, the others the page's content as their value.
    if (c.expected == 32 || c.expected == 48) {
      EXPECT_EQ(element->elementURL().absoluteString(), "http://a.test/i.png");
    } else {
      EXPECT_EQ(element->value(), "content") << label;
    }
    EXPECT_EQ(element->mimeType(), "");
  }
}

// Guards the query number: a reply that belongs to a replaced find must give null and must not
// overwrite the newer element.
TEST_F(WebViewExportTest, AnElementQueryReplacedBeforeThePageAnsweredFindsNothing) {
  page_.replies = {{"__zarvo.ElementQuery.find([1, 1]).getType()", "16"},
                   {"__zarvo.ElementQuery.find([2, 2]).getType()", "32"},
                   {"__zarvo.ElementQuery.getLink()", "http://a.test/l"},
                   {"__zarvo.ElementQuery.getSrc()", "http://a.test/i.png"},
                   {"__zarvo.ElementQuery.getBoundingRect()", "{{5, 6}, {70, 80}}"}};
  // Lists, not single values, so that a completion called twice would show as a second entry.
  std::vector<std::shared_ptr<FocusElement>> first, second;
  browser_->focusElementForPoint({1, 1}, [&](const std::shared_ptr<FocusElement>& e) { first.push_back(e); });
  // Sent before settle() lets the page answer, so the first query's reply already finds a newer
  // number.
  browser_->focusElementForPoint({2, 2}, [&](const std::shared_ptr<FocusElement>& e) { second.push_back(e); });
  settle();
  // The page has one current element: the later find chose it, so the first query's
  // reads would describe the second element.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], nullptr);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_NE(second[0], nullptr);
  EXPECT_EQ(second[0]->type(), 32);
  EXPECT_EQ(browser_->focusElement(), second[0]);
  EXPECT_EQ(browser_->focusElementRectangle(), sdk::CGRectMake(5, 6, 70, 80)) << "the rectangle kept, at once";
}

TEST_F(WebViewExportTest, FillingAFieldFindsItAtItsPointWithTheValueEscaped) {
  browser_->setFocusElement(FocusElement::initWithInputType(64, sdk::URL(), "", "", {12.7, 30.2}));
  // Scripts before this mark are left out of the checks below.
  size_t from = engine_->evaluatedScripts().size();
  browser_->fillFocusElementWithValue("it's \"x\"");
  // 12.7 and 30.2 are cut to whole numbers, and both kinds of quotes arrive as codes inside the
  // double-quoted value.
  EXPECT_TRUE(evaluated("__zarvo.ElementQuery.find([12, 30]).setValue(\"it\\u0027s \\u0022x\\u0022\").reset()", from));

  // Pulled down beyond the top: the point moves up with the page.
  engine_->reportScroll({0, 0}, {320, 2000});
  sdk_test::runUntilIdle();
  browser_->webView()->scrollView()->setContentOffset({0, -25});
  browser_->fillFocusElementWithValue("v");
  // 30.2 - 25 = 5.2, which is sent as 5.
  EXPECT_TRUE(evaluated("__zarvo.ElementQuery.find([12, 5]).setValue(\"v\").reset()", from));

  browser_->setFocusElement(nullptr);
  // Back to the top, or the offset of -25 would turn the default point into [0, -25].
  browser_->webView()->scrollView()->setContentOffset({0, 0});
  browser_->fillFocusElementWithValue("v");
  EXPECT_TRUE(evaluated("__zarvo.ElementQuery.find([0, 0]).setValue(\"v\").reset()", from));

  // An element is set again, so that the null below is the work of resetFocusElement().
  browser_->setFocusElement(FocusElement::initWithLink(sdk::URL(), {1, 1}, ""));
  browser_->resetFocusElement();
  EXPECT_EQ(browser_->focusElement(), nullptr);
  EXPECT_TRUE(evaluated("__zarvo.ElementQuery.reset()", from));
}

// Lets a real JavaScript parser judge escape(): the escaped texts are written into a script as
// string literals, Node prints what it read, and that must equal the original texts.
TEST(WebViewEscapeTest, EscapedTextReadsBackThroughNodesParser) {
  const std::string texts[] = {
      "plain",
      "it's",
      "say \"hi\"",
      "back\\slash \\u0041 \\n",
      std::string("controls \b\t\n\v\f\r end"),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "</script><script>alert(1)</script>",
      "",
  };
  // The process id in the name keeps test runs at the same time from sharing one script.
  std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("escape-" + std::to_string(::getpid()) + ".js");
  std::string expected;
  {
    // The stream lives in its own block, so it is closed and fully written before Node opens the
    // script.
    std::ofstream out(script, std::ios::binary);
    out << "const texts = [\n";
    for (const std::string& text : texts) {
      // Each text is written once in double and once in single quotes, as the browser's scripts
      // use both, and so it is expected twice.
      out << "  \"" << WebViewWithJS::escape(text) << "\",\n";
      out << "  '" << WebViewWithJS::escape(text) << "',\n";
      expected += text + "|" + text + "|";
    }
    // join() puts the bar only between texts; the added one ends the output the way the expected
    // text ends.
    out << "];\nprocess.stdout.write(texts.join('|') + '|');\n";
  }
  ToolRun node = RunTool("node " + script.string());
  // Removed before the assertion, so a failing run does not leave the script behind.
  std::filesystem::remove(script);
  ASSERT_TRUE(node.succeeded) << node.output;
  EXPECT_EQ(node.output, expected);
  EXPECT_EQ(WebViewWithJS::escape("\\\""), "\\u005C\\u0022") << "the backslash escaped first, once";
}

TEST_F(WebViewExportTest, FindInPageSendsTheTextEscapedAndScrollsToTheFocusedMatch) {
  engine_->reportScroll({0, 0}, {320, 3000});
  sdk_test::runUntilIdle();
  sdk::ScrollView* scroll = browser_->webView()->scrollView().get();
  page_.replies = {
      {"__zarvo.FindInPage.find('a\\u0027b\\u0022c\\u005Cd').getMatchCount()", "3"},
      {"__zarvo.FindInPage.find('none').getMatchCount()", "0"},
      {"__zarvo.FindInPage.find('odd').getMatchCount()", "-2"},
      {"__zarvo.FindInPage.getFocusIndex()", "0"},
      {"__zarvo.FindInPage.getScaledFocusRect().toCGRectString()", "{{0, 1500}, {100, 20}}"},
      {"__zarvo.FindInPage.getMatchCount()", "3"},
      {"__zarvo.FindInPage.focusNext()", "1"},
      {"__zarvo.FindInPage.focusPrev()", "-1"},
  };
  // This script is sent only by scrollToCurrentHighlight(), so seeing it or not tells whether a
  // scroll was tried.
  const std::string rectScript = "__zarvo.FindInPage.getScaledFocusRect().toCGRectString()";

  auto find = [&](const char* text) {
    // The 50 changes nothing, as findInPage() does not use its second argument.
    return answerOf<int32_t>([&](auto done) { browser_->findInPage(text, 50, done); });
  };
  size_t from = engine_->evaluatedScripts().size();
  EXPECT_EQ(find("none"), 0);
  EXPECT_FALSE(evaluated(rectScript, from)) << "no match: no scrolling";

  EXPECT_EQ(find("a'b\"c\\d"), 3);
  EXPECT_TRUE(evaluated(rectScript, from));
  // The scroll is animated, so the clock has to move before the offset is read.
  sdk_test::advance(0.5);
  // The match ends at 1500 + 20 = 1520, so a view 480 high has to scroll to at least 1040 to show
  // all of it.
  EXPECT_GT(scroll->contentOffset().y, 1000) << "the match is brought into view";

  // Starts again from the top with a new mark, so that the scroll for the negative count is seen
  // on its own.
  scroll->setContentOffset({0, 0});
  from = engine_->evaluatedScripts().size();
  EXPECT_EQ(find("odd"), -2) << "a negative count is passed on";
  EXPECT_TRUE(evaluated(rectScript, from)) << "and still scrolls";

  EXPECT_EQ(answerOf<int32_t>([&](auto done) { browser_->findInPageCount(done); }), 3);
  from = engine_->evaluatedScripts().size();
  EXPECT_EQ(answerOf<int32_t>([&](auto done) { browser_->findInPageNext(done); }), 1);
  EXPECT_TRUE(evaluated(rectScript, from));
  from = engine_->evaluatedScripts().size();
  EXPECT_EQ(answerOf<int32_t>([&](auto done) { browser_->findInPagePrevious(done); }), -1);
  // At -1 the step ends before scrollToCurrentHighlight(), so not even the index is asked for.
  EXPECT_FALSE(evaluated("__zarvo.FindInPage.getFocusIndex()", from)) << "nothing focused: nothing scrolls";

  // A focus index below 0 keeps the page where it is.
  page_.replies["__zarvo.FindInPage.getFocusIndex()"] = "-1";
  from = engine_->evaluatedScripts().size();
  // Lets the scroll from the earlier step finish; it could otherwise move the page after the
  // offset is set to 0.
  sdk_test::advance(0.5);
  scroll->setContentOffset({0, 0});
  browser_->scrollToCurrentHighlight();
  settle();
  // Gives a wrongly started scroll the time to show in the offset.
  sdk_test::advance(0.5);
  EXPECT_EQ(scroll->contentOffset().y, 0) << "nothing scrolled";
  browser_->findInPageClear();
  EXPECT_TRUE(evaluated("__zarvo.FindInPage.reset()", from));
}

// The same selected text counts only while nothing has the focus, and an empty selection does not
// count even then. selectedText() itself ignores the focus and returns the text in either case.
TEST_F(WebViewExportTest, SelectionIsReadOnlyWhileNoElementHasTheFocus) {
  page_.replies = {{"window.getSelection().toString()", "chosen"},
                   {"document.querySelector(':focus') == null", "false"}};
  auto selecting = [&] { return answerOf<bool>([&](auto done) { browser_->isSelectingText(done); }); };
  EXPECT_EQ(answerOf<std::string>([&](auto done) { browser_->selectedText(done); }), "chosen");
  EXPECT_FALSE(selecting());
  page_.replies["document.querySelector(':focus') == null"] = "true";
  EXPECT_TRUE(selecting());
  page_.replies["window.getSelection().toString()"] = "";
  EXPECT_FALSE(selecting());
}

TEST_F(WebViewExportTest, PrintingWithoutAControllerFailsAndWithOneHandsItThePage) {
  sdk::PrintInteractionController::setPrintingAvailable(false);
  std::vector<std::pair<bool, std::optional<sdk::Error>>> results;
  auto record = [&](bool completed, const std::optional<sdk::Error>& error) { results.emplace_back(completed, error); };
  // No turn of the main loop follows, so the result below also shows that this failure is reported
  // before print() returns.
  browser_->print(record);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].first);
  ASSERT_TRUE(results[0].second);
  EXPECT_EQ(results[0].second->domain(), sdk::kPrintErrorDomain);
  EXPECT_EQ(results[0].second->code(), 1);
  EXPECT_TRUE(results[0].second->userInfo().size() == 0);

  serve("http://a.test/print", "<html><body>print me</body></html>");
  // The job name is taken from the web view's request, so a page has to be loaded before printing.
  browser_->loadURL(sdk::URL::URLWithString("http://a.test/print"), 1);
  settle();
  sdk::PrintInteractionController::setPrintingAvailable(true);
  auto controller = sdk::PrintInteractionController::sharedPrintController();
  ASSERT_NE(controller, nullptr);
  // Drops the result of the failed attempt, so that the checks below count only the second one.
  results.clear();
  browser_->print(record);
  EXPECT_TRUE(results.empty()) << "completes when the options close";
  ASSERT_TRUE(controller->printInfo());
  EXPECT_EQ(controller->printInfo()->jobName, "http://a.test/print");
  EXPECT_EQ(controller->printInfo()->duplex, sdk::PrintInfoDuplexLongEdge);
  EXPECT_TRUE(controller->showsPageRange());
  ASSERT_NE(controller->printFormatter(), nullptr);
  EXPECT_EQ(controller->printFormatter()->view(), browser_->webView());
  EXPECT_EQ(controller->printFormatter()->startPage(), 0);
  EXPECT_TRUE(controller->presentedAnimated());
  // Closes the options as completed, which is what calls the handler that print() passed to the
  // controller.
  controller->finish(true);
  // The setting is static and would carry over into later tests, so it is switched off again.
  sdk::PrintInteractionController::setPrintingAvailable(false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].first);
  EXPECT_FALSE(results[0].second);
  EXPECT_NE(browser_->printingObject(), nullptr);
}

// Saving against the loopback server.
class WebViewSaveTest : public WebViewExportTest {
 protected:
  void SetUp() override {
    WebViewExportTest::SetUp();
    ASSERT_TRUE(server_.ok());
    folder_ = std::filesystem::path(home_) / "Documents" / "savedpages";
    // Saving into a folder that does not exist fails, as a test below relies on, so this one is
    // created first.
    std::filesystem::create_directories(folder_);
  }
  // The keys are the two scripts saveDocument() sends, character for character. resourcesJSON may
  // be any text, which lets a test hand over a list that does not read.
  void pageLists(const std::string& html, const std::string& resourcesJSON) {
    page_.replies["__zarvo.SavedPages.getHTML()"] = html;
    page_.replies["JSON.stringify(__zarvo.SavedPages.getResourceList())"] = resourcesJSON;
  }
  struct Saved {
    bool done = false;
    // Counted, so that a completion called more than once would be noticed.
    int calls = 0;
    std::string path;
    std::optional<sdk::Error> error;
  };
  std::function<void(const std::string&, const std::optional<sdk::Error>&)> into(Saved& saved) {
    // Refers to the caller's object and does not copy it, so that object must live until the save
    // has completed.
    return [&saved](const std::string& path, const std::optional<sdk::Error>& error) {
      saved.done = true;
      saved.calls++;
      saved.path = path;
      saved.error = error;
    };
  }
  // The archive as Python's plistlib reads it, each value with its type:
  // {"main": {key: [type, value]}, "subs": [{key: [type, value]}...]}, data as its length.
  sdk::Value readWithPython(const std::string& path) {
    // Python is a reader independent of the code under test. It first checks that the file is a
    // binary property list, then gives each value with its type: 3000 bytes of data come out as
    // ["bytes", 3000], which keeps data apart from a string.
    ToolRun run = RunTool(
        "python3 -c '\nimport json, plistlib, sys\n"
        "with open(sys.argv[1], \"rb\") as f: head = f.read(8)\n"
        "assert head == b\"bplist00\", head\n"
        "p = plistlib.load(open(sys.argv[1], \"rb\"))\n"
        "def typed(d): return {k: [type(v).__name__, len(v) if isinstance(v, bytes) else v] for k, v in d.items()}\n"
        "print(json.dumps({\"top\": sorted(p), \"main\": typed(p[\"WebMainResource\"]),"
        " \"subs\": [typed(s) for s in p[\"WebSubresources\"]]}))' " +
        path);
    EXPECT_TRUE(run.succeeded) << run.output;
    sdk::Value out;
    // The JSON is a property list's subset as far as the parser of the sdk goes: read it
    // through plistutil's JSON-capable peer instead, python, once more.
    std::string file = path + ".json";
    // The unnamed stream is closed at the end of this statement, so the text is complete before
    // Python reads it.
    std::ofstream(file) << run.output;
    ToolRun xml = RunTool(
        "python3 -c 'import json,plistlib,sys; "
        "sys.stdout.buffer.write(plistlib.dumps(json.load(open(sys.argv[1]))))' " +
        file);
    std::filesystem::remove(file);
    EXPECT_TRUE(xml.succeeded) << xml.output;
    EXPECT_TRUE(sdk::PropertyList::parse(xml.output.data(), xml.output.size(), &out)) << xml.output;
    return out;
  }
  std::vector<std::string> serverLog() {
    sdk::Value log;
    std::string json = server_.fetch("/log");
    ToolRun xml = RunTool(
        "echo '" + json +
        "' | python3 -c 'import json,plistlib,sys; sys.stdout.buffer.write(plistlib.dumps(json.load(sys.stdin)))'");
    std::vector<std::string> paths;
    // A log that does not read gives an empty list, which then fails the count in the test that
    // asked for it.
    if (sdk::PropertyList::parse(xml.output.data(), xml.output.size(), &log))
      for (const sdk::Value& p : log.array()) paths.push_back(p.string());
    return paths;
  }

  sdk_test::TestHTTPServer server_;
  std::filesystem::path folder_;
};

TEST_F(WebViewSaveTest, ASaveFetchesEachResourceOnceLeavesOutFailuresAndWritesTheArchive) {
  std::string hello = server_.http("/hello");
  std::string bytes = server_.http("/bytes?n=3000&i=save");
  // Nine entries, of which four are fetched: the repeated /hello, the number, the null, and the
  // file: and data: addresses drop out.
  std::string list = "[\"" + hello + "\", \"" + bytes + "\", \"" + hello + "\", 7, null, \"" + server_.http("/drop") +
                     "\", \"file:///etc/passwd\", \"data:text/plain,x\", \"" + server_.http("/status/200") + "\"]";
  // The accented letter is two bytes in UTF-8, so the length found in the archive shows that bytes
  // are stored and not characters.
  const std::string html = "<html><body>caf\xC3\xA9</body></html>";
  pageLists(html, list);
  Saved saved;
  std::string path = (folder_ / "one.webarchive").string();
  size_t from = engine_->evaluatedScripts().size();
  browser_->saveDocument(path, "T\xC3\xADtulo", sdk::URL::URLWithString("http://a.test/page"), into(saved));
  // Both reads are sent within saveDocument() itself, before the main loop has run.
  EXPECT_EQ(scriptsFrom(from), (std::vector<std::string>{"__zarvo.SavedPages.getHTML()",
                                                         "JSON.stringify(__zarvo.SavedPages.getResourceList())"}));
  EXPECT_EQ(browser_->resourceDownloads(), 0) << "nothing fetched before the page answered";

  // A second save, while this one waits for the page and then while it fetches, completes
  // at once with the busy error.
  auto second = [&] {
    Saved busy;
    browser_->saveDocument((folder_ / "two.webarchive").string(), "x", sdk::URL::URLWithString("http://a.test/page"),
                           into(busy));
    // Checked without running the main loop, so the refusal has to come from within the call; that
    // is also why a local result is enough.
    EXPECT_TRUE(busy.done);
    EXPECT_TRUE(busy.error && busy.error->code() == zarvo::kPageSaveBusyCode);
  };
  // The first busy phase: the page has not answered and no download is counted yet.
  second();
  // Delivers the page's reply, which queues the resources and starts the fetches.
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->resourceDownloads(), 4) << "hello, bytes, drop and status: the rest is never fetched";
  // The second busy phase, in which the number of downloads left refuses the save.
  second();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "two.webarchive"));

  ASSERT_TRUE(RunUntil([&] { return saved.done; }));
  // The two refused saves in between must not have completed this one a second time.
  EXPECT_EQ(saved.calls, 1);
  EXPECT_FALSE(saved.error);
  EXPECT_EQ(saved.path, path);
  EXPECT_EQ(browser_->resourceDownloads(), 0);

  std::vector<std::string> log = serverLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "/hello"), 1) << "a repeated URL is fetched once";

  sdk::Value archive = readWithPython(path);
  EXPECT_EQ(archive["top"], sdk::Value(sdk::Value::Array{"WebMainResource", "WebSubresources"}));
  sdk::Value::Dictionary main = archive["main"].dictionary();
  // The six keys checked below are all there may be, so an extra key in the archive would fail
  // here.
  ASSERT_EQ(main.size(), 6u);
  EXPECT_EQ(main["WebResourceData"], sdk::Value(sdk::Value::Array{"bytes", static_cast<int>(html.size())}));
  EXPECT_EQ(main["WebResourceFrameName"], sdk::Value(sdk::Value::Array{"str", ""}));
  EXPECT_EQ(main["WebResourceMIMEType"], sdk::Value(sdk::Value::Array{"str", "text/html"}));
  EXPECT_EQ(main["WebResourceTextEncodingName"], sdk::Value(sdk::Value::Array{"str", "UTF-8"}));
  EXPECT_EQ(main["WebResourceURL"], sdk::Value(sdk::Value::Array{"str", "http://a.test/page"}));
  EXPECT_EQ(main["ZarvoWebResourceTitle"], sdk::Value(sdk::Value::Array{"str", "T\xC3\xADtulo"}));
  std::map<std::string, sdk::Value> subs;
  for (const sdk::Value& sub : archive["subs"].array()) {
    EXPECT_EQ(sub.size(), 3u);
    // Element 0 of each pair is the type and element 1 the value. Indexing by URL makes the order
    // of the resources irrelevant.
    subs[sub["WebResourceURL"][1].string()] = sub;
  }
  // Of the four fetched, /drop fails, which leaves three.
  ASSERT_EQ(subs.size(), 3u) << "the failed fetch is left out";
  EXPECT_EQ(subs[hello]["WebResourceData"], sdk::Value(sdk::Value::Array{"bytes", 5}));
  EXPECT_EQ(subs[hello]["WebResourceMIMEType"], sdk::Value(sdk::Value::Array{"str", "text/plain"}));
  EXPECT_EQ(subs[bytes]["WebResourceData"], sdk::Value(sdk::Value::Array{"bytes", 3000}));
  EXPECT_EQ(subs[server_.http("/status/200")]["WebResourceMIMEType"],
            sdk::Value(sdk::Value::Array{"str", "application/octet-stream"}));

  // Another reader besides Python has to accept the archive and find the title key in it.
  ToolRun plistutil = RunTool("plistutil -i " + path + " -o -");
  EXPECT_TRUE(plistutil.succeeded) << plistutil.output;
  EXPECT_NE(plistutil.output.find("<key>ZarvoWebResourceTitle</key>"), std::string::npos) << plistutil.output;
}

TEST_F(WebViewSaveTest, APageWithoutResourcesIsWrittenAtOnceAndAFailedWriteIsReported) {
  // Four replies that yield no resources: an empty list, the empty text of a failed script, an
  // object, and text that is not JSON. None of them fails the save; the count of downloads is 0
  // and the archive is written on the turn of the page's answer.
  for (const char* list : {"[]", "", "{\"a\": 1}", "not json"}) {
    pageLists("<p>x</p>", list);
    Saved saved;
    // The same path in each round, so from the second round on the save has to write over an
    // existing file.
    std::string path = (folder_ / "empty.webarchive").string();
    browser_->saveDocument(path, "t", sdk::URL::URLWithString("http://a.test/"), into(saved));
    EXPECT_FALSE(saved.done) << "the page answers later";
    sdk_test::runUntilIdle();
    ASSERT_TRUE(saved.done) << list;
    EXPECT_FALSE(saved.error) << list;
    sdk::Value archive;
    ASSERT_TRUE(sdk::PropertyList::readFile(path, &archive)) << list;
    EXPECT_TRUE(archive[web_archive_format::kSubresourcesKey].isArray());
    EXPECT_EQ(archive[web_archive_format::kSubresourcesKey].size(), 0u);
  }
  Saved failed;
  // The folder "missing" is not created, so the write itself fails after the page has answered
  // normally.
  std::string path = (folder_ / "missing" / "x.webarchive").string();
  browser_->saveDocument(path, "t", sdk::URL::URLWithString("http://a.test/"), into(failed));
  sdk_test::runUntilIdle();
  ASSERT_TRUE(failed.done);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.path, path) << "the path is passed all the same";
}

TEST_F(WebViewSaveTest, ASaveFetchesAtMostItsLimitOfResources) {
  // A port where nothing listens: every fetch fails at once.
  std::string list = "[";
  // Goes 20 past the limit. Each address gets its own number, since repeated ones would be dropped
  // before they count.
  for (size_t i = 0; i < zarvo::kPageSaveMaxResources + 20; i++)
    list += std::string(i ? "," : "") + "\"http://127.0.0.1:9/r" + std::to_string(i) + "\"";
  pageLists("<p>x</p>", list + "]");
  Saved saved;
  browser_->saveDocument((folder_ / "many.webarchive").string(), "t", sdk::URL::URLWithString("http://a.test/"),
                         into(saved));
  // Asked after the save's reads, answered on the turn after theirs: before any fetch ends.
  int32_t started = -1;
  browser_->webView()->evaluateJavaScript("0", [&](const std::string&) { started = browser_->resourceDownloads(); });
  ASSERT_TRUE(RunUntil([&] { return started >= 0; }));
  // The counter covers the waiting fetches as well as the running ones, so it shows the whole
  // limit although only a few run at a time.
  EXPECT_EQ(started, static_cast<int32_t>(zarvo::kPageSaveMaxResources));
  // A longer wait than the default, as the whole queue has to be worked through a few fetches at a
  // time.
  ASSERT_TRUE(RunUntil([&] { return saved.done; }, 60));
  // Not one resource could be fetched, and still the save succeeds: failed fetches are left out of
  // the archive, and only a failed write is an error.
  EXPECT_FALSE(saved.error);
  EXPECT_EQ(browser_->resourceDownloads(), 0);
}

}  // namespace
}  // namespace zarvo_test
