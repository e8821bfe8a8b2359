/*
 * Implements path operations purely on the text, without touching the file system, so links and
 * ".." are not resolved. Most operations first drop trailing separators, which makes "/a/b/" and
 * "/a/b" behave alike. The parent tests instead split both paths into components and compare
 * those.
 */
#include "sdk/base/file_path.h"

namespace base {
namespace {

// Offset just after the last character that is not a separator, keeping a lone root.
size_t EndWithoutTrailingSeparators(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == FilePath::kSeparator) --end;
  return end;
}

}  // namespace

FilePath FilePath::StripTrailingSeparators() const {
  return FilePath(path_.substr(0, EndWithoutTrailingSeparators(path_)));
}

FilePath FilePath::DirName() const {
  const std::string p = StripTrailingSeparators().path_;
  const size_t slash = p.rfind(kSeparator);
  if (slash == std::string::npos) return FilePath(".");
  if (slash == 0) return FilePath("/");
  // Stripping again handles doubled separators: "/a//b" is cut to "/a/" and then becomes "/a".
  return FilePath(p.substr(0, slash)).StripTrailingSeparators();
}

FilePath FilePath::BaseName() const {
  const std::string p = StripTrailingSeparators().path_;
  if (p == "/") return FilePath(p);
  const size_t slash = p.rfind(kSeparator);
  return FilePath(slash == std::string::npos ? p : p.substr(slash + 1));
}

FilePath::StringType FilePath::Extension() const {
  const FilePath base = BaseName();
  const std::string& name = base.path_;
  // "." and ".." are folder references, not names with an extension.
  if (name.size() <= 2 && name.find_first_not_of(kExtensionSeparator) == std::string::npos) return "";
  // The dot is searched for in the base name only, so a dot in a folder name is not taken for an
  // extension.
  const size_t dot = name.rfind(kExtensionSeparator);
  return dot == std::string::npos ? "" : name.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  const std::string ext = Extension();
  if (ext.empty()) return *this;
  const std::string p = StripTrailingSeparators().path_;
  // The extension was measured without trailing separators, so the same stripped text must be cut:
  // "/x/a.txt/" gives "/x/a".
  return FilePath(p.substr(0, p.size() - ext.size()));
}

FilePath FilePath::Append(const StringType& component) const {
  // An empty or "." path adds nothing, so the component is returned as it is.
  if (path_.empty() || path_ == ".") return FilePath(component);
  std::string out = StripTrailingSeparators().path_;
  if (component.empty()) return FilePath(out);
  // Only the root still ends in a separator here, and it must not get a second one.
  if (out.back() != kSeparator) out.push_back(kSeparator);
  size_t start = 0;
  while (start < component.size() && component[start] == kSeparator) ++start;
  out.append(component, start, std::string::npos);
  return FilePath(out);
}

void FilePath::GetComponents(std::vector<StringType>* components) const {
  components->clear();
  if (path_.empty()) return;
  // The root is a component of its own, which keeps "/a" distinct from the relative "a".
  if (path_[0] == kSeparator) components->push_back("/");
  size_t i = 0;
  while (i < path_.size()) {
    while (i < path_.size() && path_[i] == kSeparator) ++i;
    const size_t start = i;
    while (i < path_.size() && path_[i] != kSeparator) ++i;
    if (i > start) components->push_back(path_.substr(start, i - start));
  }
}

bool FilePath::AppendRelativePath(const FilePath& child, FilePath* path) const {
  std::vector<std::string> parent_parts, child_parts;
  GetComponents(&parent_parts);
  child.GetComponents(&child_parts);
  // An equal number of components means the same path or a different branch, never a child.
  if (parent_parts.empty() || parent_parts.size() >= child_parts.size()) return false;
  for (size_t i = 0; i < parent_parts.size(); ++i)
    if (parent_parts[i] != child_parts[i]) return false;
  // Reached only after a full match, so *path is untouched on failure.
  if (path) {
    for (size_t i = parent_parts.size(); i < child_parts.size(); ++i)
      *path = path->Append(child_parts[i]);
  }
  return true;
}

bool FilePath::IsParent(const FilePath& child) const { return AppendRelativePath(child, nullptr); }

bool FilePath::ReferencesParent() const {
  std::vector<std::string> parts;
  GetComponents(&parts);
  for (const std::string& part : parts)
    if (part == "..") return true;
  return false;
}

}  // namespace base
