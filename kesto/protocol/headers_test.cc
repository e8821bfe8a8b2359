/*
 * Exercises a Headers table through its public functions: hashing, adding and joining values,
 * merging, swapping, and erasing during a walk. Walk flattens a table into "name=value" strings in
 * iteration order, so order, splitting and emptiness can be checked by comparing vectors. Tables
 * are locals of the tests, so no state passes from one test to another. Expected strings that hold
 * a NUL are built with an explicit length, because a plain literal would be cut at its first NUL.
 */
#include "kesto/protocol/headers.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Takes a non-const table because iterator() restarts the table's one shared iterator; a walk
// already in progress on the same table would lose its place.
std::vector<std::string> Walk(Headers& h, bool split) {
  std::vector<std::string> out;
  HeadersIterator* it = h.iterator(split);
  while (it->next()) out.push_back(it->name() + "=" + it->value());
  return out;
}

TEST(HeadersTest, HashOfNames) {
  EXPECT_EQ(Headers::hash(""), 0);
  EXPECT_EQ(Headers::hash("a"), (1 << 3) | 'a');
  // Worked through: h starts at 2, (16 | 97) is 113, and (904 | 98) is 1002.
  EXPECT_EQ(Headers::hash("ab"), (((2 << 3) | 'a') << 3) | 'b');
  // A byte above 0x7F is taken as negative and sets every high bit.
  EXPECT_EQ(Headers::hash("\xff"), -1);
  EXPECT_EQ(Headers::hash("\x80"), int32_t(0xFFFFFF88));
}

TEST(HeadersTest, AddKeepsTheFirstValueAndAppendJoins) {
  Headers h;
  EXPECT_EQ(h.add("host", "a.test"), nullptr);
  Headers::Entry* existing = h.add("host", "b.test");
  ASSERT_NE(existing, nullptr);
  EXPECT_EQ(*h.get("host"), "a.test");
  h.append("host", "b.test", '\0');
  // 13 is six bytes, the NUL and six more.
  EXPECT_EQ(*h.get("host"), std::string("a.test\0b.test", 13));
  EXPECT_EQ(h.count(), 1);
  EXPECT_EQ(h.get("Host"), nullptr);  // names are case-sensitive
}

TEST(HeadersTest, PrependPutsTheNewValueFirst) {
  Headers h;
  h.append("accept", "text/html", '\0');
  h.prepend("accept", "image/webp", ',');
  EXPECT_EQ(*h.get("accept"), "image/webp,text/html");
  h.prepend("fresh", "only", ',');
  EXPECT_EQ(*h.get("fresh"), "only");
}

TEST(HeadersTest, IterationOrderIsBucketsThenNewestFirst) {
  Headers h;
  // "a" and "q" share bucket 9 ((8|97) & 15, (8|113) & 15); "b" is in bucket 10.
  ASSERT_EQ(Headers::hash("a") & 15, Headers::hash("q") & 15);
  h.append("b", "2", '\0');
  h.append("a", "1", '\0');
  h.append("q", "3", '\0');
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"q=3", "a=1", "b=2"}));
}

TEST(HeadersTest, SplitIterationGivesEachJoinedValue) {
  Headers h;
  h.append("set-cookie", "first", '\0');
  h.append("set-cookie", "second", '\0');
  h.append("set-cookie", "", '\0');
  h.append("x", "whole", '\0');
  std::vector<std::string> split = Walk(h, true);
  std::vector<std::string> whole = Walk(h, false);
  // Three pieces of set-cookie, the empty last one included, plus the single value of x.
  EXPECT_EQ(split.size(), 4u);
  EXPECT_NE(std::find(split.begin(), split.end(), "set-cookie=first"), split.end());
  EXPECT_NE(std::find(split.begin(), split.end(), "set-cookie=second"), split.end());
  EXPECT_NE(std::find(split.begin(), split.end(), "set-cookie="), split.end());
  EXPECT_EQ(whole.size(), 2u);
  EXPECT_NE(std::find(whole.begin(), whole.end(), std::string("set-cookie=first\0second\0", 24)), whole.end());
}

TEST(HeadersTest, MergeAppendsEveryValueAndClearEmpties) {
  Headers a, b;
  a.append("status", "200", '\0');
  b.append("status", "201", '\0');
  b.append("via", "proxy", '\0');
  a.merge(b);
  // The literal is in two parts because "\0201" would be read as the octal escape \020 followed by
  // 1.
  EXPECT_EQ(*a.get("status"), std::string("200\0"
                                          "201",
                                          7));
  EXPECT_EQ(*a.get("via"), "proxy");
  EXPECT_EQ(a.count(), 2);
  a.clear();
  EXPECT_EQ(a.count(), 0);
  EXPECT_TRUE(Walk(a, true).empty());
}

TEST(HeadersTest, EraseWhileWalkingSkipsNothing) {
  Headers h;
  // Three names in one bucket, two elsewhere.
  for (const char* name : {"a", "q", "A", "b", "c"}) h.append(name, "v", '\0');
  ASSERT_EQ(Headers::hash("A") & 15, Headers::hash("a") & 15);
  std::vector<std::string> seen;
  // A, q and a share bucket 9 and come in that order, so the erasures hit the head of a chain
  // repeatedly and then its last entry; b and c follow from buckets 10 and 11.
  HeadersIterator* it = h.iterator(false);
  while (it->next()) {
    seen.push_back(it->name());
    if (it->name() != "b") it->erase();
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(h.count(), 1);
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"b=v"}));
}

TEST(HeadersTest, ChangingTheTableRestartsItsIterator) {
  Headers h;
  h.append("one", "1", '\0');
  HeadersIterator* it = h.iterator(true);
  ASSERT_EQ(it->next(), 1);
  EXPECT_EQ(it->next(), 0);
  // The pointer stays usable because the table keeps one iterator; both names are then seen,
  // although the first walk had ended.
  h.append("two", "2", '\0');  // restarts the walk
  int names = 0;
  while (it->next()) ++names;
  EXPECT_EQ(names, 2);
}

TEST(HeadersTest, SwapExchangesEntries) {
  Headers a, b;
  a.append("x", "1", '\0');
  b.append("y", "2", '\0');
  b.append("z", "3", '\0');
  a.swap(b);
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(b.count(), 1);
  EXPECT_EQ(*a.get("z"), "3");
  EXPECT_EQ(*b.get("x"), "1");
}

}  // namespace
