/*
 * Checks TrimHTTPWhitespace against a table of texts, then takes one HTTPHeaderFields through
 * replacing, appending, removing and comparing, so that the later expectations of the second test
 * rest on the calls before them.
 */
#include "sdk/foundation/http_header_fields.h"

#include <string>

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(HTTPHeaderFieldsTest, TrimTakesOnlySpacesAndTabsFromTheEnds) {
  struct Row {
    std::string text, trimmed;
  } rows[] = {
      {"", ""},
      {" \t ", ""},
      {"\t text/html ; charset=x \t", "text/html ; charset=x"},  // inner white space stays
      {"a\r", "a\r"},                                            // a line end is no field white space
      {"\va\f", "\va\f"},
      {std::string(" a\0 ", 4), std::string("a\0", 2)},  // a NUL is text
  };
  for (const Row& r : rows) EXPECT_EQ(TrimHTTPWhitespace(r.text), r.trimmed) << r.text;
}

TEST(HTTPHeaderFieldsTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  HTTPHeaderFields fields{{"Content-Type", "text/plain"}};
  fields.setValue("text/html", "content-TYPE");
  EXPECT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields.fields()[0].first, "Content-Type");
  EXPECT_EQ(fields.valueForField("CONTENT-type"), "text/html");
  // The first call finds no x-list and puts it at place 1, after Content-Type. The second matches
  // it without regard to case, so it answers 1 again and the value grows to "b,c".
  EXPECT_EQ(fields.addValue("b", "x-list"), 1u);
  EXPECT_EQ(fields.addValue("c", "X-List"), 1u);
  EXPECT_EQ(fields.valueForField("x-list"), "b,c");
  EXPECT_TRUE(fields.remove("X-LIST"));
  EXPECT_FALSE(fields.contains("x-list"));
  EXPECT_EQ(fields, (HTTPHeaderFields{{"CONTENT-TYPE", "text/html"}}));
  EXPECT_NE(fields, (HTTPHeaderFields{{"Content-Type", "TEXT/HTML"}})) << "values keep their case";
}

}  // namespace
}  // namespace sdk
