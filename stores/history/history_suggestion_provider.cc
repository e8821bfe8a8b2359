#include "stores/history/history_suggestion_provider.h"

#include <algorithm>

#include "sdk/base/bind.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
#include "stores/favorites/favorite_collection.h"

namespace {

const int kURLMatchRelevance = 900;
const int kTitleMatchRelevance = 700;
const int kFavoriteRelevance = 1000;
const int64_t kIntervalBonusScale = 400;
// Entries whose texts a generation keeps.
const size_t kKeptTexts = 4 * HistorySuggestionProvider::kMaxFetched;
// The characters (and the bytes of texts as scored) a generation keeps before a new one
// starts: far more than its entries' texts take, but texts prepared again after a change
// add to the buffers without end.
const size_t kKeptChars = kKeptTexts * 256;

// `text` lower-cased into `lower` when it is ASCII; false otherwise.
bool LowerASCII(std::string_view text, std::string* lower) {
  lower->resize(text.size());
  unsigned char any = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    any |= static_cast<unsigned char>(text[i]);
    (*lower)[i] = sdk::AsciiToLower(text[i]);
  }
  return any < 0x80;
}

}  // namespace

HistorySuggestionProvider::HistorySuggestionProvider(zarvo::HistoryCollection* collection)
    : collection_(collection), weak_factory_(this) {
  texts_.entries.reserve(kKeptTexts);
}

HistorySuggestionProvider::~HistorySuggestionProvider() { Stop(); }

void HistorySuggestionProvider::Query(const SuggestionQuery& query, bool, const std::string& extra,
                                      const ResultsCallback& callback) {
  Stop();
  QueryParser().ParseNodes(base::UTF8ToUTF16(query.text), &nodes_);
  std::vector<base::string16> words;
  for (const QueryNode* node : nodes_) node->AppendWords(&words);
  for (const base::string16& word : words) {
    if (!std::all_of(word.begin(), word.end(), [](base::char16 c) { return c < 0x80; })) {
      query_has_other_words_ = true;
      continue;
    }
    query_words_.emplace_back(word.begin(), word.end());
  }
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
  // The candidates are read in a few batches, each a statement and a reply of its own (a
  // fetch per entry would cost a post, a statement and a reply each): the UI thread scores
  // one batch while the database thread reads the next. The database thread answers in
  // the order asked, so the results keep the ascending id order.
  for (size_t first = 0, end; first < ids.size(); first = end) {
    end = std::min(ids.size(), first + (first ? kFetchedPerReply : kFirstFetched));
    collection_->GetEntryTexts(
        std::vector<int64_t>(ids.begin() + static_cast<long>(first), ids.begin() + static_cast<long>(end)),
        base::Bind(&HistorySuggestionProvider::OnEntriesFetched, weak_factory_.GetWeakPtr(),
                   static_cast<int>(end - first)));
  }
}

void HistorySuggestionProvider::OnEntriesFetched(int asked, const scoped_refptr<zarvo::HistoryEntryTexts>& batch) {
  // Rows come in ascending id order, the order of the candidates; a candidate whose row
  // went away since the index was asked is simply absent.
  const base::Time now = base::Time::Now();
  const int64_t now_seconds = (now - base::Time::UnixEpoch()).InSeconds();
  for (const zarvo::HistoryEntryTexts::Row& row : batch->rows()) {
    const std::string_view url = batch->url(row), title = batch->title(row);
    EntryTexts& texts = TextsFor(row.id, url, title);
    // A URL match decides the relevance alone, so the title is only tried without one.
    const bool url_match = Matches(url, &texts.url_text);
    if (!url_match && !Matches(title, &texts.title_text)) continue;
    int relevance = url_match ? kURLMatchRelevance : kTitleMatchRelevance;
    // The URL is the entry's spec already, as the favorites map keys its sites.
    std::string spec(url);
    if (favorites_) {
      std::vector<FavoriteItem*> favorites;
      favorites_->FindBySpec(spec, &favorites);
      if (!favorites.empty()) relevance = kFavoriteRelevance;
    }
    const int64_t bonus =
        now_seconds > 0 ? zarvo::HistoryEntry::IntervalSecondsIfVisitedAt(row.last_visit, row.average_interval, now) *
                              kIntervalBonusScale / now_seconds
                        : 0;
    results_.emplace_back(relevance + static_cast<int>(bonus), std::string(title), std::move(spec), extra_);
  }
  pending_ -= asked;
  if (pending_ > 0) return;
  // The callback may start the next query: this one is over before it runs.
  const ResultsCallback callback = callback_;
  const std::vector<zarvo::SuggestionItem> results = std::move(results_);
  Stop();
  callback.Run(results);
}

HistorySuggestionProvider::EntryTexts& HistorySuggestionProvider::TextsFor(int64_t id, std::string_view url,
                                                                           std::string_view title) {
  if (texts_.chars.size() >= kKeptChars || texts_.raw.size() >= kKeptChars) StartGeneration();
  auto found = texts_.entries.find(id);
  if (found == texts_.entries.end()) {
    if (texts_.entries.size() >= kKeptTexts) StartGeneration();
    found = texts_.entries.emplace(id, EntryTexts()).first;
    auto older = older_texts_.entries.find(id);
    if (older != older_texts_.entries.end()) {
      EntryTexts& moved = found->second;
      moved = older->second;
      const size_t raw_begin = texts_.raw.size();
      texts_.raw.append(older_texts_.raw, moved.raw_begin, moved.url_length + moved.title_length);
      moved.raw_begin = raw_begin;
      KeepInNewer(&moved.url_text);
      KeepInNewer(&moved.title_text);
      older_texts_.entries.erase(older);
    }
  }
  EntryTexts& texts = found->second;
  const std::string_view raw = std::string_view(texts_.raw).substr(texts.raw_begin);
  const bool url_changed = !texts.scored || raw.substr(0, texts.url_length) != url;
  const bool title_changed = !texts.scored || raw.substr(texts.url_length, texts.title_length) != title;
  if (url_changed) texts.url_text.prepared = false;
  if (title_changed) texts.title_text.prepared = false;
  if (url_changed || title_changed) {
    texts.raw_begin = texts_.raw.size();
    texts.url_length = url.size();
    texts.title_length = title.size();
    texts_.raw.append(url);
    texts_.raw.append(title);
  }
  texts.scored = true;
  return texts;
}

void HistorySuggestionProvider::StartGeneration() {
  older_texts_ = std::move(texts_);
  texts_ = Generation();
  texts_.entries.reserve(kKeptTexts);
}

void HistorySuggestionProvider::KeepInNewer(KeptText* text) {
  if (!text->prepared) return;
  const size_t begin = texts_.chars.size();
  texts_.chars.append(older_texts_.chars, text->begin, text->length);
  text->begin = begin;
  if (!text->broken) return;
  const size_t words_begin = texts_.words.size();
  const auto first = older_texts_.words.begin() + static_cast<long>(text->words_begin);
  texts_.words.insert(texts_.words.end(), first, first + static_cast<long>(text->words_count));
  text->words_begin = words_begin;
}

bool HistorySuggestionProvider::Matches(std::string_view text, KeptText* kept) {
  if (!kept->prepared) {
    // Each word of the query must occur in a text that matches. ASCII text is searched for
    // them as it stands, which spares lowering and breaking most texts that cannot match.
    if (LowerASCII(text, &lower_ascii_)) {
      if (query_has_other_words_) return false;
      for (const std::string& word : query_words_)
        if (lower_ascii_.find(word) == std::string::npos) return false;
      parser_.PrepareLowerASCIIText(lower_ascii_, &work_);
    } else {
      parser_.PrepareUTF8Text(text, &work_);
    }
    kept->begin = texts_.chars.size();
    kept->length = work_.lower.size();
    kept->same_length = work_.same_length;
    kept->prepared = true;
    kept->broken = false;
    texts_.chars.append(work_.lower);
  } else {
    work_.lower.assign(texts_.chars, kept->begin, kept->length);
    work_.same_length = kept->same_length;
    work_.broken = kept->broken;
    const auto first = texts_.words.begin() + static_cast<long>(kept->words_begin);
    work_.words.assign(first, first + static_cast<long>(kept->broken ? kept->words_count : 0));
  }
  const bool matched = parser_.MatchesText(&work_, nodes_, nullptr);
  if (work_.broken && !kept->broken) {
    // Broken for this query: the words are kept for the next.
    kept->words_begin = texts_.words.size();
    kept->words_count = work_.words.size();
    kept->broken = true;
    texts_.words.insert(texts_.words.end(), work_.words.begin(), work_.words.end());
  }
  return matched;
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
  query_words_.clear();
  query_has_other_words_ = false;
}
