#include "runtime/routing/traffic_routing.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/routing/testing/traffic_routing_test_fixture.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;

namespace {

namespace fmt = traffic_routing_format;
using traffic_routing_testing::Blob;
using traffic_routing_testing::Bytes;
using traffic_routing_testing::KestoBlob;
using traffic_routing_testing::Rule;
using traffic_routing_testing::Rules;
using traffic_routing_testing::Server;
using traffic_routing_testing::VeskBlob;

class TrafficRoutingTest : public traffic_routing_testing::RoutingTest {};

std::optional<std::u16string> Text(const uint16_t* units) {
  if (!units) return std::nullopt;
  std::u16string out;
  while (*units) out.push_back(char16_t(*units++));
  return out;
}

int ParseStatus(const std::string& blob, int format) {
  TrafficRoutingRules* rules = reinterpret_cast<TrafficRoutingRules*>(1);
  int status = TrafficRoutingRules_parse(&rules, Bytes(blob), int32_t(blob.size()), format);
  EXPECT_EQ(rules == nullptr, status != NVX_OK);
  TrafficRoutingRules_release(rules);
  return status;
}

TEST_F(TrafficRoutingTest, WithoutABlobThePageServerHasItsBuiltInRulesAndTheProxyNone) {
  TrafficRoutingRules* raw = nullptr;
  ASSERT_EQ(TrafficRoutingRules_parseVesk(&raw, nullptr, 0), NVX_OK);
  Rules rules(raw);
  EXPECT_EQ(rules->ruleCount, 5);
  EXPECT_EQ(rules->serverCount, 0);
  const struct {
    const char* url;
    TrafficSlot slot;
  } rows[] = {
      {"server:setup", 1},
      {"server:heartbeat", 257},
      {"server:getthumbnail", 257},
      {"i:/firsttime/welcome", 1},
      {"i:/later/welcome", 0},
      {"probe:anything", 1},
      {"probe:", 1},
      {"http://example.com/", 0},
      {"server:other", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(Slot(rules.get(), row.url), row.slot) << row.url;

  ASSERT_EQ(TrafficRoutingRules_parseKesto(&raw, nullptr, 0, false), NVX_OK);
  Rules proxy(raw);
  EXPECT_EQ(proxy->ruleCount, 0);
  EXPECT_EQ(Slot(proxy.get(), "server:setup"), 0);
}

TEST_F(TrafficRoutingTest, BlobRulesStandAfterTheFirstBuiltInRuleAndBeforeTheOthers) {
  Rules rules = Parse(VeskBlob({}, {{"*", "*", 0, "*", 7}}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->ruleCount, 6);
  EXPECT_EQ(Slot(rules.get(), "server:setup"), 1);
  EXPECT_EQ(Slot(rules.get(), "server:heartbeat"), 7);
  EXPECT_EQ(Slot(rules.get(), "http://example.com/"), 7);
}

TEST_F(TrafficRoutingTest, RulesMatchSchemeHostPortAndPathInTableOrder) {
  Rules rules = Parse(KestoBlob({}, {{"https", "*", 0, "*", 3},
                                     {"http", "*.Example.COM", 8080, "*", 4},
                                     {"http", "*.example.com", 0, "/Images/*", 5},
                                     {"http", "*", 0, "", 6},
                                     {"*", "*", 0, "*", 9}}),
                      fmt::kProxyFormat);
  ASSERT_TRUE(rules);
  const struct {
    const char* url;
    TrafficSlot slot;
  } rows[] = {
      {"https://a.example.com/", 3},
      {"http://a.example.com:8080/x", 4},
      {"http://a.example.com/images/1.png", 5},  // patterns and URLs are folded alike
      {"HTTP://A.EXAMPLE.COM/IMAGES/2.PNG", 5},
      {"http://a.example.com/other", 9},
      {"http://plain.test", 6},  // no path: only an empty or "*" pattern matches
      {"ftp://files.test", 9},
  };
  for (const auto& row : rows) EXPECT_EQ(Slot(rules.get(), row.url), row.slot) << row.url;
}

TEST_F(TrafficRoutingTest, SplittingURLs) {
  struct Row {
    const char* url;
    const char16_t* scheme;
    const char16_t* host;  // null: none
    uint16_t port;
    const char16_t* path;  // null: none
  } rows[] = {
      {"http://www.ExAmple.COM:8080/Some/Path?Query=1/x", u"http", u"example.com", 8080, u"/some/path"},
      {"http://WWW.Example.com/", u"http", u"www.example.com", 80, u"/"},
      {"example.com:8080/x", u"http", u"example.com", 8080, u"/x"},
      {"a.b:7", u"http", u"a.b", 7, nullptr},
      {"https://user:secret@Host.example/p", u"https", u"host.example", 443, u"/p"},
      {"ftp://files.example", u"ftp", u"files.example", 21, nullptr},
      {"rtsp://media.example/s", u"rtsp", u"media.example", 554, u"/s"},
      {"server:setup", u"server", nullptr, 0, u"setup"},
      {"SERVER:SetUp?x", u"server", nullptr, 0, u"setup"},
      {"mailto:", u"mailto", nullptr, 0, nullptr},
      {":x", u"", nullptr, 0, u"x"},
      {"<a><b c>http://h.example/p", u"http", u"h.example", 80, u"/p"},
      {"http://[::1]:81/p", u"http", u"[::1]", 81, u"/p"},
      {"http://[::1]/p", u"http", u"[::1]", 80, u"/p"},
      {"http://h.example:99999/", u"http", u"h.example", 99999 % 65536, u"/"},
      {"http://h.example:0/", u"http", u"h.example", 80, u"/"},
      {"http://h.example:8a/", u"http", u"h.example", 80, u"/"},
      {"http://h.example:/", u"http", u"h.example", 80, u"/"},
      {"http:///p", u"http", u"", 80, u"/p"},
      {"www.", u"http", u"", 80, nullptr},
      {"http://\xC3\x84rger.example/\xC3\x96l", u"http", u"\u00e4rger.example", 80, u"/\u00f6l"},
  };
  for (const Row& row : rows) {
    uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS];
    TrafficRoutingURLParts parts;
    ASSERT_EQ(TrafficRouting_splitURL(&parts, row.url, -1, scratch), NVX_OK) << row.url;
    EXPECT_EQ(Text(parts.scheme), std::u16string(row.scheme)) << row.url;
    EXPECT_EQ(Text(parts.host), row.host ? std::optional<std::u16string>(row.host) : std::nullopt) << row.url;
    EXPECT_EQ(parts.port, row.port) << row.url;
    EXPECT_EQ(Text(parts.path), row.path ? std::optional<std::u16string>(row.path) : std::nullopt) << row.url;
    EXPECT_EQ(parts.flags, 0) << row.url;
    TrafficRouting_freeURLParts(&parts);
  }
  uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS];
  TrafficRoutingURLParts parts;
  EXPECT_EQ(TrafficRouting_splitURL(&parts, "<a>< http://h/", -1, scratch), NVX_FAILED);
  // Only the length given is read.
  ASSERT_EQ(TrafficRouting_splitURL(&parts, "http://h.example/abc", 18, scratch), NVX_OK);
  EXPECT_EQ(Text(parts.path), u"/a");
}

TEST_F(TrafficRoutingTest, PartsThatDoNotFitTheScratchBufferGetAllocationsOfTheirOwn) {
  std::string host(200, 'h'), path(100, 'p');
  std::string url = "http://" + host + "/" + path;
  uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS];
  TrafficRoutingURLParts parts;
  ASSERT_EQ(TrafficRouting_splitURL(&parts, url.c_str(), -1, scratch), NVX_OK);
  EXPECT_EQ(parts.flags, TRAFFIC_URL_PATH_ALLOCATED);
  EXPECT_EQ(Text(parts.host)->size(), 200u);
  EXPECT_EQ(Text(parts.path)->size(), 101u);
  TrafficRouting_freeURLParts(&parts);

  std::string scheme(300, 's');
  url = scheme + ":" + path;
  ASSERT_EQ(TrafficRouting_splitURL(&parts, url.c_str(), -1, scratch), NVX_OK);
  EXPECT_EQ(parts.flags, TRAFFIC_URL_SCHEME_ALLOCATED);
  EXPECT_EQ(Text(parts.scheme)->size(), 300u);
  TrafficRouting_freeURLParts(&parts);

  // Such URLs still match.
  Rules rules = Parse(KestoBlob({}, {{"http", "h*", 0, "/p*", 4}}), fmt::kProxyFormat);
  EXPECT_EQ(Slot(rules.get(), ("http://" + host + "/" + std::string(300, 'p')).c_str()), 4);
}

TEST_F(TrafficRoutingTest, WildcardMatching) {
  struct Row {
    const char16_t* text;  // null: none
    const char16_t* pattern;
    bool match;
  } rows[] = {
      {nullptr, nullptr, true},   {u"", nullptr, true},
      {u"a", nullptr, false},     {nullptr, u"", true},
      {nullptr, u"*", true},      {nullptr, u"**", false},
      {nullptr, u"a", false},     {u"", u"abc", true},
      {u"abc", u"abc", true},     {u"abc", u"ab", false},
      {u"ab", u"abc", false},     {u"abc", u"*", true},
      {u"abc", u"a*", true},      {u"abc", u"*c", true},
      {u"abc", u"*b", false},     {u"abc", u"a*c", true},
      {u"abc", u"**c", true},     {u"abc", u"", false},
      {u"xab", u"*ab*", true},    {u"ab", u"ab*cd", true},
      {u"abcd", u"a*x", false},   {u"x.jpg.jpg", u"*.jpg", false},  // the first occurrence is taken, never revisited
      {u"x.jpg", u"*.jpg", true}, {u"aab", u"*ab", true},
      {u"abab", u"a*b", false},
  };
  auto units = [](const char16_t* text) -> std::optional<std::vector<uint16_t>> {
    if (!text) return std::nullopt;
    std::vector<uint16_t> out(text, text + std::char_traits<char16_t>::length(text));
    out.push_back(0);
    return out;
  };
  for (const Row& row : rows) {
    auto text = units(row.text), pattern = units(row.pattern);
    EXPECT_EQ(TrafficRouting_wildcardMatch(text ? text->data() : nullptr, pattern ? pattern->data() : nullptr),
              row.match)
        << (row.text ? std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)) : "(none)")
        << " against "
        << (row.pattern ? std::string(row.pattern, row.pattern + std::char_traits<char16_t>::length(row.pattern))
                        : "(none)");
  }
}

TEST_F(TrafficRoutingTest, ARuleOf255DecidesByTheReferrer) {
  Rules rules = Parse(KestoBlob({}, {{"http", "*", 0, "/embed/*", 255},
                                     {"http", "video.example", 0, "*", 9},
                                     {"http", "loop.example", 0, "*", 255}}),
                      fmt::kProxyFormat);
  ASSERT_TRUE(rules);
  EXPECT_EQ(Slot(rules.get(), "http://a.example/embed/1", "http://video.example/watch"), 9);
  EXPECT_EQ(Slot(rules.get(), "http://a.example/embed/1", "http://loop.example/"), 0);
  EXPECT_EQ(Slot(rules.get(), "http://a.example/embed/1", "http://other.example/"), 0);
  EXPECT_EQ(Slot(rules.get(), "http://a.example/embed/1"), 0);
  TrafficSlot slot = 7;
  EXPECT_EQ(TrafficRoutingRules_slotForURL(rules.get(), &slot, "http://a.example/embed/1", -1, "<bad", -1), NVX_FAILED);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(TrafficRoutingRules_slotForURL(rules.get(), nullptr, "http://a/", -1, nullptr, -1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(TrafficRoutingRules_slotForURL(rules.get(), &slot, nullptr, -1, nullptr, -1), NVX_INVALID_ARGUMENT);
  // Without rules every URL has slot 0.
  EXPECT_EQ(Slot(nullptr, "server:setup"), 0);
}

TEST_F(TrafficRoutingTest, ServerEntriesAndTheirKeys) {
  Rules rules = Parse(VeskBlob({{255, "defaults.example", 80, 1080, "00ff", 0x04},
                                {9, "bad.example", 1, 2, "0g"},
                                {5, "", 0, 0, "0aBf"},
                                {3, "odd.example", 0, 0, "abc"},
                                {1, "plain.example", 8080, 0, ""}},
                               {}));
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->serverCount, 5);
  const TrafficRoutingServer* s = rules->servers;
  EXPECT_EQ(s[0].slot, 255);
  EXPECT_EQ(s[0].flags, 0x04);
  EXPECT_STREQ(s[0].host, "defaults.example");
  EXPECT_EQ(s[0].httpPort, 80);
  EXPECT_EQ(s[0].socketPort, 1080);
  ASSERT_EQ(s[0].keyLength, 2u);
  EXPECT_EQ(std::vector<uint8_t>(s[0].key, s[0].key + 2), (std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_EQ(s[1].key, nullptr) << "a bad key before the last entry only drops that key";
  ASSERT_EQ(s[2].keyLength, 2u);
  EXPECT_EQ(std::vector<uint8_t>(s[2].key, s[2].key + 2), (std::vector<uint8_t>{0x0A, 0xBF}));
  EXPECT_STREQ(s[2].host, "");
  EXPECT_EQ(s[3].key, nullptr);
  EXPECT_EQ(s[4].key, nullptr);
  EXPECT_EQ(s[4].keyLength, 0u);

  // A bad key in the last entry refuses the blob.
  for (const char* key : {"0g", "abc", "a"})
    EXPECT_EQ(ParseStatus(VeskBlob({{255, "a", 1, 2, "00"}, {1, "b", 1, 2, key}}, {}), fmt::kPageServerFormat),
              NVX_FAILED)
        << key;
}

TEST_F(TrafficRoutingTest, BlobsThatEndEarlyAreRefused) {
  std::string blob = VeskBlob({{255, "host.example", 80, 1080, "0102"}, {4, "", 0, 0, ""}},
                              {{"http", "*", 0, "/a*", 4}, {"*", "*.example", 81, "*", 2}});
  ASSERT_TRUE(Parse(blob));
  for (size_t length = 2; length < blob.size(); ++length)
    EXPECT_EQ(ParseStatus(blob.substr(0, length), fmt::kPageServerFormat), NVX_MORE_INPUT) << length;
  EXPECT_EQ(ParseStatus(blob.substr(0, 1), fmt::kPageServerFormat), NVX_FAILED);
  EXPECT_EQ(ParseStatus("", fmt::kPageServerFormat), NVX_FAILED);

  // Rules that end cleanly before the count announces are refused too: the table would
  // count entries nobody filled.
  std::vector<Rule> two = {{"http", "*", 0, "*", 1}, {"https", "*", 0, "*", 2}};
  for (int format : {fmt::kPageServerFormat, fmt::kProxyFormat, fmt::kOlderProxyFormat})
    EXPECT_EQ(ParseStatus(Blob(format, {}, two, 3), format), NVX_MORE_INPUT) << format;

  TrafficRoutingRules* rules = nullptr;
  EXPECT_EQ(TrafficRoutingRules_parse(nullptr, nullptr, 0, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(TrafficRoutingRules_parse(&rules, nullptr, 0, 3), NVX_INVALID_ARGUMENT);
}

TEST_F(TrafficRoutingTest, ProxyFormats) {
  // Format 2 counts its rules in 16 bits.
  std::vector<Rule> many;
  for (int i = 0; i < 300; ++i)
    many.push_back({"http", "host" + std::to_string(i) + ".example", 0, "*", uint8_t(i % 250 + 1)});
  Rules two = Parse(KestoBlob({{255, "proxy.example", 0, 443, ""}}, many), fmt::kProxyFormat);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->ruleCount, 300);
  EXPECT_EQ(two->serverCount, 1);
  EXPECT_EQ(Slot(two.get(), "http://host299.example/"), 299 % 250 + 1);

  // Format 1: byte 0 is never read, no server table.
  std::string older = Blob(fmt::kOlderProxyFormat, {}, {{"http", "*", 0, "*", 8}});
  older[0] = '\x7F';
  TrafficRoutingRules* raw = nullptr;
  ASSERT_EQ(TrafficRoutingRules_parseKesto(&raw, Bytes(older), int32_t(older.size()), true), NVX_OK);
  Rules one(raw);
  EXPECT_EQ(one->serverCount, 0);
  EXPECT_EQ(Slot(one.get(), "http://a.example/"), 8);
}

std::atomic<int> gAllocations{0};
std::atomic<int> gFailAt{-1};

TEST_F(TrafficRoutingTest, ParsingTakesFiveAllocationsBesidesTheObjectAndSurvivesEachFailing) {
  std::string blob = VeskBlob({{255, "host.example", 80, 1080, "0102"}}, {{"http", "*", 0, "/a*", 4}});
  NvxMemory_setGate([](size_t) {
    int n = gAllocations++;
    return n != gFailAt;
  });
  gAllocations = 0;
  gFailAt = -1;
  Rules rules = Parse(blob);
  EXPECT_EQ(gAllocations, 6);
  for (int fail = 0; fail < 6; ++fail) {
    gAllocations = 0;
    gFailAt = fail;
    EXPECT_EQ(ParseStatus(blob, fmt::kPageServerFormat), NVX_NO_MEMORY) << fail;
  }
  NvxMemory_setGate(nullptr);

  // Matching an ordinary URL allocates nothing.
  NvxMemory_setGate([](size_t) { return false; });
  EXPECT_EQ(Slot(rules.get(), "http://www.example.com/a/b?c"), 4);
  NvxMemory_setGate(nullptr);
}

TEST_F(TrafficRoutingTest, InstallingReplacesTheCurrentRulesAndKeepsThemOnFailure) {
  TrafficRoutingRules* before = TrafficRouting_acquireVeskRules();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Slot(before, "http://a.example/"), 0);
  Set(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, "TRUE");

  std::string blob = VeskBlob({}, {{"http", "*", 0, "*", 6}});
  ASSERT_EQ(TrafficRouting_installVeskRules(Bytes(blob), int32_t(blob.size())), NVX_OK);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "FALSE");
  TrafficRoutingRules* after = TrafficRouting_acquireVeskRules();
  EXPECT_EQ(Slot(after, "http://a.example/"), 6);
  // What a reader acquired before stays usable until it releases it.
  EXPECT_EQ(Slot(before, "http://a.example/"), 0);
  TrafficRoutingRules_release(before);

  Set(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, "TRUE");
  EXPECT_EQ(TrafficRouting_installVeskRules(Bytes(blob), 1), NVX_FAILED);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "TRUE");
  TrafficRoutingRules* still = TrafficRouting_acquireVeskRules();
  EXPECT_EQ(still, after);
  TrafficRoutingRules_release(still);
  TrafficRoutingRules_release(after);

  std::string proxy = KestoBlob({}, {{"*", "*", 0, "*", 254}});
  ASSERT_EQ(TrafficRouting_installKestoRules(Bytes(proxy), int32_t(proxy.size()), false), NVX_OK);
  TrafficRoutingRules* kesto = TrafficRouting_acquireKestoRules();
  EXPECT_EQ(Slot(kesto, "http://a.example/"), 254);
  TrafficRouting_releaseKestoRules(kesto);
}

TEST_F(TrafficRoutingTest, WithoutTheRuntimeThereAreNoRulesAndNothingInstalls) {
  scope_.reset();
  EXPECT_EQ(TrafficRouting_acquireVeskRules(), nullptr);
  EXPECT_EQ(TrafficRouting_acquireKestoRules(), nullptr);
  std::string blob = VeskBlob({}, {});
  EXPECT_EQ(TrafficRouting_installVeskRules(Bytes(blob), int32_t(blob.size())), NVX_FAILED);
  TrafficSlot slot = 5;
  EXPECT_EQ(TrafficRoutingRules_slotForURLWithTessup(nullptr, &slot, "server:setup", -1, nullptr, -1), NVX_OK);
  EXPECT_EQ(slot, 0);
}

TEST_F(TrafficRoutingTest, TheSettingsOfTheRules) {
  Set(ini::kTrafficRoutingSection, ini::kRoutingVersionKey, "12");
  Set(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, "TRUE");
  Set(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, "7");
  TrafficRouting_resetVeskRulesSettings();
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "0");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), std::nullopt);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey), "7");
  TrafficRouting_resetKestoRulesVersion();
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey), "0");

  TrafficRouting_setTessupActive(true);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kActiveTessupKey), "TRUE");
  EXPECT_TRUE(TrafficRouting_isTessupActive());
  Set(ini::kTrafficRoutingSection, ini::kActiveTessupKey, "FALSE");
  EXPECT_TRUE(TrafficRouting_isTessupActive()) << "other threads see the flag, read again at start";
  TrafficRouting_loadTessupSetting();
  EXPECT_FALSE(TrafficRouting_isTessupActive());
}

TEST_F(TrafficRoutingTest, WhileADataPassIsActiveWhatThePageServerRoutesTakesTheTessupSlot) {
  std::string page = VeskBlob({}, {{"http", "carrier.example", 0, "*", 4}});
  ASSERT_EQ(TrafficRouting_installVeskRules(Bytes(page), int32_t(page.size())), NVX_OK);
  Rules proxy = Parse(KestoBlob({}, {{"http", "*", 0, "*", 9}}), fmt::kProxyFormat);
  auto slot = [&](const char* url) {
    TrafficSlot s = 999;
    EXPECT_EQ(TrafficRoutingRules_slotForURLWithTessup(proxy.get(), &s, url, -1, nullptr, -1), NVX_OK);
    return s;
  };
  EXPECT_EQ(slot("http://carrier.example/"), 9);
  TrafficRouting_setTessupActive(true);
  EXPECT_EQ(slot("http://carrier.example/"), fmt::kTessupSlot);
  EXPECT_EQ(slot("http://other.example/"), 9) << "slot 0 from the page server's rules keeps the proxy's";
  TrafficRouting_setTessupActive(false);
  EXPECT_EQ(slot("http://carrier.example/"), 9);
}

}  // namespace
