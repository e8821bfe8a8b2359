// The pushed configuration on the real VM and host: the header blocks the program fills
// through its natives and every page request carries, and the pushed records the page
// engine hands over, down to the settings, the routing-rules file and the program's
// exports (which echo what they receive).
#include "runtime/natives/nvx_dynamic_content.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_vector.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_dynamic_content_format.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;

namespace {

using nvx_test::Echoes;
using nvx_test::gEchoes;

namespace fmt = nvx_dynamic_content_format;

std::string Hex(const uint8_t* bytes, uint32_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < n; i++) {
    if (i) s += ' ';
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// What the page request and the connections were asked to do.
std::vector<std::string> gCalls;
_QuorConnection* const kShared = reinterpret_cast<_QuorConnection*>(0x7000);
int gFailingParameter = 0;

int RecordParameter(void*, int32_t parameter, const uint8_t* bytes, uint32_t length) {
  gCalls.push_back(std::to_string(parameter) + ": " + Hex(bytes, length));
  return parameter == gFailingParameter ? 9 : 0;
}

// Rules that route every http URL to the slot.
std::string RoutingRules(uint8_t slot) { return traffic_routing_testing::VeskBlob({}, {{"http", "*", 0, "*", slot}}); }

// The slot the page server's current rules give an http URL.
TrafficSlot CurrentSlot() {
  TrafficRoutingRules* rules = TrafficRouting_acquireVeskRules();
  TrafficSlot slot = 999;
  EXPECT_EQ(TrafficRoutingRules_slotForURL(rules, &slot, "http://a.example/", -1, nullptr, -1), NVX_OK);
  TrafficRoutingRules_release(rules);
  return slot;
}

_QuorConnection* RetainShared() { return kShared; }
void ReleaseConnection(_QuorConnection* c) { gCalls.push_back(c == kShared ? "release shared" : "release other"); }
int NetworkTest(_QuorConnection* c, int byUser) {
  gCalls.push_back(std::string(c == kShared ? "test shared " : "test other ") + std::to_string(byUser));
  return 0;
}
void ScheduleReset(_QuorConnection* c, int reasons, int deferred) {
  gCalls.push_back(std::string(c == kShared ? "reset shared " : "reset other ") + std::to_string(reasons) +
                   std::to_string(deferred));
}

// A vector of records, as the page engine hands them over.
template <typename T>
struct Records {
  NvxVector* vector = nullptr;
  explicit Records(const std::vector<T>& items) {
    EXPECT_EQ(NvxVector_create(&vector, sizeof(T), nullptr, 4), 0);
    for (const T& item : items) EXPECT_EQ(NvxVector_append(vector, &item), 0);
  }
  ~Records() { NvxVector_destroy(vector); }
};

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

NvxPushedRecord Pushed(uint32_t version, const std::string& key, const std::string& data) {
  // The strings live in a static store for the test's life.
  static std::vector<std::string> store;
  store.reserve(1000);
  store.push_back(key);
  const std::string& k = store.back();
  store.push_back(data);
  const std::string& d = store.back();
  return {version, U(k.data()), uint32_t(k.size()), U(d.data()), uint32_t(d.size())};
}

class DynamicContentTest : public nvx_test::EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    gCalls.clear();
    gFailingParameter = 0;
    QuorConnectionServices quor = *QuorConnectionServices_get();
    quor.retainShared = RetainShared;
    quor.release = ReleaseConnection;
    quor.requestNetworkTest = NetworkTest;
    quor.scheduleReset = ScheduleReset;
    QuorConnectionServices_install(&quor);
    std::string body = nvx_test::EchoProgram();
    for (int32_t id : {-85, -86, -87, -88}) body += nvx_test::ForwardSource(*nvx_test::FindNative(id), 500 - id);
    Boot(body);
    sdk::RunLoop::main().runUntilIdle();
    // Start-up asks for its own network test; the tests look at what they cause.
    gEchoes.clear();
    gCalls.clear();
  }
  void TearDown() override {
    QuorConnectionServices_install(nullptr);
    EchoHostTest::TearDown();
  }

  _NvxDynamicContent* content() { return instance()->dynamicContent; }
  std::string Block(int32_t block) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(NvxDynamicContent_getHeader(content(), block, &bytes, &length), 0);
    return Hex(bytes, length);
  }
  // Calls a header native with a byte[] (null for nullopt); its exception, 0 when none.
  int32_t SetBlock(int32_t id, const std::vector<uint8_t>* bytes) {
    return CallFilled(500 - id, {}, 1,
                      [&](dovra_ref_t* slots) {
                        slots[0] = 0;
                        if (!bytes) return;
                        uint8_t* data = nullptr;
                        ASSERT_EQ(dovra_new_byte_array(vm(), int32_t(bytes->size()), &slots[0], &data), nullptr);
                        if (!bytes->empty()) memcpy(data, bytes->data(), bytes->size());
                      })
        .exception;
  }
  // The blocks a page request takes along.
  void WriteRequestHeaders() { NvxDynamicContent_writeRequestHeaders(content(), RecordParameter, nullptr); }
  std::string Setting(const char* section, const char* key) {
    const char* value = nullptr;
    return NvxSettings_getString(NvxSettings_get(), section, key, &value) == 0 ? value : "<none>";
  }
  void SetVersion(const char* section, const char* key, uint32_t v) {
    ASSERT_EQ(NvxSettings_setUInt(NvxSettings_get(), section, key, v), 0);
  }
  std::string RulesFile() { return ReadFile(documents() + "/trmkii.dat"); }
};

TEST_F(DynamicContentTest, VersionHeaderFollowsChecksumsAndSettings) {
  EXPECT_EQ(Block(0), "02 04 00 00 00 00 11 00 00 00 00");
  SetVersion(ini::kGeneralSection, ini::kCampaignVersionKey, 0x01020304);
  EXPECT_EQ(Block(0), "02 04 01 02 03 04 11 00 00 00 00");
  SetVersion(ini::kTrafficRoutingSection, ini::kRoutingVersionKey, 0xFFFFFFFE);
  EXPECT_EQ(Block(0), "02 04 01 02 03 04 11 ff ff ff fe");
  SetVersion(ini::kGeneralSection, "Other", 5);  // no version of the block
  EXPECT_EQ(Block(0), "02 04 01 02 03 04 11 ff ff ff fe");

  struct {
    std::vector<uint8_t> checksums;
    const char* head;  // the block before its two version records
  } rows[] = {
      {{3, 0xAA, 0xBB, 0xCC}, "05 aa bb cc"},
      {{1}, "03"},  // one byte: the count + 2
      {{}, "02"},   // none: the count byte counts the version records alone
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       "02 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13"},
      {{7, 9}, "09 09"},  // shrinks again
  };
  for (const auto& row : rows) {
    ASSERT_EQ(SetBlock(-85, &row.checksums), 0);
    EXPECT_EQ(Block(0), std::string(row.head) + " 04 01 02 03 04 11 ff ff ff fe") << row.head;
  }
  ASSERT_EQ(SetBlock(-85, nullptr), 0);
  EXPECT_EQ(Block(0), "02 04 01 02 03 04 11 ff ff ff fe");
  // The records stay the last ten bytes however long the checksums were.
  SetVersion(ini::kGeneralSection, ini::kCampaignVersionKey, 9);
  EXPECT_EQ(Block(0), "02 04 00 00 00 09 11 ff ff ff fe");
}

TEST_F(DynamicContentTest, RequestsCarryTheNonEmptyBlocksInOrder) {
  std::vector<uint8_t> a = {1, 2}, b = {3}, none = {};
  ASSERT_EQ(SetBlock(-86, &a), 0);
  ASSERT_EQ(SetBlock(-87, &b), 0);
  ASSERT_EQ(SetBlock(-88, &none), 0);
  EXPECT_EQ(SetBlock(-86, nullptr), 28);
  EXPECT_EQ(SetBlock(-87, nullptr), 28);
  EXPECT_EQ(SetBlock(-88, nullptr), 28);
  WriteRequestHeaders();
  EXPECT_EQ(gCalls, std::vector<std::string>({"77: 02 04 00 00 00 00 11 00 00 00 00", "107: 01 02", "112: 03"}));
  // An empty array empties its block: it is no longer sent.
  ASSERT_EQ(SetBlock(-86, &none), 0);
  gCalls.clear();
  WriteRequestHeaders();
  EXPECT_EQ(gCalls, std::vector<std::string>({"77: 02 04 00 00 00 00 11 00 00 00 00", "112: 03"}));
  // The first failing setter ends the request's blocks.
  gFailingParameter = 77;
  gCalls.clear();
  EXPECT_EQ(NvxDynamicContent_writeRequestHeaders(content(), RecordParameter, nullptr), 9);
  EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(DynamicContentTest, RoutingRecordsInstallWriteAndStoreTheirVersion) {
  EXPECT_EQ(CurrentSlot(), 0);
  Records<NvxPushedRecord> first({Pushed(5, "\x11", RoutingRules(5))});
  NvxDynamicContent_applyRecords(content(), first.vector);
  EXPECT_EQ(gCalls, std::vector<std::string>({"test shared 0", "reset shared 11", "release shared"}));
  EXPECT_EQ(CurrentSlot(), 5);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "FALSE");
  EXPECT_EQ(RulesFile(), RoutingRules(5));
  struct stat st;
  EXPECT_NE(stat((documents() + "/trmkii.dat.new").c_str(), &st), 0);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "5");
  EXPECT_EQ(Block(0), "02 04 00 00 00 00 11 00 00 00 05");

  // The same version again changes nothing, even when the file differs.
  WriteFile(documents() + "/trmkii.dat", "edited");
  gCalls.clear();
  Records<NvxPushedRecord> again({Pushed(5, "\x11", RoutingRules(6))});
  NvxDynamicContent_applyRecords(content(), again.vector);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(RulesFile(), "edited");
  EXPECT_EQ(CurrentSlot(), 5);

  // Rules that do not parse leave rules, file and version; a file that cannot be written
  // (its temporary name is taken by a folder) leaves file and version, after the rules
  // were installed.
  Records<NvxPushedRecord> bad({Pushed(6, "\x11", "bad")});
  NvxDynamicContent_applyRecords(content(), bad.vector);
  EXPECT_EQ(CurrentSlot(), 5);
  EXPECT_EQ(RulesFile(), "edited");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "5");
  ASSERT_EQ(mkdir((documents() + "/trmkii.dat.new").c_str(), 0700), 0);
  Records<NvxPushedRecord> unwritable({Pushed(7, "\x11", RoutingRules(7))});
  NvxDynamicContent_applyRecords(content(), unwritable.vector);
  EXPECT_EQ(CurrentSlot(), 7);
  EXPECT_EQ(RulesFile(), "edited");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "5");
  EXPECT_EQ(gCalls.back(), "release shared");
}

TEST_F(DynamicContentTest, CampaignsAndPayloadsReachTheProgram) {
  std::string payload = std::string("\x01\x02", 2);
  Records<NvxPushedRecord> records({
      Pushed(3, "\x04", std::string("\x00\x05hello", 7)),
      Pushed(4, "\x04", std::string("\x00\x00", 2)),  // no text: only the version
      Pushed(8, "\x04",
             std::string("\x00\x09"
                         "abc",
                         5)),     // a length past the data
      Pushed(8, "\x04", "\x01"),  // no room for the length
      Pushed(8, "", "ignored"),   // no type
      Pushed(2, "\x09k", payload),
      Pushed(1, "\x1f", "x"),
  });
  NvxDynamicContent_applyRecords(content(), records.vector);
  EXPECT_EQ(gEchoes, Echoes({"17: \"hello\"", "17: \"\"", "18: 9 2 b[1,2]", "18: 31 1 b[120]"}));
  EXPECT_EQ(Setting(ini::kGeneralSection, ini::kCampaignKey), "hello");
  EXPECT_EQ(Setting(ini::kGeneralSection, ini::kCampaignVersionKey), "4");
  EXPECT_EQ(Block(0), "02 04 00 00 00 04 11 00 00 00 00");
}

TEST_F(DynamicContentTest, SpeedDialPushesAreTakenOrRefusedOnce) {
  auto T = [](const char* s) { return NvxEventText{s, uint16_t(strlen(s))}; };
  const uint8_t p[] = {'p'};
  Records<NvxSpeedDialPushRecord> pushes({
      {1, p, 1, T("a"), T("b"), 10},        // complete
      {9, nullptr, 0, T(""), T(""), 11},    // empty
      {0, p, 1, T("a"), T("b"), 20},        // type 0
      {10, p, 1, T("a"), T("b"), 21},       // type 10
      {2, nullptr, 0, T("a"), T("b"), 22},  // a second text without payload
      {0, p, 1, T(""), T(""), 20},          // refused again: counted once
  });
  NvxDynamicContent_applySpeedDialPush(content(), pushes.vector);
  EXPECT_EQ(gEchoes, Echoes({"19: 10 0 \"a\" \"b\" b[112]", "19: 11 8 \"\" \"\" null"}));
  EXPECT_EQ(Block(2), "03 00 00 00 14 00 00 00 15 00 00 00 16");
  NvxDynamicContent_flushSpeedDialPush(content());
  EXPECT_EQ(gEchoes.back(), "20:");

  // The count byte never wraps: ids past 255 are not kept.
  std::vector<NvxSpeedDialPushRecord> many;
  for (uint32_t id = 1000; id < 1300; id++) many.push_back({0, nullptr, 0, T(""), T(""), id});
  Records<NvxSpeedDialPushRecord> flood(many);
  NvxDynamicContent_applySpeedDialPush(content(), flood.vector);
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(NvxDynamicContent_getHeader(content(), 2, &bytes, &length), 0);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(length, 1 + 255 * 4u);
}

TEST_F(DynamicContentTest, PushedSpeedDialGroupsAreQueuedInOrder) {
  const uint8_t start[] = {1, 2}, groupBytes[] = {3}, entryBytes[] = {4, 5};
  Records<NvxPushedSpeedDialGroup> groups({{1, {"g", 1}, groupBytes, 1}, {0, {"bad", 3}, nullptr, 4}});
  Records<NvxPushedSpeedDialEntry> entries({{0, entryBytes, 2, {"x", 1}, {"y", 1}, 5, 6}});
  NvxPushedSpeedDials pushed = {start, 2, groups.vector, entries.vector};
  NvxDynamicContent_applyPushedSpeedDials(content(), &pushed);
  EXPECT_TRUE(gEchoes.empty()) << "queued, not called at once";
  RunQueue();
  EXPECT_EQ(gEchoes, Echoes({"148: b[1,2]", "149: 1 \"g\" b[3]", "150: 0 5 6 b[4,5] \"x\" \"y\"", "151:"}));
}

}  // namespace
