// The saved pages folder's order on disk ("savedpages.db" in the thumbnail folder) and the
// reading that rebuilds the folder from it and from the files of the saved pages folder.
//
// Removing a saved page deletes its file, so every page path the list takes, whether from
// "savedpages.db", from the folder's own files or from an import, must be an existing file
// inside the saved pages folder once links and ".." are resolved: a list entry or a link
// that points elsewhere gives no page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/base/file_path.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"

// When `path` names an existing regular file that lies inside `saved_pages_dir` after
// links are resolved, and names no ".." component, sets *resolved to that file spelled
// below `saved_pages_dir` as given and answers true.
bool ResolveSavedPagePath(const base::FilePath& saved_pages_dir, const base::FilePath& path, base::FilePath* resolved);

// The page paths a "savedpages.db" text names, in its order: version 2 relative paths
// joined to the saved pages folder, version 1 paths moved into the current application
// folder. Nothing for a text of another version or of fewer than two lines. The paths are
// not checked.
std::vector<base::FilePath> SavedPagesListPaths(std::string_view list, const base::FilePath& saved_pages_dir);

// The version 2 text for the folder's page paths in order: relative to the saved pages
// folder when inside it, else as they are.
std::string SerializeSavedPagesList(const std::vector<base::FilePath>& paths, const base::FilePath& saved_pages_dir);

// The reading, on the file thread: the pages "savedpages.db" lists come first, in its
// order, then the files of the saved pages folder it does not list (not recursive, in
// listing order). Each file is read once; `on_page` gets every page a parser reads.
void ReadSavedPagesList(const base::FilePath& thumbnail_dir, const base::FilePath& saved_pages_dir,
                        const std::function<void(const SavedPageInfo&)>& on_page);
