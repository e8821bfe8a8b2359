#include "stores/history/history_suggestion_provider.h"

#include <algorithm>

#include "sdk/base/bind.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/favorite_collection.h"

namespace {

const int kURLMatchRelevance = 900;
const int kTitleMatchRelevance = 700;
const int kFavoriteRelevance = 1000;
const int64_t kIntervalBonusScale = 400;
// Entries whose texts a generation keeps.
const size_t kKeptTexts = 4 * HistorySuggestionProvider::kMaxFetched;

}  // namespace

HistorySuggestionProvider::HistorySuggestionProvider(zarvo::HistoryCollection* collection)
    : collection_(collection), weak_factory_(this) {}

HistorySuggestionProvider::~HistorySuggestionProvider() { Stop(); }

void HistorySuggestionProvider::Query(const SuggestionQuery& query, bool, const std::string& extra,
                                      const ResultsCallback& callback) {
  Stop();
  QueryParser().ParseNodes(base::UTF8ToUTF16(query.text), &nodes_);
  // Candidates beyond the first kMaxFetched are never looked at: the index stops there.
  std::vector<int64_t> ids = collection_->FindEntries(nodes_, kMaxFetched);
  if (ids.empty()) {
    DeleteNodes();
    callback.Run(results_);
    return;
  }
  extra_ = extra;
  callback_ = callback;
  pending_ = static_cast<int>(ids.size());
  results_.reserve(pending_);
  // One round trip to the database thread for every candidate: a fetch per entry would
  // cost a post, a statement and a reply each.
  collection_->GetEntries(ids, base::Bind(&HistorySuggestionProvider::OnEntriesFetched, weak_factory_.GetWeakPtr()));
}

void HistorySuggestionProvider::OnEntriesFetched(const zarvo::HistoryCollection::EntryVector& entries) {
  // Entries come in ascending id order, the order of the candidates; a candidate whose row
  // went away since the index was asked is simply absent.
  QueryParser parser;
  MatchPositions positions;
  const int64_t now_seconds = (base::Time::Now() - base::Time::UnixEpoch()).InSeconds();
  for (const scoped_refptr<zarvo::HistoryEntry>& entry : entries) {
    if (!entry) continue;
    EntryTexts& texts = TextsFor(*entry);
    // A URL match decides the relevance alone, so the title is only tried without one.
    const bool url_match = parser.MatchesText(&texts.url_text, nodes_, &positions);
    if (!url_match && !texts.title_prepared) {
      parser.PrepareText(base::UTF8ToUTF16(entry->title), &texts.title_text);
      texts.title_prepared = true;
    }
    if (!url_match && !parser.MatchesText(&texts.title_text, nodes_, &positions)) continue;
    int relevance = url_match ? kURLMatchRelevance : kTitleMatchRelevance;
    if (favorites_) {
      std::vector<FavoriteItem*> favorites;
      favorites_->FindByURL(entry->url, &favorites);
      if (!favorites.empty()) relevance = kFavoriteRelevance;
    }
    const int64_t bonus =
        now_seconds > 0 ? entry->IntervalSecondsIfVisitedNow() * kIntervalBonusScale / now_seconds : 0;
    results_.emplace_back(relevance + static_cast<int>(bonus), entry->title, texts.spec, extra_);
  }
  // The callback may start the next query: this one is over before it runs.
  const ResultsCallback callback = callback_;
  const std::vector<zarvo::SuggestionItem> results = std::move(results_);
  Stop();
  callback.Run(results);
}

HistorySuggestionProvider::EntryTexts& HistorySuggestionProvider::TextsFor(const zarvo::HistoryEntry& entry) {
  auto found = texts_.find(entry.id);
  if (found == texts_.end()) {
    if (texts_.size() >= kKeptTexts) {
      older_texts_ = std::move(texts_);
      texts_.clear();
    }
    found = texts_.emplace(entry.id, EntryTexts()).first;
    auto older = older_texts_.find(entry.id);
    if (older != older_texts_.end()) {
      found->second = std::move(older->second);
      older_texts_.erase(older);
    }
  }
  EntryTexts& texts = found->second;
  const std::string& spec = entry.url.spec();
  if (texts.url_text.lower.empty() || texts.spec != spec) {
    texts.spec = spec;
    QueryParser().PrepareText(base::UTF8ToUTF16(spec), &texts.url_text);
  }
  if (texts.title != entry.title) {
    texts.title = entry.title;
    texts.title_prepared = false;
  }
  return texts;
}

void HistorySuggestionProvider::Stop() {
  weak_factory_.InvalidateWeakPtrs();
  DeleteNodes();
  extra_.clear();
  results_.clear();
  pending_ = 0;
  callback_.Reset();
}

void HistorySuggestionProvider::DeleteNodes() {
  for (QueryNode* node : nodes_) delete node;
  nodes_.clear();
}
