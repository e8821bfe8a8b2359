// Test helpers for the usage counters: a header read by id, and the counters by id.
// Header-only; for tests.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/statistics/statistics.h"

namespace statistics_test {

using Counts = std::map<char, int>;

// The header's elements by id, in whatever order they came; a malformed element or an id
// given twice fails the test.
inline Counts Parse(const std::string& header) {
  Counts counts;
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string element = header.substr(start, end - start);
    EXPECT_TRUE(element.size() >= 3 && element[1] == '/') << "element \"" << element << "\" of " << header;
    if (element.size() >= 3) {
      EXPECT_EQ(counts.count(element[0]), 0u) << "id twice in " << header;
      counts[element[0]] = std::stoi(element.substr(2));
    }
    start = end + 1;
  }
  return counts;
}

// The counters of a dictionary by id, the zero counts left out.
inline Counts ById(const sdk::Value::Dictionary& counters) {
  Counts counts;
  for (const auto& [key, count] : counters) {
    EXPECT_NE(Statistics::idForKey(key), 0) << key;
    if (count.integerValue() != 0) counts[Statistics::idForKey(key)] = int(count.integerValue());
  }
  return counts;
}

// The process collector's counts not yet handed out.
inline Counts Current() { return ById(Statistics::shared()->counters()); }

}  // namespace statistics_test
