// The native suggestion sources of the address field. Each source (favorites, bookmarks,
// history) is a zarvo::SuggestionProvider; the suggestion code owns one per source, sends
// it what the user typed and shows the zarvo::SuggestionItems it answers with.
//
// Contract for every provider:
// - Query runs `callback` exactly once per query with the results (possibly none), either
//   before Query returns or later on the UI thread; callers accept both.
// - `extra` is copied unchanged into the `extra` field of every item of the query.
// - `flag` is the caller's and is passed through; no provider reads it.
// - Stop ends the current query: its callback does not run afterwards. A provider that
//   answers inside Query has nothing to stop.
// - Every call comes on the UI thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdk/base/callback.h"
#include "services/query/query_parser.h"
#include "services/query/suggestion_query.h"

namespace zarvo {

struct SuggestionItem {
  SuggestionItem(int relevance, std::string title, std::string url, std::string extra)
      : relevance(relevance), title(std::move(title)), url(std::move(url)), extra(std::move(extra)) {}

  int relevance;
  std::string title;  // UTF-8
  std::string url;
  std::string extra;
};

class SuggestionProvider {
 public:
  typedef base::Callback<void(const std::vector<SuggestionItem>&)> ResultsCallback;

  virtual ~SuggestionProvider() = default;
  virtual void Query(const SuggestionQuery& query, bool flag, const std::string& extra,
                     const ResultsCallback& callback) = 0;
  virtual void Stop() = 0;
};

// The relevance, in [900, 1199], that the favorites and bookmark sources give a title
// match: 900 plus 299 times the sum, over the match ranges [s, e), of
// ((e - s) / L) * (L - s) / L, where L is the title's length in UTF-16 units, truncated
// and capped at 1199. A range covering the whole title from its start scores 1199; early
// and long ranges score higher than late and short ones. No ranges (lower-casing changed
// the title's length, so none could be given) scores 900.
int TitleMatchRelevance(size_t title_length, const MatchPositions& positions);

}  // namespace zarvo
