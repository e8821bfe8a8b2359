/*
 * Finds the applications for a file name in two steps, extension to MIME type and type to
 * application, and records an "open in" menu as presented or dismissed. Presenting asks the lookup
 * set by a test, else the association files and xdg-mime, and fails when the list is empty. The
 * lookup and the sources are process-wide overrides under one mutex; the presented controller is a
 * process-wide weak pointer outside that mutex. Failures on the way, such as an unreadable file or
 * a failed child process, count as no answer and are not reported.
 */
#include "sdk/uikit/document_interaction_controller.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/file_util.h"

extern char** environ;

namespace sdk {
namespace {

// Association files are small; anything larger is not one.
constexpr size_t kMaxAssociationFileBytes = 1 << 20;

// Guards both TestLookup() and TestSources(). It isn't recursive, so callers copy what they need
// and release it before running a lookup or reading files.
std::mutex& LookupMutex() {
  static std::mutex mutex;
  return mutex;
}

DocumentInteractionController::ApplicationLookup& TestLookup() {
  static DocumentInteractionController::ApplicationLookup lookup;
  return lookup;
}

// Weak, so a presented menu doesn't keep its controller alive; once the controller is gone, lock()
// gives null.
std::weak_ptr<DocumentInteractionController>& Presented() {
  static std::weak_ptr<DocumentInteractionController> presented;
  return presented;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::optional<DocumentInteractionController::AssociationSources>& TestSources() {
  static std::optional<DocumentInteractionController::AssociationSources> sources;
  return sources;
}

DocumentInteractionController::AssociationSources CurrentSources() {
  std::lock_guard<std::mutex> lock(LookupMutex());
  if (TestSources()) return *TestSources();
  return DocumentInteractionController::systemAssociationSources();
}

// A file that is absent, unreadable or refused for its size reads as empty, so the search simply
// goes on to the next one.
std::string ReadAssociationFile(const std::string& path) {
  std::string text;
  if (FileData::read(path, kMaxAssociationFileBytes, &text, nullptr) != FileData::Status::kRead) return std::string();
  return text;
}

// The first word of the command of a mailcap entry for the type ("type; command; ..."),
// lines continued by a backslash; "" when no entry names the type or its major type.
std::string MailcapApplication(const std::vector<std::string>& files, const std::string& type) {
  std::string major = type.substr(0, type.find('/')) + "/*";
  for (const std::string& path : files) {
    std::string text = ReadAssociationFile(path);
    std::string entry;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // The backslash goes and the next line is joined on, so comments and fields are judged on
      // the whole entry, not on single lines.
      if (!line.empty() && line.back() == '\\') {
        entry += line.substr(0, line.size() - 1);
        continue;
      }
      entry += line;
      std::string whole = Trim(entry);
      entry.clear();
      if (whole.empty() || whole[0] == '#') continue;
      size_t semicolon = whole.find(';');
      if (semicolon == std::string::npos) continue;
      std::string entryType = AsciiLowercase(Trim(whole.substr(0, semicolon)));
      if (entryType != type && entryType != major) continue;
      std::string command = Trim(whole.substr(semicolon + 1));
      command = command.substr(0, command.find_first_of(" \t;"));
      if (!command.empty()) return command;
    }
  }
  return std::string();
}

// What `xdg-mime query default <type>` answers (the desktop entry of the application);
// "" when it is not installed or answers nothing. The type goes as an argument, never
// through a shell.
std::string XdgDefaultApplication(const std::string& type) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the started program; only the copy that dup2 makes
  // as its standard output stays open there.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv takes pointers to mutable characters, so the words live in local strings, which must last
  // until the spawn call returns.
  std::string program = "xdg-mime", query = "query", which = "default", argument = type;
  char* argv[] = {program.data(), query.data(), which.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "xdg-mime", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  if (spawned == 0) {
    char buffer[512];
    // The read gives 0 only when no write end is open, which is why the parent's own copy is
    // closed first; otherwise this loop would wait forever.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      // Bounds a runaway answer: the size is tested before each append of up to 512 bytes, so at
      // most 4608 are kept.
      if (n < 0 || answer.size() > 4096) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(out[0]);
  if (spawned != 0) return std::string();
  int status = 0;
  // Reaps the child so that it doesn't stay a zombie. The read end is closed by now, so a child
  // still writing gets an error instead of blocking on a full pipe.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  return Trim(answer);
}

}  // namespace

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const sdk::URL& url) {
  return std::shared_ptr<DocumentInteractionController>(new DocumentInteractionController(url));
}

void DocumentInteractionController::setApplicationLookup(ApplicationLookup lookup) {
  std::lock_guard<std::mutex> lock(LookupMutex());
  TestLookup() = std::move(lookup);
}

DocumentInteractionController::AssociationSources DocumentInteractionController::systemAssociationSources() {
  AssociationSources sources;
  if (const char* home = std::getenv("HOME"); home && *home) {
    sources.mimeTypesFiles.push_back(std::string(home) + "/.mime.types");
    sources.mailcapFiles.push_back(std::string(home) + "/.mailcap");
  }
  sources.mimeTypesFiles.push_back("/etc/mime.types");
  sources.mailcapFiles.push_back("/etc/mailcap");
  sources.askXdgMime = true;
  return sources;
}

void DocumentInteractionController::setAssociationSources(std::optional<AssociationSources> sources) {
  std::lock_guard<std::mutex> lock(LookupMutex());
  TestSources() = std::move(sources);
}

std::string DocumentInteractionController::MIMETypeForFileName(const std::string& fileName) {
  // Only the last dot counts: "a.tar.GZ" is looked up as "gz", while "README" and "name." have no
  // extension and so no type.
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot + 1 == fileName.size()) return std::string();
  std::string extension = AsciiLowercase(fileName.substr(dot + 1));
  // The loop's reference to the member keeps the returned temporary alive until the loop ends.
  for (const std::string& path : CurrentSources().mimeTypesFiles) {
    std::istringstream lines(ReadAssociationFile(path));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string type;
      if (!(words >> type) || type[0] == '#') continue;
      // The first word of a line is the type and the rest are its extensions, as in "text/html
      // html htm". The first match in file order wins, so the user's file overrides the system's.
      for (std::string word; words >> word;)
        if (AsciiLowercase(word) == extension) return AsciiLowercase(type);
    }
  }
  return std::string();
}

std::vector<std::string> DocumentInteractionController::systemApplicationsForFileName(const std::string& fileName) {
  std::string type = MIMETypeForFileName(fileName);
  if (type.empty()) return {};
  const AssociationSources sources = CurrentSources();
  std::vector<std::string> applications;
  if (std::string mailcap = MailcapApplication(sources.mailcapFiles, type); !mailcap.empty())
    applications.push_back(mailcap);
  // The mailcap answer stays first, and an identical one from xdg-mime is not listed twice, so the
  // result has two entries at most.
  if (std::string xdg = sources.askXdgMime ? XdgDefaultApplication(type) : std::string();
      !xdg.empty() && (applications.empty() || xdg != applications.front()))
    applications.push_back(xdg);
  return applications;
}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::presentedController() {
  return Presented().lock();
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const CGRect&, View*, bool animated) {
  if (presented_) return false;
  std::string name = url_.lastPathComponent();
  ApplicationLookup lookup;
  {
    // Copies the lookup and calls it after unlocking: systemApplicationsForFileName, or a lookup
    // that calls it, takes the same mutex.
    std::lock_guard<std::mutex> lock(LookupMutex());
    lookup = TestLookup();
  }
  std::vector<std::string> applications = lookup ? lookup(name) : systemApplicationsForFileName(name);
  if (applications.empty()) return false;
  applications_ = std::move(applications);
  presented_ = true;
  animated_ = animated;
  // The latest menu to be presented replaces an earlier one here, though the earlier controller
  // still counts itself as presented.
  Presented() = weak_from_this();
  return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
  if (!presented_) return;
  // Cleared before the delegate is called, so the delegate finds the menu closed and may present
  // it again from its callback.
  presented_ = false;
  animated_ = animated;
  // Another controller may have presented since; its entry must survive this dismissal.
  if (Presented().lock().get() == this) Presented().reset();
  // The delegate may drop its last reference to this controller.
  std::shared_ptr<DocumentInteractionController> keep = shared_from_this();
  if (std::shared_ptr<DocumentInteractionControllerDelegate> delegate = delegate_.lock())
    delegate->documentInteractionControllerDidDismissOpenInMenu(this);
}

}  // namespace sdk
