// The favorites and bookmark stores: loading and saving their files at the sizes of a
// heavy user (10,000 bookmarks in nested folders, 1,000 Speed Dial favorites), and the
// address-field suggestion query over 10,000 bookmarks for one to three typed words
// (goal: under 1 ms per query).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdk/base/bind.h"
#include "sdk/base/message_loop.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/bookmarks/bookmark_suggestion_provider.h"
#include "stores/favorites/favorite_data_format.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

// Made-up words, some sharing prefixes, as titles have them.
class Words {
 public:
  // The fixed seed makes std::mt19937 give the same sequence in every run, so titles and URLs stay
  // identical and timings can be compared between runs. Changing the seed, or the number or order
  // of draws, changes the data behind the benchmarks here.
  Words() : random_(7) {
    static const char* kSyllables[] = {"ka", "lo", "mi", "ne", "sa", "to", "ru", "vi", "pe", "da", "gor", "lin",
                                       "tra", "ven", "sol", "mar", "kel", "dor", "fin", "bra"};
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      // Two to four syllables: a draw with remainder 0 gives 2, remainder 2 gives 4.
      const int syllables = 2 + static_cast<int>(random_() % 3);
      // The 20 must match the number of entries in kSyllables: a larger number would read past the
      // array, a smaller one would leave its last entries out.
      for (int s = 0; s < syllables; ++s) word += kSyllables[random_() % 20];
      // Repeated words are kept, so a word that came up twice is picked twice as often.
      words_.push_back(word);
    }
  }
  const std::string& Pick() { return words_[random_() % words_.size()]; }
  std::string Title() {
    std::string title;
    const int n = 3 + static_cast<int>(random_() % 4);
    for (int i = 0; i < n; ++i) title += (i ? " " : "") + Pick();
    // ASCII arithmetic, valid because each syllable starts with a lower-case letter and a title
    // has at least three words: 'k' - 'a' + 'A' is 'K'.
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

// 10,000 rows: 500 bookmarks and 50 folders directly in the root folder, each folder
// holding 9 subfolders of 20 bookmarks.
scoped_refptr<BookmarkSnapshot> TenThousandBookmarks() {
  Words words;
  scoped_refptr<BookmarkSnapshot> snapshot(new BookmarkSnapshot);
  int n = 0;
  // The running number makes each guid unique, and the returned guid becomes the parent of the
  // rows below it, so a folder has to be added before its contents.
  auto add = [&](int idx, bool folder, const std::string& parent) {
    const std::string guid = "B-" + std::to_string(n++);
    // Braced initialisers are evaluated left to right, so the title draws its random words before
    // the URL does, whatever the compiler.
    snapshot->rows.push_back(BookmarkData{guid, idx, base::UTF8ToUTF16(words.Title()),
                                          folder ? std::string() : "http://" + words.Pick() + ".example/" + guid,
                                          folder ? 1 : 0, parent});
    return guid;
  };
  for (int i = 0; i < 500; ++i) add(i, false, "");
  // The root folders take positions 500 to 549, following the bookmarks at 0 to 499. The total is
  // 500 + 50 + 50 * 9 + 50 * 9 * 20 = 10,000 rows; changing one of the loops changes the size the
  // results stand for.
  for (int f = 0; f < 50; ++f) {
    const std::string folder = add(500 + f, true, "");
    for (int s = 0; s < 9; ++s) {
      const std::string sub = add(s, true, folder);
      for (int b = 0; b < 20; ++b) add(b, false, sub);
    }
  }
  return snapshot;
}

// 1,000 favorites: 40 folders of 15 sites and 360 sites at the top level.
scoped_refptr<FavoriteSnapshot> ThousandFavorites() {
  Words words;
  scoped_refptr<FavoriteSnapshot> snapshot(new FavoriteSnapshot);
  FavoriteItemData data;
  data.keywords = {u"news"};
  // Serialised once and assigned to each row, so all the favorites carry the same one-keyword
  // data.
  const base::Pickle pickle = SerializeFavoriteData(data);
  int n = 0;
  auto add = [&](int idx, int type, const std::string& parent) {
    FavoriteData row;
    row.guid = "F-" + std::to_string(n++);
    row.idx = idx;
    row.name = base::UTF8ToUTF16(words.Title());
    // Only sites (type 0) get a URL; the folders, added with type 1, keep the field's default.
    if (type == 0) row.url = "http://" + words.Pick() + ".example/" + row.guid;
    row.type = type;
    row.parent_guid = parent;
    row.serialized_data = pickle;
    snapshot->rows.push_back(row);
    // The lambda's deduced return type is a plain std::string, so the caller holds a copy that
    // stays valid when a later push_back moves the rows.
    return snapshot->rows.back().guid;
  };
  for (int i = 0; i < 360; ++i) add(i, 0, "");
  // Positions 360 to 399 follow the top-level sites. The total is 360 + 40 + 40 * 15 = 1,000 rows.
  for (int f = 0; f < 40; ++f) {
    const std::string folder = add(360 + f, 1, "");
    for (int s = 0; s < 15; ++s) add(s, 0, folder);
  }
  return snapshot;
}

using TempDir = zarvo::StoreTestDir;

void BM_LoadBookmarks(benchmark::State& state) {
  TempDir dir;
  const base::FilePath file = dir.path().Append(BookmarkDBStorage::kFileName);
  scoped_refptr<BookmarkSnapshot> snapshot = TenThousandBookmarks();
  {
    // This inner scope drops its references to the database and the result before the timed loop
    // opens the same file again.
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    scoped_refptr<BookmarkLoadResult> result(new BookmarkLoadResult);
    if (!BookmarkDBStorage::OpenDatabase(result.get(), db.get()) ||
        !BookmarkDBStorage::WriteBookmarks(snapshot.get(), db.get()))
      state.SkipWithError("cannot write the file");
  }
  // Each iteration starts from a new database object and an empty result, so the time covers
  // opening the file and filling the tree, not only reading rows.
  for (auto _ : state) {
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    scoped_refptr<BookmarkLoadResult> result(new BookmarkLoadResult);
    if (!BookmarkDBStorage::OpenDatabase(result.get(), db.get())) state.SkipWithError("cannot load");
    benchmark::DoNotOptimize(result->root->GetChildCount());
  }
  // Folders count as items too: one iteration adds 10,000, and the reported rate is rows per
  // second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snapshot->rows.size()));
}
BENCHMARK(BM_LoadBookmarks)->Unit(benchmark::kMillisecond);

void BM_SaveBookmarks(benchmark::State& state) {
  TempDir dir;
  scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(dir.path().Append(BookmarkDBStorage::kFileName)));
  scoped_refptr<BookmarkLoadResult> result(new BookmarkLoadResult);
  if (!BookmarkDBStorage::OpenDatabase(result.get(), db.get())) state.SkipWithError("cannot open");
  scoped_refptr<BookmarkSnapshot> snapshot = TenThousandBookmarks();
  // The database is opened once, outside the timing. From the second iteration on, each write
  // meets a file that already holds the rows of the one before.
  for (auto _ : state) {
    if (!BookmarkDBStorage::WriteBookmarks(snapshot.get(), db.get())) state.SkipWithError("cannot save");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snapshot->rows.size()));
}
BENCHMARK(BM_SaveBookmarks)->Unit(benchmark::kMillisecond);

void BM_LoadFavorites(benchmark::State& state) {
  TempDir dir;
  const base::FilePath file = dir.path().Append(FavoriteDBStorage::kFileName);
  scoped_refptr<FavoriteSnapshot> snapshot = ThousandFavorites();
  {
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    scoped_refptr<FavoriteLoadResult> result(new FavoriteLoadResult);
    if (!FavoriteDBStorage::OpenDatabase(result.get(), db.get()) ||
        !FavoriteDBStorage::WriteFavorites(snapshot.get(), db.get()))
      state.SkipWithError("cannot write the file");
  }
  for (auto _ : state) {
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    scoped_refptr<FavoriteLoadResult> result(new FavoriteLoadResult);
    if (!FavoriteDBStorage::OpenDatabase(result.get(), db.get())) state.SkipWithError("cannot load");
    benchmark::DoNotOptimize(result->root->child_count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snapshot->rows.size()));
}
BENCHMARK(BM_LoadFavorites)->Unit(benchmark::kMillisecond);

void BM_SaveFavorites(benchmark::State& state) {
  TempDir dir;
  scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(dir.path().Append(FavoriteDBStorage::kFileName)));
  scoped_refptr<FavoriteLoadResult> result(new FavoriteLoadResult);
  if (!FavoriteDBStorage::OpenDatabase(result.get(), db.get())) state.SkipWithError("cannot open");
  scoped_refptr<FavoriteSnapshot> snapshot = ThousandFavorites();
  for (auto _ : state) {
    if (!FavoriteDBStorage::WriteFavorites(snapshot.get(), db.get())) state.SkipWithError("cannot save");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snapshot->rows.size()));
}
BENCHMARK(BM_SaveFavorites)->Unit(benchmark::kMillisecond);

// Hands the collection a tree made in memory, at once.
class TreeStorage : public BookmarkStorage {
 public:
  explicit TreeStorage(std::unique_ptr<zarvo::RootBookmarkFolder> root) : root_(std::move(root)) {}
  // The callback runs before Load returns, and the tree is moved out, so one storage object can
  // deliver its tree only once.
  void Load(const LoadCallback& callback) override { callback.Run(std::move(root_)); }
  void SaveBookmarkData(const scoped_refptr<BookmarkSnapshot>&, const SaveCallback&) override {}
  void SafeSaveBookmarkDataOnExit(const scoped_refptr<BookmarkSnapshot>&) override {}
  void Cancel() override {}
  bool IsCancelled() const override { return true; }  // never schedules a save

 private:
  std::unique_ptr<zarvo::RootBookmarkFolder> root_;
};

// Typed text of one to three words: prefixes of words of one title, so each query has
// matches, of the kinds users type (a word's start, whole words).
void BM_BookmarkSuggestions(benchmark::State& state) {
  const int words = static_cast<int>(state.range(0));
  TempDir dir;
  const base::FilePath file = dir.path().Append(BookmarkDBStorage::kFileName);
  scoped_refptr<BookmarkSnapshot> snapshot = TenThousandBookmarks();
  scoped_refptr<BookmarkLoadResult> result(new BookmarkLoadResult);
  {
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    BookmarkDBStorage::OpenDatabase(result.get(), db.get());
    BookmarkDBStorage::WriteBookmarks(snapshot.get(), db.get());
  }
  // The first result was filled before the rows were written, so a new one is filled from the
  // finished file; its tree is what the collection gets.
  result = new BookmarkLoadResult;
  {
    scoped_refptr<zarvo::StoreDatabase> db(new zarvo::StoreDatabase(file));
    BookmarkDBStorage::OpenDatabase(result.get(), db.get());
  }
  // Declared before the collection, which takes its proxy, and therefore destroyed after both the
  // provider and this function's reference to the collection.
  base::MessageLoop ui;
  scoped_refptr<BookmarkCollectionImpl> collection(
      new BookmarkCollectionImpl(std::make_unique<TreeStorage>(std::move(result->root)), ui.message_loop_proxy()));
  BookmarkSuggestionProvider provider(collection.get());

  std::vector<std::string> queries;
  std::mt19937 random(11);
  for (int i = 0; i < 64; ++i) {
    // Rows are drawn from the whole snapshot, so a query can come from a folder's title as well as
    // a bookmark's.
    const BookmarkData& row = snapshot->rows[random() % snapshot->rows.size()];
    std::vector<base::string16> title_words = zarvo::TitleWordIndex::ExtractWords(row.name);
    std::string query;
    for (int w = 0; w < words && w < static_cast<int>(title_words.size()); ++w) {
      std::string word = base::UTF16ToUTF8(title_words[w]);
      // Only the last word is cut, to 3 to 5 letters; a shorter word stays whole, as substr stops
      // at the end. With two words wanted, "kalo" and "gorlin" cut to 3 give "kalo gor". Cutting
      // bytes is fine here because the made-up words are ASCII.
      if (w == words - 1) word = word.substr(0, 3 + random() % 3);  // the word being typed
      query += (w ? " " : "") + word;
    }
    queries.push_back(query);
  }
  size_t results = 0;
  size_t q = 0;
  // The callback adds to `results` through the bound pointer, so that variable must outlive the
  // queries.
  auto count = base::Bind([](size_t* total, const std::vector<zarvo::SuggestionItem>& items) { *total += items.size(); },
                          &results);
  // The 64 prepared queries are taken in turn, and building the SuggestionQuery from the text is
  // part of the measured time.
  for (auto _ : state) provider.Query(SuggestionQuery(queries[q++ % queries.size()]), false, "", count);
  state.counters["results/query"] = static_cast<double>(results) / static_cast<double>(state.iterations());
}
// Runs once each for 1, 2 and 3 words, the value state.range(0) returns. In microseconds, the goal
// at the top of the file reads as under 1,000.
BENCHMARK(BM_BookmarkSuggestions)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
