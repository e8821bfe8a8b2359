// The import of the older client's session: the histories its entries give, and the
// import against an assembled program whose export 255 answers records the test builds
// in the VM and whose export 256 is recorded.
#include "tabs/session/session_import.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/content/testing/fake_content_services.h"
#include "browser/vark/vark_history_point.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/natives/testing/nvx_native_test_host.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using tabs_testing::HostOf;
using Strings = std::vector<std::string>;

// Each point as "<kind> <url> <internal index>", "*" marking the present one.
std::string Describe(const zarvo::History& history) {
  std::string out;
  for (const std::shared_ptr<zarvo::HistoryPoint>& point : history.timeline()) {
    if (!out.empty()) out += " | ";
    if (point == history.present()) out += "*";
    const char* kind = std::dynamic_pointer_cast<zarvo::VarkHistoryPoint>(point) ? "vark"
                       : point->isStartPage()                                    ? "start"
                                                                                 : "other";
    out += std::string(kind) + " " + point->url().absoluteString() + " " + std::to_string(point->internalIdx());
  }
  return out;
}

// The tab model's hosts show the start page of fake content services.
tabs_testing::RecordingHosts InstallHostsWithStartPage() {
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  hosts.factory->startPage = std::make_shared<zarvo_test::FakeContentServices>()->startPageView;
  return hosts;
}

class SessionImportHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallHostsWithStartPage(); }
  void TearDown() override { Tabs::resetInstance(); }
};

TEST_F(SessionImportHistoryTest, EntriesGiveTheirPoints) {
  struct Case {
    Strings entries;
    int32_t index;
    const char* expected;  // nullptr: no history
  } cases[] = {
      {{"http://a.example/", "zarvo:startpage", "http://b.example/"},
       1,
       "vark http://a.example/ 0 | *start zarvo:startpage?favorites 1 | vark http://b.example/ 2"},
      // An entry that is no URL stands for a start page, unless the point before is one.
      {{"", "::"}, 1, "*start zarvo:startpage?favorites 1"},
      {{"http://a.example/", ""}, 0, "*vark http://a.example/ 0 | start zarvo:startpage?favorites 1"},
      // A point's internal index counts the points before its entry.
      {{"zarvo:startpage", "", "http://c.example/"},
       2,
       "start zarvo:startpage?favorites 1 | *vark http://c.example/ 1"},
      // The index must name an entry.
      {{"http://a.example/"}, 1, nullptr},
      {{"http://a.example/"}, -1, nullptr},
      {{}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "no history");
    std::shared_ptr<zarvo::History> history = SessionImport::history(c.entries, c.index);
    if (!c.expected) {
      EXPECT_EQ(history, nullptr);
      continue;
    }
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(Describe(*history), c.expected);
  }
}

// The program's side: native -2000 answers the array the test built, native -2001 notes
// that the program was told to drop its session.
dovra_handle_t gAnswer;
int gRemoved = 0;
constexpr char kProgram[] =
    ".func tabs export=255\n    call_native16 1999 return_ref\n"
    ".func remove export=256\n    call_native16 2000 return\n";
constexpr char kFailingProgram[] =
    ".func tabs export=255\n    new Unbalanced throw\n"
    ".func remove export=256\n    call_native16 2000 return\n";

bool SessionDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  dovra_t* vm = static_cast<PellixRuntime*>(callbacks->context)->dovra();
  if (id == -2000) {
    dovra_native_return_ref(vm, gAnswer.ptr);
    return true;
  }
  if (id == -2001) {
    gRemoved++;
    dovra_native_return_void(vm);
    return true;
  }
  return NvxRuntime_invokeNative(callbacks, id);
}

struct Record {
  Strings entries;
  int32_t index;
  bool active;
};

class SessionImportTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = SessionDispatch;
    NvxNativeInterface_install(&table);
    gRemoved = 0;
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
    hosts_ = InstallHostsWithStartPage();
  }
  void TearDown() override {
    if (runtime_ && vm())
      for (dovra_handle_t* h : {&gAnswer, &record_, &stack_}) dovra_handle_unregister(vm(), h);
    Tabs::resetInstance();
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
    NativeHostTest::TearDown();
  }
  void BootWith(const char* program) {
    Boot(program);
    if (HasFatalFailure()) return;
    sdk::RunLoop::main().runUntilIdle();
    for (dovra_handle_t* h : {&gAnswer, &record_, &stack_}) {
      dovra_handle_init(h);
      dovra_handle_register(vm(), h);
    }
  }
  // The program's answer: one VM object per record (null elements where a record is
  // missing), each a string array, the index and the active flag.
  void Answer(const std::vector<std::optional<Record>>& records) {
    ASSERT_EQ(dovra_new_ref_array(vm(), int32_t(records.size()), &gAnswer.ptr, nullptr), nullptr);
    for (size_t r = 0; r < records.size(); ++r) {
      if (!records[r]) continue;
      ASSERT_EQ(dovra_new_object(vm(), 3, nvx_test::kSlotObject, &record_.ptr), nullptr);
      ASSERT_EQ(dovra_new_ref_array(vm(), int32_t(records[r]->entries.size()), &stack_.ptr, nullptr), nullptr);
      for (size_t i = 0; i < records[r]->entries.size(); ++i) {
        dovra_ref_t text = 0;
        ASSERT_EQ(dovra_new_string(vm(), records[r]->entries[i].c_str(), &text), nullptr);
        dovra_ref_array_set(vm(), stack_.ptr, int32_t(i), text);
      }
      dovra_set_field(vm(), record_.ptr, 0, int32_t(stack_.ptr));
      dovra_set_field(vm(), record_.ptr, 1, records[r]->index);
      dovra_set_field(vm(), record_.ptr, 2, records[r]->active ? 1 : 0);
      dovra_ref_array_set(vm(), gAnswer.ptr, int32_t(r), record_.ptr);
    }
  }
  // Each open tab as its history's present URL ("start" for a new Speed Dial tab), the
  // foreground one marked with "*".
  static Strings OpenTabs() {
    Strings out;
    const std::shared_ptr<::Tabs>& tabs = ::Tabs::instance();
    for (const std::shared_ptr<Tab>& tab : tabs->tabs()) {
      const tabs_testing::RecordingContentHost& host = HostOf(*tab);
      std::string line = tab == tabs->foregroundTab() ? "*" : "";
      line += host.history ? host.history->present()->url().absoluteString() : host.startPage ? "start" : "?";
      if (host.history && !host.varkMode) line += " (not vark)";
      out.push_back(line);
    }
    return out;
  }

  tabs_testing::RecordingHosts hosts_;
  dovra_handle_t record_{}, stack_{};
};

TEST_F(SessionImportTest, EveryRecordWithAHistoryBecomesATabTheLastActiveInFront) {
  BootWith(kProgram);
  Answer({Record{{"http://a.example/", "zarvo:startpage", "http://b.example/"}, 0, true}, std::nullopt,
          Record{{"http://c.example/"}, 5, true},  // out of range: skipped
          Record{{"http://d.example/"}, 0, true}, Record{{"http://e.example/"}, 0, false}});
  EXPECT_TRUE(SessionImport::importOlderSession());
  EXPECT_EQ(OpenTabs(), (Strings{"http://a.example/", "*http://d.example/", "http://e.example/"}));
  EXPECT_EQ(gRemoved, 1);
}

TEST_F(SessionImportTest, WithoutAnActiveRecordTheFirstTabIsInFront) {
  BootWith(kProgram);
  Answer({Record{{"http://a.example/"}, 0, false}, Record{{"http://b.example/"}, 0, false}});
  EXPECT_TRUE(SessionImport::importOlderSession());
  EXPECT_EQ(OpenTabs(), (Strings{"*http://a.example/", "http://b.example/"}));
}

TEST_F(SessionImportTest, NoUsableSessionOpensOneNewTabAndTheProgramKeepsItsSession) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::optional<Record>> records;
    bool null;
  } cases[] = {
      {"a null answer", kProgram, {}, true},
      {"an empty answer", kProgram, {}, false},
      {"only records without a history",
       kProgram,
       {Record{{}, 0, true}, Record{{"http://a.example/"}, -1, true}},
       false},
      {"a failing program", kFailingProgram, {Record{{"http://a.example/"}, 0, true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    BootWith(c.program);
    if (c.null)
      gAnswer.ptr = 0;
    else
      Answer(c.records);
    EXPECT_FALSE(SessionImport::importOlderSession());
    EXPECT_EQ(OpenTabs(), (Strings{"*start"}));
    EXPECT_EQ(gRemoved, 0);
  }
}

}  // namespace
