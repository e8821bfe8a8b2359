// The mobile country code table and the line-break normaliser of article summaries.
#include "news/engine/news_flow_text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(MobileCountryCodeTest, CodesGiveTheirCountries) {
  // 221 is Kosovo's own code, 312 the third of the United States.
  const struct {
    uint32_t code;
    const char* country;  // null: not in the table
  } cases[] = {{262, "de"}, {404, "in"},    {405, "in"},  {268, "pt"},    {724, "br"},
               {412, "af"}, {648, "zw"},    {221, "xk"},  {312, "us"},    {311, "us"},
               {313, "us"}, {999, nullptr}, {0, nullptr}, {100, nullptr}, {4294967295u, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const char* country = MobileCountryCode_toCountry(c.code);
    if (c.country)
      EXPECT_STREQ(country, c.country);
    else
      EXPECT_EQ(country, nullptr);
  }
  // A shared code gives one of its countries.
  const std::set<std::string> shared = {"gg", "im", "je", "gb"};
  ASSERT_NE(MobileCountryCode_toCountry(234), nullptr);
  EXPECT_TRUE(shared.count(MobileCountryCode_toCountry(234)));
}

// Debian's list of mobile network operators (mobile-broadband-provider-info) names the
// country of each operator with its network codes. Every code of the table that stands for
// one country is checked against it: Debian names that country under the code, or knows no
// operator with the code at all (the codes below). No code is given another country, and
// every code Debian names for one country alone is in the table with that country.
TEST(MobileCountryCodeTest, AgreesWithDebiansOperatorList) {
  const char* path = "/usr/share/mobile-broadband-provider-info/serviceproviders.xml";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path << " is missing: tools/install-deps.sh installs it";
  std::map<uint32_t, std::set<std::string>> debian;
  const std::regex countryTag(R"re(<country code="([a-z]+)")re");
  const std::regex codeAttribute(R"re(mcc="([0-9]+)")re");
  std::string line, country;
  while (std::getline(file, line)) {
    std::smatch match;
    if (std::regex_search(line, match, countryTag)) country = match[1];
    for (std::sregex_iterator it(line.begin(), line.end(), codeAttribute), end; it != end; ++it)
      debian[uint32_t(std::stoul((*it)[1]))].insert(country);
  }
  ASSERT_GT(debian.size(), 150u);

  // Codes of the table with no operator in Debian's list.
  const std::set<uint32_t> unknownToDebian = {
      225, 235, 266, 290, 292, 308, 313, 316, 330, 344, 346, 348, 352, 354, 356, 362, 363, 365, 366, 368, 372, 376, 402,
      417, 421, 436, 438, 467, 514, 536, 539, 540, 541, 544, 545, 546, 548, 549, 550, 552, 553, 555, 606, 607, 609, 614,
      615, 616, 618, 619, 622, 623, 625, 626, 627, 628, 629, 632, 633, 637, 638, 645, 648, 654, 657, 659, 702, 736, 746,
  };
  const uint32_t sharedCodes[] = {212, 234, 293, 310, 338, 340, 425, 505};
  uint32_t checked = 0;
  for (uint32_t code = 200; code < 800; code++) {
    const char* ours = MobileCountryCode_toCountry(code);
    if (!ours || std::find(std::begin(sharedCodes), std::end(sharedCodes), code) != std::end(sharedCodes)) continue;
    SCOPED_TRACE(code);
    checked++;
    auto found = debian.find(code);
    if (found == debian.end()) {
      EXPECT_TRUE(unknownToDebian.count(code)) << ours << " is not in Debian's list";
      continue;
    }
    EXPECT_TRUE(found->second.count(ours)) << "Debian names other countries than " << ours;
  }
  EXPECT_EQ(checked, 235u - 20u);  // every row but the 20 rows of the 8 shared codes

  // A code the table shares among countries may give another of them.
  for (const auto& [code, countries] : debian) {
    if (countries.size() != 1) continue;
    SCOPED_TRACE(code);
    const char* ours = MobileCountryCode_toCountry(code);
    const bool shared = std::find(std::begin(sharedCodes), std::end(sharedCodes), code) != std::end(sharedCodes);
    EXPECT_TRUE(ours && (shared || countries.count(ours)))
        << "Debian names " << *countries.begin() << ", the table " << (ours ? ours : "nothing");
  }
}

TEST(NewsFlowTextTest, LineBreaksBecomeBlanksAndParagraphBreaksOneBlankLine) {
  const struct {
    const char* text;
    const char* normalised;  // null: the text has no line break
  } cases[] = {
      {"a\nb", "a b"},
      {"a\r\nb", "a b"},
      {"a\rb", "a b"},
      {"a\n\n\nb", "a\n\nb"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"a\n", "a "},
      {"\nb", " b"},
      {"a\r\n", "a "},
      {"a\n\n", "a\n\n"},
      {"one\ntwo\n\nthree", "one two\n\nthree"},
      {"no break", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    char* out = NewsFlowText_normalizeLineBreaks(c.text);
    if (c.normalised)
      EXPECT_STREQ(out, c.normalised);
    else
      EXPECT_EQ(out, nullptr);
    std::free(out);
  }
}

}  // namespace
