// The bundle's program as the address field's suggestion list: it asks the native sources
// registered with it for the typed text, merges their answers (best score first, one row per
// address with the better score, five at most), reports each change as one batch to the
// list's listener, and answers the rows' exports.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/vm_entry.h"
#include "bindings/vm_invoke.h"
#include "bindings/vm_suggestion_listener.h"
#include "runtime/natives/testing/nvx_native_test_host.h"
#include "stores/suggestion/native_suggestion_provider.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A source that answers what it is given, at once or when the test says so.
class FakeSource : public zarvo::SuggestionProvider {
 public:
  void Query(const SuggestionQuery& query, bool, const std::string&, const ResultsCallback& callback) override {
    queries.push_back(query.text);
    if (later)
      pending = callback;
    else
      callback.Run(answer);
  }
  void Stop() override { ++stops; }

  std::vector<zarvo::SuggestionItem> answer;
  bool later = false;
  ResultsCallback pending;
  std::vector<std::string> queries;
  int stops = 0;
};

// The list's listener: what the program tells it.
class RecordingListener : public VMSuggestionListener {
 public:
  void beginUpdates() override { calls.push_back("begin"); }
  void endUpdates() override { calls.push_back("end"); }
  void inserted(int32_t first, int32_t last) override { calls.push_back(Range("insert", first, last)); }
  void removed(int32_t first, int32_t last) override { calls.push_back(Range("remove", first, last)); }
  void updated(int32_t first, int32_t last) override { calls.push_back(Range("update", first, last)); }
  void actionGET(const VMString& url, bool) override { calls.push_back("get " + url.value_or("(null)")); }

  std::vector<std::string> calls;

 private:
  static std::string Range(const char* what, int32_t first, int32_t last) {
    return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last);
  }
};

zarvo::SuggestionItem Item(int score, const std::string& title, const std::string& url) {
  return zarvo::SuggestionItem(score, title, url, "");
}

class BundledSuggestionsTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    std::ifstream in(std::string(ZARVO_BUNDLE_DIR) + "/ui.dat", std::ios::binary);
    std::stringstream image;
    image << in.rdbuf();
    ASSERT_FALSE(image.str().empty());
    WriteFile(bundle() + "/ui.dat", image.str());
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
    runtime_ = PellixRuntime::get();
    sdk::RunLoop::main().runUntilIdle();
    NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
    listener_ = std::make_shared<RecordingListener>();
  }
  void TearDown() override {
    for (const auto& source : sources_) source->shutdown();
    sources_.clear();
    listener_.reset();
    NativeHostTest::TearDown();
  }

  // Registers a source with the program as its owner does; the test keeps the fake.
  FakeSource* AddSource(int id) {
    auto fake = std::make_unique<FakeSource>();
    FakeSource* kept = fake.get();
    std::unique_ptr<zarvo::SuggestionProvider> provider = std::move(fake);
    std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&provider, id);
    VMEntry::nativeui_suggestions_api_addNativeSuggestionProvider(native);
    sources_.push_back(native);
    return kept;
  }
  void Request(const VMString& text) {
    VMEntry::nativeui_suggestions_api_requestSuggestions(text, -1, false, listener_);
  }
  static std::string Joined(const VMStringArray& fragments) {
    std::string out;
    for (const std::string& f : fragments.value_or(std::vector<std::string>{})) out += f;
    return out;
  }
  // "source title url completion" of each row.
  std::vector<std::string> Rows(int count) {
    std::vector<std::string> rows;
    for (int r = 0; r < count; ++r)
      rows.push_back(std::to_string(VMEntry::nativeui_suggestions_api_getSource(r)) + " " +
                     Joined(VMEntry::nativeui_suggestions_api_getTitle(r)) + " " +
                     Joined(VMEntry::nativeui_suggestions_api_getDisplayURL(r)) + " " +
                     VMEntry::nativeui_suggestions_api_getCompletion(r).value_or("(null)"));
    return rows;
  }

  std::shared_ptr<RecordingListener> listener_;
  std::vector<std::shared_ptr<NativeSuggestionProvider>> sources_;
};

TEST_F(BundledSuggestionsTest, TheSourcesAnswersMergeBestFirstOnePerAddressFiveAtMost) {
  FakeSource* favorites = AddSource(0);
  FakeSource* history = AddSource(2);
  favorites->answer = {Item(1100, "Garden tools", "http://tools.test/"), Item(900, "Seeds", "http://seeds.test/")};
  history->answer = {Item(950, "Seed shop", "http://seeds.test/"), Item(700, "Old garden", "http://old.test/"),
                     Item(1000, "Gardening news", "http://news.test/"), Item(800, "Bulbs", "http://bulbs.test/"),
                     Item(600, "Compost", "http://compost.test/")};
  Request(VMString("gar"));
  EXPECT_THAT(favorites->queries, ElementsAre("gar"));
  EXPECT_THAT(history->queries, ElementsAre("gar"));
  // One batch for the whole request.
  EXPECT_THAT(listener_->calls, ElementsAre("begin", "insert 0-4", "end"));
  EXPECT_THAT(Rows(5), ElementsAre("0 Garden tools http://tools.test/ http://tools.test/",
                                   "2 Gardening news http://news.test/ http://news.test/",
                                   "2 Seed shop http://seeds.test/ http://seeds.test/",
                                   "2 Bulbs http://bulbs.test/ http://bulbs.test/",
                                   "2 Old garden http://old.test/ http://old.test/"));
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getSource(5), -1) << "no sixth row";

  // The typed text is highlighted where it stands, case ignored: fragments 0, 2 ... are.
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getTitle(4),
            VMStringArray(std::vector<std::string>{"", "Old ", "gar", "den"}));
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getTitle(0),
            VMStringArray(std::vector<std::string>{"", "", "Gar", "den tools"}));
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getDisplayURL(0),
            VMStringArray(std::vector<std::string>{"", "http://tools.test/"}));

  // Choosing a row opens its address.
  listener_->calls.clear();
  VMEntry::nativeui_suggestions_api_invokeSuggestedAction(1);
  EXPECT_THAT(listener_->calls, ElementsAre("get http://news.test/"));

  // The next text: the rows shown go, the new ones come, in one batch.
  listener_->calls.clear();
  favorites->answer = {Item(1000, "Gardens", "http://gardens.test/")};
  history->answer = {};
  Request(VMString("gard"));
  EXPECT_THAT(listener_->calls, ElementsAre("begin", "remove 0-4", "insert 0-0", "end"));
  EXPECT_THAT(Rows(1), ElementsAre("0 Gardens http://gardens.test/ http://gardens.test/"));

  // Another list (another window's field) showed none of them: it gets the new rows alone.
  auto other = std::make_shared<RecordingListener>();
  VMEntry::nativeui_suggestions_api_requestSuggestions(VMString("gard"), -1, false, other);
  EXPECT_THAT(other->calls, ElementsAre("begin", "insert 0-0", "end"));
}

TEST_F(BundledSuggestionsTest, ALaterAnswerJoinsTheRowsAndNoTextStopsTheSources) {
  FakeSource* favorites = AddSource(0);
  FakeSource* history = AddSource(2);
  favorites->answer = {Item(900, "Pond", "http://pond.test/")};
  history->later = true;
  Request(VMString("po"));
  EXPECT_THAT(listener_->calls, ElementsAre("begin", "insert 0-0", "end"));
  ASSERT_FALSE(history->pending.is_null());

  listener_->calls.clear();
  history->pending.Run({Item(1000, "Pottery", "http://pottery.test/"), Item(700, "", "http://pond.test/x")});
  EXPECT_THAT(listener_->calls, ElementsAre("begin", "remove 0-0", "insert 0-2", "end"));
  // A row without a title shows its address as its title.
  EXPECT_THAT(Rows(3), ElementsAre("2 Pottery http://pottery.test/ http://pottery.test/",
                                   "0 Pond http://pond.test/ http://pond.test/",
                                   "2 http://pond.test/x http://pond.test/x http://pond.test/x"));

  // No text: the sources stop, and the list, which empties itself, is told nothing.
  listener_->calls.clear();
  Request(std::nullopt);
  EXPECT_EQ(favorites->stops, 1);
  EXPECT_EQ(history->stops, 1);
  EXPECT_THAT(listener_->calls, IsEmpty());
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getSource(0), -1);
  // Nor does a text without answers report an empty batch over an empty list.
  favorites->answer = {};
  history->later = false;
  history->answer = {};
  Request(VMString("zzz"));
  EXPECT_THAT(listener_->calls, IsEmpty());
}

}  // namespace
