// The bundle's own program as the search source: it keeps the predefined engine, named and
// hosted by the bundle's settings, as its one engine and default, and answers a search at
// once with the engine's template, the query escaped for a URL.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bindings/vm_invoke.h"
#include "runtime/natives/testing/nvx_native_test_host.h"
#include "sdk/foundation/user_defaults.h"
#include "titlebar/addressfield/search_engine.h"

namespace {

// Copies the real ui.dat into the test host's bundle and starts the runtime on it, so the tests
// exercise the shipped program. The provider is reset before and after each test, so that one
// test's engines are not served to the next.
class BundledSearchTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    SearchEngineProvider::resetForTesting();
    std::ifstream in(std::string(ZARVO_BUNDLE_DIR) + "/ui.dat", std::ios::binary);
    std::stringstream image;
    image << in.rdbuf();
    // A missing or unreadable file stops the set-up here, and the test body is then skipped,
    // rather than the runtime starting on an empty program.
    ASSERT_FALSE(image.str().empty());
    WriteFile(bundle() + "/ui.dat", image.str());
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
    runtime_ = PellixRuntime::get();
    // Lets work that setup queued on the main loop finish before the dispatcher is installed and a
    // test asks for the provider.
    sdk::RunLoop::main().runUntilIdle();
    NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
  }
  void TearDown() override {
    SearchEngineProvider::resetForTesting();
    NativeHostTest::TearDown();
  }
};

TEST_F(BundledSearchTest, ThePredefinedEngineIsTheDefaultAndSearchesWithTheEscapedQuery) {
  // Registered before the provider is first asked for, because the engine's name and host come
  // from these two values.
  sdk::UserDefaults::standard()->registerDefaults({{kSearchEnginePredefinedName, sdk::Value("Finder")},
                                                   {kSearchEnginePredefinedSearchHost, sdk::Value("m.find.test")}});
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  ASSERT_EQ(provider->engines().size(), 1u);
  std::shared_ptr<SearchEngine> engine = provider->defaultEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine, provider->engines()[0]);
  EXPECT_EQ(engine->name(), "Finder");
  // The template has &amp; where the finished URLs below have a plain &, so urlForQuery must
  // decode the entity as well as put the query in place of %s.
  EXPECT_EQ(engine->urlTemplate(), "https://m.find.test/m?q=%s&amp;client=ms-zarvo-mobile&amp;channel=new");
  // Letters, hyphen, dot, underscore and tilde stay as they are; other characters are escaped one
  // UTF-8 byte at a time, so a two-byte letter becomes %C3%A9. A percent sign in the query becomes
  // %25, and an empty query leaves q= with nothing after it.
  struct Case {
    const char* query;
    const char* url;
  } cases[] = {
      {"cats", "https://m.find.test/m?q=cats&client=ms-zarvo-mobile&channel=new"},
      {"two words & more", "https://m.find.test/m?q=two%20words%20%26%20more&client=ms-zarvo-mobile&channel=new"},
      {"a-b.c_d~e/f?g#h%", "https://m.find.test/m?q=a-b.c_d~e%2Ff%3Fg%23h%25&client=ms-zarvo-mobile&channel=new"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "https://m.find.test/m?q=%C3%A9%E2%82%AC%F0%9F%98%80&client=ms-zarvo-mobile&channel=new"},
      {"", "https://m.find.test/m?q=&client=ms-zarvo-mobile&channel=new"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine->urlForQuery(c.query, false).absoluteString(), c.url) << c.query;
  // For this engine the second argument makes no difference to the form of the URL.
  EXPECT_EQ(engine->urlForQuery("x", true).absoluteString(),
            "https://m.find.test/m?q=x&client=ms-zarvo-mobile&channel=new");
}

// Registers neither setting; the provider must then give an empty list and a null default rather
// than a half-filled engine.
TEST_F(BundledSearchTest, WithoutItsSettingsThereIsNoEngine) {
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  EXPECT_TRUE(provider->engines().empty());
  EXPECT_EQ(provider->defaultEngine(), nullptr);
}

}  // namespace
