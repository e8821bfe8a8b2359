/*
 * Turns the stored order of saved pages into page records and back. ReadSavedPagesList reads the
 * list file, has SavedPagesListPaths split it into paths by version, then sends these paths, and
 * after them the folder's own files, through one shared step that confines, deduplicates and
 * parses each. SavedPagesListPaths only builds paths, so another caller has to pass its results to
 * ResolveSavedPagePath before using them as page files. A missing or unreadable list leaves just
 * the folder's files.
 */
#include "stores/favorites/savedpages/saved_pages_list.h"

#include <optional>
#include <set>

#include "sdk/base/file_enumerator.h"
#include "sdk/base/file_util.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/relative_path.h"
#include "stores/favorites/savedpages/saved_pages_format.h"

namespace fmt = saved_pages_format;

namespace {

// The result holds views into `text`, which must outlive them. Empty lines are counted but left
// out, and a final line feed starts no further line: "2\n" counts 1, while "2\n\nfile1\n" counts 3
// and gives two lines.
std::vector<std::string_view> NonEmptyLines(std::string_view text, size_t* line_count) {
  std::vector<std::string_view> lines;
  *line_count = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    ++*line_count;
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

base::FilePath JoinComponents(const std::vector<std::string>& components, size_t from, base::FilePath path) {
  for (size_t i = from; i < components.size(); ++i) path = path.Append(components[i]);
  return path;
}

}  // namespace

bool ResolveSavedPagePath(const base::FilePath& saved_pages_dir, const base::FilePath& path, base::FilePath* resolved) {
  // Refused by its spelling, before links are resolved, even when the ".." would lead back inside.
  if (path.ReferencesParent()) return false;
  const std::optional<sdk::PathInside> inside =
      sdk::ResolvePathInside(saved_pages_dir.value(), path.value(), sdk::PathExistence::kMustExist);
  if (!inside || !sdk::IsRegularFile(inside->real, sdk::LinkRule::kFollow)) return false;
  *resolved = saved_pages_dir.Append(inside->below);
  return true;
}

std::vector<base::FilePath> SavedPagesListPaths(std::string_view list, const base::FilePath& saved_pages_dir) {
  size_t line_count = 0;
  const std::vector<std::string_view> lines = NonEmptyLines(list, &line_count);
  std::vector<base::FilePath> paths;
  if (line_count < 2 || lines.empty()) return paths;
  const std::string_view version = lines.front();
  if (version == fmt::kListVersion2) {
    for (size_t i = 1; i < lines.size(); ++i) {
      const base::FilePath line{std::string(lines[i])};
      paths.push_back(line.IsAbsolute() ? line : saved_pages_dir.Append(line));
    }
  } else if (version == fmt::kListVersion1) {
    // The application folder is the component after "Applications"; an earlier
    // installation's paths have another one there, so their first n + 1 components give
    // way to the current folder's.
    std::vector<std::string> dir;
    saved_pages_dir.GetComponents(&dir);
    size_t n = dir.size();
    base::FilePath prefix = saved_pages_dir;
    for (size_t i = 0; i + 1 < dir.size(); ++i) {
      if (dir[i] == fmt::kApplicationsComponent) {
        // n is the index of the application's own folder. For
        // /var/mobile/Applications/NEW-ID/Documents/savedpages the components begin with "/", so n
        // is 4, the prefix ends at NEW-ID, and a longer old line gives up its first five
        // components.
        n = i + 1;
        prefix = JoinComponents(std::vector<std::string>(dir.begin(), dir.begin() + n + 1), 1, base::FilePath(dir[0]));
        break;
      }
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      const base::FilePath line{std::string(lines[i])};
      std::vector<std::string> components;
      line.GetComponents(&components);
      paths.push_back(components.size() > n + 1 ? JoinComponents(components, n + 1, prefix) : line);
    }
  }
  return paths;
}

std::string SerializeSavedPagesList(const std::vector<base::FilePath>& paths, const base::FilePath& saved_pages_dir) {
  std::string text = fmt::kListVersion2;
  text.push_back('\n');
  for (const base::FilePath& path : paths) {
    base::FilePath relative;
    text += saved_pages_dir.AppendRelativePath(path, &relative) ? relative.value() : path.value();
    text.push_back('\n');
  }
  return text;
}

void ReadSavedPagesList(const base::FilePath& thumbnail_dir, const base::FilePath& saved_pages_dir,
                        const std::function<void(const SavedPageInfo&)>& on_page) {
  std::set<base::FilePath> seen;
  const auto parse = [&](const base::FilePath& path) {
    base::FilePath resolved;
    // The path is noted before the parse, so a listed file that no parser reads is not tried again
    // when the folder is enumerated.
    if (!ResolveSavedPagePath(saved_pages_dir, path, &resolved) || !seen.insert(resolved).second) return;
    SavedPageInfo page;
    if (ParseSavedPage(resolved, &page)) on_page(page);
  };
  std::string list;
  if (base::ReadFileToString(thumbnail_dir.Append(fmt::kListFileName), &list)) {
    for (const base::FilePath& path : SavedPagesListPaths(list, saved_pages_dir)) parse(path);
  }
  base::FileEnumerator files(saved_pages_dir, false, base::FileEnumerator::FILES);
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) parse(path);
}
