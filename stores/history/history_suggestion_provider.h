// HistorySuggestionProvider: the browsing history as a native suggestion source. The
// history word index gives the candidate entries for the typed words; the first 300 of
// them (by id) are fetched from the collection in a few batches, checked against the query by
// title and URL, and scored: 900 for a URL match, 700 for a title-only match, 1000 when a favorite
// has the same URL, plus a small bonus that grows with the entry's visit interval.
//
// The texts of the entries recently scored are kept lowered, and broken into words once a
// query needed them, by entry id (about the last 4 x 300 entries; an entry whose URL or
// title changed is prepared again): typing a query letter by letter scores mostly the same
// entries again.
//
// Results come once per query: at once when there is no candidate, otherwise on the UI
// thread after Query has returned, when the batch has been read; a new Query or Stop
// before then drops the outstanding fetch and the callback never runs. UI thread only;
// the collection and the favorites outlive the provider.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/base/weak_ptr.h"
#include "services/query/query_parser.h"
#include "stores/history/history_collection.h"
#include "stores/suggestion/suggestion_provider.h"

namespace zarvo {
class FavoriteCollection;
}

class HistorySuggestionProvider : public zarvo::SuggestionProvider {
 public:
  // At most this many candidates are fetched and scored per query.
  static constexpr size_t kMaxFetched = 300;
  // Candidates read per reply of the database thread: a small first reply, so that
  // scoring starts early, then larger ones; of a full 300 the last reply is small again,
  // so that little scoring is left once the database thread is done.
  static constexpr size_t kFirstFetched = 50;
  static constexpr size_t kFetchedPerReply = 100;

  explicit HistorySuggestionProvider(zarvo::HistoryCollection* collection);
  ~HistorySuggestionProvider() override;
  HistorySuggestionProvider(const HistorySuggestionProvider&) = delete;
  HistorySuggestionProvider& operator=(const HistorySuggestionProvider&) = delete;

  void Query(const SuggestionQuery& query, bool flag, const std::string& extra,
             const ResultsCallback& callback) override;
  void Stop() override;

  // The favorites whose URLs rank history entries higher; null for none. Not owned.
  void set_favorites(zarvo::FavoriteCollection* favorites) { favorites_ = favorites; }
  zarvo::FavoriteCollection* favorites() const { return favorites_; }

 private:
  // Where a kept text is in its generation's buffers: lower-cased, and broken into words
  // once a query needed them.
  struct KeptText {
    size_t begin = 0, length = 0;             // in the generation's `chars`
    size_t words_begin = 0, words_count = 0;  // in the generation's `words`, once broken
    bool prepared = false, broken = false, same_length = true;
  };
  // An entry's URL and title as last scored, ready for matching.
  struct EntryTexts {
    // The URL and the title as last scored, one after the other in the generation's `raw`
    // (copied, so that no fetched batch is held).
    size_t raw_begin = 0, url_length = 0, title_length = 0;
    bool scored = false;
    KeptText url_text, title_text;
  };
  // The kept texts of a generation of entries, their characters and word ranges in a few
  // buffers rather than in a few blocks of their own each.
  struct Generation {
    std::unordered_map<int64_t, EntryTexts> entries;
    std::string raw;
    base::string16 chars;
    std::vector<WordRangeBreaker::Range> words;
  };
  // The kept texts of the entry, prepared again when its URL or title changed.
  EntryTexts& TextsFor(int64_t id, std::string_view url, std::string_view title);
  // The newer generation becomes the older one, and the older one goes.
  void StartGeneration();
  // Copies a text kept in the older generation into the newer one.
  void KeepInNewer(KeptText* text);

  // Whether UTF-8 `text` matches the query; `kept` is its kept form in the newer
  // generation, prepared first when it is not.
  bool Matches(std::string_view text, KeptText* kept);
  // A batch of `asked` candidates has been read.
  void OnEntriesFetched(int asked, const scoped_refptr<zarvo::HistoryEntryTexts>& batch);
  void DeleteNodes();

  zarvo::HistoryCollection* const collection_;
  zarvo::FavoriteCollection* favorites_ = nullptr;
  std::vector<QueryNode*> nodes_;  // owned
  // The words of the nodes that are ASCII, and whether there are others.
  std::vector<std::string> query_words_;
  bool query_has_other_words_ = false;
  std::string lower_ascii_;  // the ASCII text being looked at, lower-cased
  std::string extra_;
  std::vector<zarvo::SuggestionItem> results_;
  int pending_ = 0;  // candidates asked for and not yet scored
  ResultsCallback callback_;
  // Two generations: when the newer is full it becomes the older, and the older one goes;
  // an entry found in the older moves back to the newer.
  Generation texts_, older_texts_;
  QueryParser parser_;  // its buffers serve every text in turn
  MatchText work_;      // the text being matched, taken from the generation's buffers
  base::WeakPtrFactory<HistorySuggestionProvider> weak_factory_;
};
