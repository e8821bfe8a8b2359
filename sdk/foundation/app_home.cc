/*
 * Chooses, creates and remembers the folders the program works in. A launch goes through
 * foldersFromLaunch, which only picks paths, then through setup, which makes the folders and at
 * the end replaces the one shared Paths record that the getters read. setupTemporary feeds a fresh
 * folder to the same setup and records which process has to remove it. Nothing locks the record
 * and most getters return references into it, so a later setup changes what a held reference
 * shows.
 */
#include "sdk/foundation/app_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"

namespace sdk {
namespace {

struct Paths {
  std::string home, documents, library, caches, preferences, applicationSupport, tmp, bundle, bundleIdentifier;
  std::string temporaryRoot;  // made by setupTemporary, removed when replaced or at exit
  pid_t temporaryRootOwner = 0;
};

// The record is allocated once and never deleted, so the exit handler can still use it whatever
// the order of static destruction.
Paths& Current() {
  static Paths* paths = new Paths;
  return *paths;
}

// A lone "/" is kept, so the root does not turn into an empty path.
std::string Strip(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of XDG_PICTURES_DIR in the user-dirs file, "$HOME" replaced by the home; ""
// when the file or the line is missing or the value is not an absolute path.
std::string PicturesFromUserDirs(const std::string& home) {
  std::string text;
  if (FileData::read(home + "/.config/user-dirs.dirs", 64 * 1024, &text, nullptr) != FileData::Status::kRead) return "";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_PICTURES_DIR=";
    // The key must begin the line, which skips commented lines. The first match decides: a bad
    // value there ends the search.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // Tested after the expansion, so "$HOME/../elsewhere" is refused although it has become
    // absolute.
    if (value.empty() || value[0] != '/' || value.find("/../") != std::string::npos) return "";
    return Strip(value);
  }
  return "";
}

void SetWhy(std::string* whyNot, std::string text) {
  if (whyNot) *whyNot = std::move(text);
}

// Makes the folder when missing, owner-only: the home holds the user's settings, stores
// and keychain, whose protection is that no one else may enter it. Missing folders above
// it are made as the system makes folders. False with the reason when something that is
// not a folder is in the way or the folder cannot be made.
bool MakeOwnFolder(const std::string& path, bool makeParents, std::string* whyNot) {
  // stat follows links, so a link to a folder counts as the folder.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    SetWhy(whyNot, path + " is not a folder");
    return false;
  }
  if (makeParents) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error is dropped because mkdir below then fails too, and its errno supplies the reason.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }
  // EEXIST with a folder in place means it appeared after the stat above, which is as good as
  // having made it.
  if (mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    return true;
  // Saved first, because lstat may overwrite errno.
  int error = errno;
  // lstat also finds a dangling link, which stat reported as missing but which still blocks mkdir.
  if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    SetWhy(whyNot, path + " is not a folder");
  } else {
    SetWhy(whyNot, "cannot make the folder " + path + " (" + strerror(error) + ")");
  }
  return false;
}

}  // namespace

// Works on the text of the path and follows no links. A relative home is tied to the current
// directory now, so a later change of directory does not move it; "/data/./zarvo/" gives
// "/data/zarvo".
AppHome::Layout AppHome::layoutOf(const std::string& home, const std::string& bundleIdentifier) {
  Layout l;
  l.home = Strip(std::filesystem::absolute(home).lexically_normal().string());
  l.documents = l.home + "/Documents";
  l.library = l.home + "/Library";
  l.caches = l.library + "/Caches";
  l.preferences = l.library + "/Preferences";
  l.applicationSupport = l.library + "/Application Support/" + bundleIdentifier;
  l.tmp = l.home + "/tmp";
  return l;
}

bool AppHome::setup(const std::string& home, const std::string& bundle, const std::string& bundleIdentifier,
                    std::string* whyNot) {
  if (home.empty()) {
    SetWhy(whyNot, "no home folder was given");
    return false;
  }
  // The identifier becomes a single folder name under Application Support; "a/b" would make two
  // levels.
  if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos) {
    SetWhy(whyNot, "the bundle identifier \"" + bundleIdentifier + "\" cannot name a folder");
    return false;
  }
  // Filled in locally and stored only after the last check, so a failed call leaves the getters
  // answering as before.
  Paths p;
  const Layout layout = layoutOf(home, bundleIdentifier);
  p.home = layout.home;
  p.documents = layout.documents;
  p.library = layout.library;
  p.caches = layout.caches;
  p.preferences = layout.preferences;
  p.applicationSupport = layout.applicationSupport;
  p.tmp = layout.tmp;
  p.bundle = bundle.empty() ? std::string() : Strip(std::filesystem::absolute(bundle).lexically_normal().string());
  p.bundleIdentifier = bundleIdentifier;
  std::string applicationSupportFolder = p.library + "/Application Support";
  // The home is the launch's to name, and is taken as it is; the folders in it are the
  // program's own, which a link in their place must not lead out of (own_folder.h).
  if (!MakeOwnFolder(p.home, true, whyNot)) return false;
  // Parents come before their children, so each level is checked by itself before a folder inside
  // it is opened.
  for (const std::string* dir : {&p.documents, &p.library, &p.caches, &p.preferences, &applicationSupportFolder,
                                 &p.applicationSupport, &p.tmp}) {
    struct stat st;
    // Links pass this test because openUnder deals with them; a plain file is caught here so that
    // the reason can name it.
    if (lstat(dir->c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      SetWhy(whyNot, *dir + " is not a folder");
      return false;
    }
    if (!OwnFolder::openUnder(p.home, *dir)) {
      SetWhy(whyNot, "cannot make the folder " + *dir + " (the log says why)");
      return false;
    }
  }
  // The new record knows no temporary root, so the old one is carried over. Otherwise the
  // assignment would forget a folder that still has to be removed at exit.
  p.temporaryRoot = Current().temporaryRoot;
  p.temporaryRootOwner = Current().temporaryRootOwner;
  Current() = std::move(p);
  return true;
}

bool AppHome::setupFromLaunch(std::vector<std::string>* arguments, std::string* whyNot) {
  return setupFromLaunch(arguments, "com.zarvo.browser", whyNot);
}

bool AppHome::setupFromLaunch(std::vector<std::string>* arguments, const std::string& bundleIdentifier,
                              std::string* whyNot) {
  LaunchFolders folders;
  return foldersFromLaunch(arguments, &folders, whyNot) &&
         setup(folders.home, folders.bundle, bundleIdentifier, whyNot);
}

// Each later source is consulted only while the value is still empty. The caller's list is
// replaced after the whole of it has parsed, so a bad option leaves it untouched. When an option
// is repeated, the last one wins.
bool AppHome::foldersFromLaunch(std::vector<std::string>* arguments, LaunchFolders* folders, std::string* whyNot) {
  std::string home, bundle;
  if (arguments) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < arguments->size(); i++) {
      const std::string& a = (*arguments)[i];
      std::string* target = nullptr;
      std::string value;
      for (auto [name, slot] : {std::pair{"--home", &home}, std::pair{"--bundle", &bundle}}) {
        std::string option = name;
        if (a == option) {
          if (i + 1 >= arguments->size()) {
            SetWhy(whyNot, "the option " + option + " needs a folder");
            return false;
          }
          target = slot;
          // Moving the index keeps the value from being read as an argument of its own. The
          // reference a was bound earlier, so the inner loop goes on comparing the option and not
          // its value.
          value = (*arguments)[++i];
        } else if (a.rfind(option + "=", 0) == 0) {
          // In "--home=/x" the option has 6 characters, so the value starts at position 7.
          target = slot;
          value = a.substr(option.size() + 1);
        }
      }
      if (target) {
        // Reached by "--home=" as well as by an empty argument after "--home".
        if (value.empty()) {
          SetWhy(whyNot, "an option names an empty folder");
          return false;
        }
        *target = value;
      } else {
        kept.push_back(a);
      }
    }
    *arguments = std::move(kept);
  }
  // An unset variable and an empty one both come back as "", so both count as absent.
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (home.empty()) home = env("ZARVO_HOME");
  if (home.empty() && !env("XDG_DATA_HOME").empty()) home = env("XDG_DATA_HOME") + "/zarvo";
  if (home.empty() && !env("HOME").empty()) home = env("HOME") + "/.local/share/zarvo";
  if (home.empty()) {
    SetWhy(whyNot, "no home folder: give --home DIR or set ZARVO_HOME");
    return false;
  }
  if (bundle.empty()) bundle = env("ZARVO_BUNDLE");
  if (bundle.empty()) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      // The fallback when no folder on the way up has a bundle. For /a/b/prog the loop looks in
      // /a/b, then /a, and stops at the root, which has no relative path.
      std::filesystem::path beside = program.parent_path() / "bundle";
      bundle = beside.string();
      for (std::filesystem::path folder = program.parent_path(); folder.has_relative_path();
           folder = folder.parent_path()) {
        if (std::filesystem::is_directory(folder / "bundle", ec)) {
          bundle = (folder / "bundle").string();
          break;
        }
      }
    }
  }
  folders->home = home;
  folders->bundle = bundle;
  return true;
}

namespace {

// Only the process that made the temporary home removes it: a forked child that exits
// must not take its parent's home away.
void RemoveTemporaryRoot() {
  Paths& cur = Current();
  if (cur.temporaryRoot.empty() || cur.temporaryRootOwner != getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(cur.temporaryRoot, ec);
  // Makes a repeated call do nothing, as this runs at every setupTemporary and again at exit.
  cur.temporaryRoot.clear();
}

}  // namespace

std::string AppHome::setupTemporary(const std::string& bundle, const std::string& bundleIdentifier) {
  // The last temporary home of a process goes at its exit, so test runs leave none behind.
  static const bool removedAtExit = std::atexit(RemoveTemporaryRoot) == 0;
  (void)removedAtExit;
  // In a forked child the owner test makes this a no-op, so the parent's home survives while the
  // child gets its own.
  RemoveTemporaryRoot();
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-home-XXXXXX").string();
  // mkdtemp writes the chosen name into the string's own buffer, so pattern is the real path from
  // here on.
  if (!mkdtemp(pattern.data())) return std::string();
  if (!setup(pattern, bundle, bundleIdentifier)) {
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return std::string();
  }
  // Has to follow setup, which puts the previous root and owner back into the record.
  Current().temporaryRoot = pattern;
  Current().temporaryRootOwner = getpid();
  return Current().home;
}

const std::string& AppHome::home() { return Current().home; }
const std::string& AppHome::documents() { return Current().documents; }
const std::string& AppHome::library() { return Current().library; }
const std::string& AppHome::caches() { return Current().caches; }
const std::string& AppHome::preferences() { return Current().preferences; }
const std::string& AppHome::applicationSupport() { return Current().applicationSupport; }
const std::string& AppHome::tmp() { return Current().tmp; }
// Only names a folder: it is neither created nor checked for existence.
std::string AppHome::pictures() {
  const std::string& home = Current().home;
  std::string folder = PicturesFromUserDirs(home);
  return folder.empty() ? home + "/Pictures" : folder;
}
const std::string& AppHome::bundle() { return Current().bundle; }
const std::string& AppHome::bundleIdentifier() { return Current().bundleIdentifier; }

}  // namespace sdk
