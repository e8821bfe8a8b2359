// FilePath: a file-system path held as its bytes (UTF-8 on this system), with the
// component operations the stores use. '/' separates components. A plain value.
#pragma once

#include <string>
#include <vector>

namespace base {

class FilePath {
 public:
  typedef std::string StringType;
  typedef char CharType;

  static const CharType kSeparator = '/';
  static const CharType kExtensionSeparator = '.';

  FilePath() = default;
  explicit FilePath(const StringType& path) : path_(path) {}

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  bool IsAbsolute() const { return !path_.empty() && path_[0] == kSeparator; }

  // The path without its last component ("." when there is none, "/" for the root).
  FilePath DirName() const;
  // The last component ("/" for the root).
  FilePath BaseName() const;
  // The last component's extension with its dot, "" when it has none ("." and ".." have
  // none).
  StringType Extension() const;
  FilePath RemoveExtension() const;

  // `component` must be relative; a trailing separator of this path is not doubled.
  FilePath Append(const StringType& component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }

  // Components from the root: "/a/b" gives "/", "a", "b".
  void GetComponents(std::vector<StringType>* components) const;
  // True when `child` lies below this path (not equal to it).
  bool IsParent(const FilePath& child) const;
  // When `child` lies below this path, appends its part below this path to *path.
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;
  // True when a component is "..".
  bool ReferencesParent() const;
  FilePath StripTrailingSeparators() const;

  bool operator==(const FilePath& o) const { return path_ == o.path_; }
  bool operator!=(const FilePath& o) const { return path_ != o.path_; }
  bool operator<(const FilePath& o) const { return path_ < o.path_; }

 private:
  StringType path_;
};

}  // namespace base
