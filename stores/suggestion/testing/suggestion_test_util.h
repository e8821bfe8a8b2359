// Test support for suggestion providers: runs one query and checks that the results
// came exactly once, before Query returned (as every provider over a store's index does).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/base/bind.h"
#include "stores/suggestion/suggestion_provider.h"

namespace zarvo {

inline std::vector<SuggestionItem> QueryNow(SuggestionProvider* provider, const std::string& text,
                                            const std::string& extra = "") {
  std::vector<SuggestionItem> items;
  int calls = 0;
  provider->Query(SuggestionQuery(text), false, extra,
                  base::Bind(
                      [](std::vector<SuggestionItem>* out, int* calls, const std::vector<SuggestionItem>& results) {
                        *out = results;
                        ++*calls;
                      },
                      &items, &calls));
  EXPECT_EQ(calls, 1) << text;
  return items;
}

}  // namespace zarvo
