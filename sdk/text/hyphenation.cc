#include "sdk/text/hyphenation.h"

#include <hyphen.h>

#include <map>
#include <mutex>

#include "sdk/foundation/file_util.h"
#include "sdk/text/string_tokenizer.h"

namespace sdk {
namespace {

constexpr size_t kLongestWord = 100;

struct Store {
  std::mutex lock;
  std::string folder = "/usr/share/hyphen";
  // By file, null when the file could not be read: asked once.
  std::map<std::string, std::unique_ptr<Hyphenator>> loaded;
};

Store& TheStore() {
  static Store* store = new Store();  // the patterns live for the process
  return *store;
}

std::string ToUTF8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void Hyphenator::setPatternFolderForTesting(const std::string& folder) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  store.folder = folder;
}

const Hyphenator* Hyphenator::forLocale(const std::string& locale) {
  std::string name = locale;
  for (char& c : name)
    if (c == '-') c = '_';
  // Only letters, digits and separators reach a file name.
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return nullptr;
  const size_t cut = name.find('_');
  const std::string language = name.substr(0, cut);
  if (language.empty()) return nullptr;
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  std::vector<std::string> files;
  if (cut != std::string::npos) files.push_back(store.folder + "/hyph_" + name + ".dic");
  files.push_back(store.folder + "/hyph_" + language + ".dic");
  for (const std::string& file : files) {
    auto it = store.loaded.find(file);
    if (it == store.loaded.end()) {
      HyphenDict* dictionary =
          sdk::IsRegularFile(file, sdk::LinkRule::kFollow) ? hnj_hyphen_load(file.c_str()) : nullptr;
      std::unique_ptr<Hyphenator> hyphenator(dictionary ? new Hyphenator(dictionary) : nullptr);
      it = store.loaded.emplace(file, std::move(hyphenator)).first;
    }
    if (it->second) return it->second.get();
  }
  return nullptr;
}

Hyphenator::~Hyphenator() { hnj_hyphen_free(static_cast<HyphenDict*>(dictionary_)); }

std::vector<size_t> Hyphenator::hyphenationPoints(std::u16string_view word) const {
  std::vector<size_t> points;
  if (word.size() < 2 || word.size() > kLongestWord) return points;
  for (char16_t c : word)
    if (c >= 0xD800 && c < 0xE000) return points;
  // Patterns are written in lower case; a word whose lower case has another length would
  // put the points elsewhere.
  const std::u16string lower = LowercaseString(std::u16string(word));
  if (lower.size() != word.size()) return points;
  auto* dictionary = static_cast<HyphenDict*>(dictionary_);
  std::string bytes = dictionary->utf8 ? ToUTF8(lower) : std::string();
  if (!dictionary->utf8) {
    for (char16_t c : lower) {
      if (c > 0xFF) return points;
      bytes += char(c);
    }
  }
  std::vector<char> hyphens(bytes.size() + 5, 0);
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int failed = hnj_hyphen_hyphenate2(dictionary, bytes.data(), int(bytes.size()), hyphens.data(), nullptr,
                                           &rep, &pos, &cut);
  // In both encodings the vector has one entry per character: odd after a character
  // where the word may break. Breaks that change the spelling around them are left out.
  for (size_t i = 0; !failed && i + 1 < word.size(); i++) {
    if ((hyphens[i] & 1) && !(rep && rep[i])) points.push_back(i + 1);
  }
  if (rep) {
    for (size_t i = 0; i < bytes.size(); i++) free(rep[i]);
    free(rep);
  }
  free(pos);
  free(cut);
  return points;
}

}  // namespace sdk
