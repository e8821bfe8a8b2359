#include "sdk/foundation/app_home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sdk {
namespace {

struct Paths {
  std::string home, documents, library, caches, preferences, applicationSupport, tmp, bundle,
      bundleIdentifier;
  std::string temporaryRoot;  // made by setupTemporary, removed when replaced
};

Paths& Current() {
  static Paths* paths = new Paths;
  return *paths;
}

std::string Strip(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool AppHome::setup(const std::string& home, const std::string& bundle,
                    const std::string& bundleIdentifier) {
  if (home.empty() || bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string::npos)
    return false;
  Paths p;
  p.home = Strip(std::filesystem::absolute(home).lexically_normal().string());
  p.documents = p.home + "/Documents";
  p.library = p.home + "/Library";
  p.caches = p.library + "/Caches";
  p.preferences = p.library + "/Preferences";
  p.applicationSupport = p.library + "/Application Support/" + bundleIdentifier;
  p.tmp = p.home + "/tmp";
  p.bundle = bundle.empty() ? std::string() : Strip(std::filesystem::absolute(bundle).lexically_normal().string());
  p.bundleIdentifier = bundleIdentifier;
  for (const std::string* dir : {&p.documents, &p.caches, &p.preferences, &p.applicationSupport, &p.tmp}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return false;
  }
  p.temporaryRoot = Current().temporaryRoot;
  Current() = std::move(p);
  return true;
}

bool AppHome::setupFromLaunch(std::vector<std::string>* arguments, const std::string& bundleIdentifier) {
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
          if (i + 1 >= arguments->size()) return false;
          target = slot;
          value = (*arguments)[++i];
        } else if (a.rfind(option + "=", 0) == 0) {
          target = slot;
          value = a.substr(option.size() + 1);
        }
      }
      if (target) {
        if (value.empty()) return false;
        *target = value;
      } else {
        kept.push_back(a);
      }
    }
    *arguments = std::move(kept);
  }
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (home.empty()) home = env("ZARVO_HOME");
  if (home.empty() && !env("XDG_DATA_HOME").empty()) home = env("XDG_DATA_HOME") + "/zarvo";
  if (home.empty() && !env("HOME").empty()) home = env("HOME") + "/.local/share/zarvo";
  if (home.empty()) return false;
  if (bundle.empty()) bundle = env("ZARVO_BUNDLE");
  if (bundle.empty()) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) bundle = (program.parent_path() / "bundle").string();
  }
  return setup(home, bundle, bundleIdentifier);
}

std::string AppHome::setupTemporary(const std::string& bundle, const std::string& bundleIdentifier) {
  Paths& cur = Current();
  if (!cur.temporaryRoot.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cur.temporaryRoot, ec);
    cur.temporaryRoot.clear();
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-home-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::string();
  if (!setup(pattern, bundle, bundleIdentifier)) return std::string();
  Current().temporaryRoot = pattern;
  return Current().home;
}

const std::string& AppHome::home() { return Current().home; }
const std::string& AppHome::documents() { return Current().documents; }
const std::string& AppHome::library() { return Current().library; }
const std::string& AppHome::caches() { return Current().caches; }
const std::string& AppHome::preferences() { return Current().preferences; }
const std::string& AppHome::applicationSupport() { return Current().applicationSupport; }
const std::string& AppHome::tmp() { return Current().tmp; }
const std::string& AppHome::bundle() { return Current().bundle; }
const std::string& AppHome::bundleIdentifier() { return Current().bundleIdentifier; }

}  // namespace sdk
