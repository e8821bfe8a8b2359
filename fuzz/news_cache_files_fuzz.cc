// A news cache folder, as an earlier run (or anything that can write there) left it, read
// back at start by a news engine through the news view's own file slots: the folder's
// listing, reading, path and removal slots over real files.
//
// The input is lines of "name=contents" ("\n" in contents written "\\n"). Each entry is
// written through the data slot; contents "@link" make the entry a link to a file outside
// the folder (a country list the engine would take), "@fifo" a FIFO and "@dir" a folder.
//
// Whatever the input:
//  - a name that is not a plain file name (empty, ".", "..", holding "/") is refused by
//    every slot, and no slot creates, reads or removes anything outside the folder;
//  - a written entry reads back as exactly its bytes; a link, FIFO or folder never reads
//    (and the FIFO never blocks);
//  - after the read-back every name the engine keeps no entry of (anything but category
//    lists, country lists, templates, icons, pictures and its two documents, and every
//    older "articles_" entry) is gone from the folder, and the outside file is untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/news_view_fuzz_home.h"
#include "news/engine/news_flow.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/view/news_flow_host.h"

namespace {

namespace fs = std::filesystem;

// A country pair no written entry names: found in the engine only through the link.
constexpr char kOutsideCountryList[] = R"([{"country":"qx","language":"qx"}])";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::pair<std::string, std::string>> SplitEntries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      std::string contents;
      for (size_t i = equals + 1; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
          contents += '\n';
          i++;
        } else {
          contents += line[i];
        }
      }
      // A slot takes a C string: the name ends at its first NUL.
      entries.emplace_back(std::string(line.substr(0, equals).c_str()), contents);
    }
    at = end + 1;
  }
  return entries;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool KeptKind(const std::string& name) {
  if (name.starts_with("articles_")) return false;
  for (const char* prefix : {"categories_top_", "countries_", "template_", "caticon_", "thumb_", "image_"})
    if (name.starts_with(prefix)) return true;
  return name == "articles" || name == "feedback";
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename());
  return names;
}

struct Fixture {
  std::string parent;  // the folder around the cache folder
  std::string outside;
  std::set<std::string> parentListing;
  NewsFlowPlatform platform;

  static Fixture& shared() {
    static Fixture* fixture = [] {
      auto* made = new Fixture;
      news_fuzz::ViewHome& home = news_fuzz::ViewHome::shared();
      made->parent = fs::path(home.folder).parent_path().parent_path();
      made->outside = made->parent + "/outside.json";
      std::ofstream(made->outside) << kOutsideCountryList;
      made->parentListing = Listing(made->parent);
      // The view's slots, but no fetching and no drawing: the target reads files only. The
      // slots take their host from the table's userdata, so every call passes it.
      made->platform = *home.view->platform();
      made->platform.getURL = nullptr;
      made->platform.getList = nullptr;
      made->platform.getAD = nullptr;
      made->platform.addCacheURL = nullptr;
      made->platform.prerender = nullptr;
      made->platform.render = nullptr;
      // The view lists its folder once, at its own start; a later engine lists it afresh
      // with the same routine.
      made->platform.listCache = [](void*, NewsFlowCacheCollector collector, void* data) {
        for (const std::string& name : news_fuzz::ViewHome::shared().view->flowHost()->listCache())
          if (!collector(data, name.c_str())) break;
      };
      return made;
    }();
    return *fixture;
  }
};

void Clear(const std::string& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) fs::remove_all(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  news_fuzz::ViewHome& home = news_fuzz::ViewHome::shared();
  Fixture& fixture = Fixture::shared();
  const NewsFlowPlatform& slots = fixture.platform;
  Clear(home.folder);

  std::set<std::string> regular;  // written as files
  bool outsidePairWritten = false;
  for (const auto& [name, contents] : SplitEntries(std::string(reinterpret_cast<const char*>(data), size))) {
    const bool plain = PlainName(name);
    if ((home.view->flowHost()->cacheEntry(name) == home.folder + name) != plain) std::abort();
    if (!plain && !home.view->flowHost()->cacheEntry(name).empty()) std::abort();
    const std::string path = home.folder + name;
    if (contents == "@link" || contents == "@fifo" || contents == "@dir") {
      std::error_code error;  // a name too long for the file system is no entry either
      if (!plain || fs::symlink_status(path, error).type() != fs::file_type::not_found) continue;
      regular.erase(name);
      bool made = contents == "@link"   ? symlink(fixture.outside.c_str(), path.c_str()) == 0
                  : contents == "@fifo" ? mkfifo(path.c_str(), 0600) == 0
                                        : mkdir(path.c_str(), 0700) == 0;
      if (!made) continue;  // a name too long for the file system
      size_t length = 0;
      char* read = slots.getCacheData(slots.userdata, name.c_str(), &length);
      char* where = slots.getCachePath(slots.userdata, name.c_str());
      if (read || where) std::abort();
      continue;
    }
    const bool written = slots.addCacheData(slots.userdata, name.c_str(), contents.data(), contents.size());
    if (written && !plain) std::abort();
    if (!written) continue;
    regular.insert(name);
    outsidePairWritten |= contents.find("qx") != std::string::npos;
    size_t length = 0;
    char* read = slots.getCacheData(slots.userdata, name.c_str(), &length);
    if (!read || length != contents.size() || std::memcmp(read, contents.data(), length) != 0 || read[length] != 0)
      std::abort();
    std::free(read);
    char* where = slots.getCachePath(slots.userdata, name.c_str());
    if (!where || where != path) std::abort();
    std::free(where);
  }
  // Names that are no entry are refused by the removal slot too.
  for (const char* name : {"", ".", "..", "../outside.json", "/etc/passwd"}) slots.removeCache(slots.userdata, name);

  NewsFlow* flow = NewsFlow_create(&slots, nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios", nullptr,
                                   true, false, size % 2 == 1);
  if (!flow) std::abort();
  NewsFlow_loadCache(flow);
  if (!outsidePairWritten && NewsFlow_findCountryLanguage(flow, "qx", "qx")) std::abort();
  home.drainCacheQueue();

  const std::set<std::string> left = Listing(home.folder);
  // The engine's own entries it does not keep are gone; a file of another name was not
  // written by the cache and is left alone.
  for (const std::string& name : regular)
    if (!KeptKind(name) && NewsFlow_isEntryName(name.data(), name.size()) && left.count(name)) std::abort();
  if (Slurp(fixture.outside) != kOutsideCountryList || Listing(fixture.parent) != fixture.parentListing) std::abort();

  NewsFlow_destroy(flow);
  home.drainCacheQueue();
  return 0;
}
