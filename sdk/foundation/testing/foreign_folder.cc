/*
 * Makes a folder tree with fixed contents and modes, puts links in the place of folders, and
 * writes a tree out as sorted text. Equal texts before and after an action mean that the recorded
 * names, kinds, modes and bytes did not change.
 */
#include "sdk/foundation/testing/foreign_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace sdk_test {
namespace {

namespace fs = std::filesystem;

// The unnamed stream closes at the end of its statement, so the bytes are written before the mode
// changes. The explicit chmod makes the mode independent of the process's umask.
void Write(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

void Record(const fs::path& root, const fs::path& path, std::ostringstream* out) {
  struct stat st;
  // lstat describes a link itself, not its target. A missing path adds no line, which is how
  // TreeOf comes to return an empty text.
  if (lstat(path.c_str(), &st) != 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  const std::string name = path == root ? "." : fs::relative(path, root).string();
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    *out << name << " link -> " << fs::read_symlink(path, ec).string() << "\n";
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    *out << name << " file " << mode << " " << bytes.size() << " bytes: " << bytes << "\n";
  } else if (S_ISDIR(st.st_mode)) {
    *out << name << " folder " << mode << "\n";
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    // A directory iterator gives entries in no set order; without the sort two records of the same
    // tree could differ.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) Record(root, child, out);
  } else {
    *out << name << " other " << mode << "\n";
  }
}

}  // namespace

void MakeForeignFolder(const std::string& folder, const std::vector<std::string>& namesLikeOurs) {
  fs::create_directories(folder);
  Write(fs::path(folder) / "letter.txt", "Dear friend,\nthese are my own words.\n", 0640);
  fs::create_directories(fs::path(folder) / "photos" / "2019");
  Write(fs::path(folder) / "photos" / "beach.jpg", std::string("\xff\xd8\xff\xe0 a picture", 14), 0644);
  Write(fs::path(folder) / "photos" / "2019" / "cake.jpg", "another picture", 0600);
  ::chmod((fs::path(folder) / "photos").c_str(), 0750);
  for (const std::string& name : namesLikeOurs)
    Write(fs::path(folder) / name, "mine, not the browser's: " + name, 0644);
  ::chmod(folder.c_str(), 0755);
}

std::string TreeOf(const std::string& folder) {
  std::ostringstream out;
  Record(folder, folder, &out);
  return out.str();
}

void LinkFolder(const std::string& path, const std::string& target) {
  fs::create_directories(fs::path(path).parent_path());
  std::error_code ec;
  // Removing a link leaves its target alone. A folder with entries is not removed: that error is
  // dropped here, and making the link then throws because the path is taken.
  fs::remove(path, ec);
  fs::create_directory_symlink(target, path);
}

}  // namespace sdk_test
