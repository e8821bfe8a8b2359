// The page script's login-form functions, as the browser builds the script, run on fixture
// login pages by node and jsdom (clavo_page_script.test.js).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "browser/webview/testing/run_tool.h"
#include "browser/webview/zv_javascript_injections.h"
#include "sdk/foundation/app_home.h"

namespace {

// Runs in a scratch bundle that holds just a copy of WebView.js.
TEST(ClavoPageScriptTest, RunsOnFixtureLoginPages) {
  // The process id keeps test processes running at the same time apart. What an earlier process of
  // the same id left is removed first, as copy_file fails when its target exists.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarvo-clavo-page-script-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "bundle");
  std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / "WebView.js", dir / "bundle" / "WebView.js");
  sdk::AppHome::setupTemporary((dir / "bundle").string());
  zarvo::ZVJavaScriptInjections injections;
  // The stream is a temporary, closed at the end of this statement, so the whole script is on disk
  // before node reads it.
  std::ofstream(dir / "code.js", std::ios::binary) << injections.injectionCode();
  zarvo_test::ToolRun node =
      zarvo_test::RunTool("cd '" + dir.string() + "' && ZARVO_INJECTION_CODE='" + (dir / "code.js").string() +
                          "' NODE_PATH=/usr/share/nodejs node --test " ZARVO_SOURCE_DIR "/clavo_page_script.test.js");
  EXPECT_TRUE(node.succeeded) << node.output;
  EXPECT_NE(node.output.find("# fail 0"), std::string::npos) << node.output;
  // Reached after failed checks too, as EXPECT does not end the test.
  std::filesystem::remove_all(dir);
}

}  // namespace
