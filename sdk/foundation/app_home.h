// The application's home and bundle folders. On the phone the platform gives every
// application a sandbox; here the home is a folder given at launch (--home DIR or the
// ZARVO_HOME environment variable), and tests use a fresh temporary one.
//
// Layout under the home: Documents/, Library/, Library/Caches/, Library/Preferences/,
// Library/Application Support/<bundle identifier>/, tmp/. The bundle is a separate,
// read-only folder holding the files the application ships with.
//
// set up once at start (main thread) before other threads read it; reads are then
// thread-safe. Paths have no trailing slash.
#pragma once

#include <string>
#include <vector>

namespace sdk {

class AppHome {
 public:
  // Uses `home` as the home folder and `bundle` as the bundle folder, creating the home
  // and its folders when missing, readable by the owner alone (0700). A link in the place
  // of one of the home's folders is moved aside, logged, and a folder made instead
  // (own_folder.h): nothing the program does in its folders reaches where the link leads.
  // Returns false (and changes nothing) when a folder cannot be created or something that
  // is neither a folder nor a link is in its place; *whyNot (may be null) then names it
  // and says what is wrong.
  static bool setup(const std::string& home, const std::string& bundle,
                    const std::string& bundleIdentifier = "com.zarvo.browser", std::string* whyNot = nullptr);
  // Where the folders of a home are, as setup() lays them out; nothing is made or read.
  struct Layout {
    std::string home, documents, library, caches, preferences, applicationSupport, tmp;
  };
  static Layout layoutOf(const std::string& home, const std::string& bundleIdentifier = "com.zarvo.browser");
  // The folders a launch names, before anything is made.
  struct LaunchFolders {
    std::string home, bundle;
  };
  // Picks the folders from the launch, making nothing, so that a program can check its
  // inputs before it writes: the options "--home DIR" and "--bundle DIR" (also written
  // "--home=DIR"), which are taken out of `arguments`, else the environment variables
  // ZARVO_HOME and ZARVO_BUNDLE, else the home "$XDG_DATA_HOME/zarvo" (or
  // "~/.local/share/zarvo") and the folder "bundle" beside the program or, failing that,
  // in the nearest folder above it that has one (the build's bundle for a program of the
  // build tree). False when an option lacks its value or no home can be found, with the
  // reason in *whyNot (may be null).
  static bool foldersFromLaunch(std::vector<std::string>* arguments, LaunchFolders* folders,
                                std::string* whyNot = nullptr);
  // foldersFromLaunch(), then setup() with the folders it picked.
  static bool setupFromLaunch(std::vector<std::string>* arguments,
                              const std::string& bundleIdentifier = "com.zarvo.browser", std::string* whyNot = nullptr);
  static bool setupFromLaunch(std::vector<std::string>* arguments, std::string* whyNot);
  // A new empty home under the system's temporary folder, for tests; the previous
  // temporary home made by this call is removed. Returns the home path.
  static std::string setupTemporary(const std::string& bundle = "",
                                    const std::string& bundleIdentifier = "com.zarvo.browser");

  static const std::string& home();
  static const std::string& documents();
  static const std::string& library();
  static const std::string& caches();
  static const std::string& preferences();
  static const std::string& applicationSupport();  // Library/Application Support/<identifier>
  static const std::string& tmp();
  // The user's pictures folder in the home, where photos are saved and picked from: the
  // XDG user directories' XDG_PICTURES_DIR (in <home>/.config/user-dirs.dirs, "$HOME"
  // standing for the home) when it names an absolute path, else <home>/Pictures. Read
  // at every call: the user may change the file while the program runs.
  static std::string pictures();
  static const std::string& bundle();
  static const std::string& bundleIdentifier();
};

}  // namespace sdk
