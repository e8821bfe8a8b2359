// The page script as the browser builds it, run in fixture pages by node and jsdom
// (testing/page_script.test.js), and its script element.
#include "browser/webview/zv_javascript_injections.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "browser/webview/page_bridge.h"
#include "browser/webview/testing/run_tool.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/app_home.h"

namespace zarvo {
namespace {

// A user agent with every character that needs escaping in a script.
constexpr char kUserAgent[] = "Mozilla/5.0 (X11; it's a \\ test </script> \xE2\x80\xA8 line) Mobile/1";

// Gives each test a temporary bundle with a copy of the real WebView.js and a user agent that
// needs escaping.
class PageScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("zarvo-page-script-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "bundle");
    // A copy is used because RunsInFixturePages deletes the file from the bundle.
    std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / "WebView.js", dir_ / "bundle" / "WebView.js");
    sdk::AppHome::setupTemporary((dir_ / "bundle").string());
    CommonURLProtocol::createUserAgent(kUserAgent);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

// Compares addresses as well as text: the second call must return the very string the first one
// built.
TEST_F(PageScriptTest, TheScriptElementWrapsTheScriptOnce) {
  ZVJavaScriptInjections injections;
  const std::string& code = injections.injectionCode();
  EXPECT_EQ(&code, &injections.injectionCode()) << "built once";
  EXPECT_EQ(injections.injectionData(),
            "\n<script type=\"text/javascript\">/*<![CDATA[*/" + code + "/*]]>*/\n</script>\n");
  EXPECT_NE(code.find(ZVBridgeToken()), std::string::npos);
  // Nothing in the script can end the element early.
  EXPECT_EQ(code.find("</script"), std::string::npos);
  // The script sits in a CDATA section, which this sequence would close too early.
  EXPECT_EQ(code.find("]]>"), std::string::npos);
}

// The last row holds a euro sign, which shares its first byte with the line separators, and a
// separator cut after two bytes; both must come out unchanged.
TEST(JavaScriptStringTest, EscapesWhatWouldEndTheStringOrTheElement) {
  const struct {
    std::string text, literal;
  } rows[] = {
      {"plain text", "plain text"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"two\nlines\r", "two\\nlines\\r"},
      {"</script>", "\\x3C/script>"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"\xE2\x82\xAC \xE2\x80", "\xE2\x82\xAC \xE2\x80"},
  };
  for (const auto& row : rows) EXPECT_EQ(JavaScriptStringLiteralBody(row.text), row.literal) << row.text;
}

// Runs testing/page_script.test.js with node's test runner on the script built here, and
// on one built without the bundle's file.
TEST_F(PageScriptTest, RunsInFixturePages) {
  ZVJavaScriptInjections injections;
  // The script has to be built before the file is removed below, since it is read from the bundle
  // on first use.
  std::ofstream(dir_ / "code.js", std::ios::binary) << injections.injectionCode();

  std::filesystem::remove(dir_ / "bundle" / "WebView.js");
  // A second instance starts with nothing built, so it sees the bundle without the file.
  ZVJavaScriptInjections withoutFile;
  std::string bare = withoutFile.generateInjectionCode();
  EXPECT_NE(bare.find("(null)"), std::string::npos);
  std::ofstream(dir_ / "bare.js", std::ios::binary) << bare;

  // The agent goes through a file because its quote and backslash would need quoting in the shell
  // command.
  std::ofstream(dir_ / "agent.txt", std::ios::binary) << CommonURLProtocol::userAgent();
  // The paths and the token reach the node tests as environment variables set in front of the
  // command.
  zarvo_test::ToolRun node = zarvo_test::RunTool(
      "cd '" + dir_.string() + "' && ZARVO_INJECTION_CODE='" + (dir_ / "code.js").string() + "' ZARVO_BARE_CODE='" +
      (dir_ / "bare.js").string() + "' ZARVO_BRIDGE_TOKEN=" + ZVBridgeToken() + " ZARVO_USER_AGENT_FILE='" +
      (dir_ / "agent.txt").string() +
      "' NODE_PATH=/usr/share/nodejs node --test " ZARVO_SOURCE_DIR "/testing/page_script.test.js");
  EXPECT_TRUE(node.succeeded) << node.output;
  // The summary line is checked besides the exit status, so a run that ends without reporting zero
  // failures does not count as a pass.
  EXPECT_NE(node.output.find("# fail 0"), std::string::npos) << node.output;
}

}  // namespace
}  // namespace zarvo
