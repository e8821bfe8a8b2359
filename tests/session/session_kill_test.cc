// The session across real process ends: session-helper run again and again on one home,
// ending cleanly or killed with SIGKILL at random moments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "tabs/session/session_format.h"
#include "tabs/session/session_restore.h"

namespace {

using Strings = std::vector<std::string>;

struct HelperRun {
  Strings lines;    // whole lines of standard output
  std::string err;  // standard error
  int status = 0;
};

class SessionKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-session-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(home_, error);
  }

  // Runs the helper; kills it once `killWhen` says so for the output so far, or after
  // `killAfter` (when set) from the start. Collects everything it wrote.
  HelperRun run(const Strings& arguments, const std::function<bool(const Strings&)>& killWhen = nullptr,
                std::chrono::microseconds killAfter = std::chrono::microseconds(-1)) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<std::string> args = {SESSION_HELPER, "--home", home_};
      args.insert(args.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    HelperRun result;
    std::string pending;
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    for (bool outOpen = true, errOpen = true; outOpen || errOpen;) {
      if (!killed && killAfter.count() >= 0 && std::chrono::steady_clock::now() - start >= killAfter) {
        kill(pid, SIGKILL);
        killed = true;
      }
      pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
      poll(fds, 2, killAfter.count() >= 0 && !killed ? 1 : 100);
      char buffer[4096];
      if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
          outOpen = false;
        } else {
          pending.append(buffer, size_t(n));
          for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            result.lines.push_back(pending.substr(0, end));
          if (!killed && killWhen && killWhen(result.lines)) {
            kill(pid, SIGKILL);
            killed = true;
          }
        }
      }
      if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
          errOpen = false;
        else
          result.err.append(buffer, size_t(n));
      }
    }
    close(out[0]);
    close(err[0]);
    waitpid(pid, &result.status, 0);
    return result;
  }

  static int64_t Counter(const HelperRun& run) {
    for (const std::string& line : run.lines)
      if (line.rfind("counter ", 0) == 0) return std::stoll(line.substr(8));
    return -1;
  }
  // The ids of the restored tabs, open and closed.
  static std::set<std::string> Restored(const HelperRun& run) {
    std::set<std::string> ids;
    for (const std::string& line : run.lines) {
      std::istringstream words(line);
      std::string kind, id;
      words >> kind >> id;
      if (kind == "open" || kind == "*open" || kind == "closed") ids.insert(id);
      if (kind == "restored") break;
    }
    return ids;
  }
  static size_t OpenCount(const HelperRun& run) {
    size_t n = 0;
    for (const std::string& line : run.lines) n += line.rfind("open ", 0) == 0 || line.rfind("*open ", 0) == 0;
    return n;
  }
  // The tabs that the header on disk names and whose files are not there: a kill must never
  // leave one, at whatever moment it comes.
  Strings UnwrittenTabsOfTheHeaderOnDisk() const {
    const std::string base = sdk::AppHome::layoutOf(home_).applicationSupport + "/";
    std::string bytes;
    if (!sdk::FileData::read(base + session_format::kSessionFile, &bytes)) return {};
    SessionState::Header header;
    const SessionState::Parsed parsed = SessionState::parseArchive(bytes, &header);
    if (parsed == SessionState::Parsed::kDamaged || parsed == SessionState::Parsed::kNewer)
      return {"(a header that does not decode)"};
    Strings missing;
    for (const std::string& id : header.tabIDs)
      if (!std::filesystem::exists(base + session_format::kTabsFolder + "/" + id)) missing.push_back(id);
    return missing;
  }
  static bool RestoredWholly(const HelperRun& run) {
    return !run.lines.empty() && std::find(run.lines.begin(), run.lines.end(), "restored") != run.lines.end();
  }

  std::string home_;
};

TEST_F(SessionKillTest, TheWatchdogCountsStartsWithoutASaveAndGivesUpTheThird) {
  auto restored = [](const Strings& lines) { return !lines.empty() && lines.back() == "restored"; };
  // A first start with a clean end: one new tab; the counter the save leaves is 0.
  HelperRun first = run({"--save", "restore"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Counter(first), 1);
  ASSERT_EQ(OpenCount(first), 1u);
  const std::set<std::string> tab = Restored(first);

  // Killed after their restore: counts 1 and 2, the tab still comes back.
  for (int64_t expected : {1, 2}) {
    HelperRun killed = run({"hang"}, restored);
    EXPECT_TRUE(WIFSIGNALED(killed.status));
    EXPECT_EQ(Counter(killed), expected);
    EXPECT_EQ(Restored(killed), tab);
  }
  // The third start without a save in between gives up: an empty header, a new tab (which
  // this start saves as it ends).
  HelperRun givenUp = run({"--save", "restore"});
  EXPECT_EQ(Counter(givenUp), 0);
  ASSERT_EQ(OpenCount(givenUp), 1u);
  EXPECT_NE(Restored(givenUp), tab);
  // The next start counts from 1 again and finds the tab the give-up opened.
  HelperRun after = run({"--save", "restore"});
  EXPECT_EQ(Counter(after), 1);
  EXPECT_EQ(Restored(after), Restored(givenUp));
}

TEST_F(SessionKillTest, AKillInPrivateBrowsingLeavesTheNormalCookiesAndNoPrivateOne) {
  auto inPrivate = [](const Strings& lines) { return !lines.empty() && lines.back() == "private"; };
  Strings seen;
  for (int start = 0; start < 3; ++start) {
    HelperRun killed = run({"cookies"}, inPrivate);
    ASSERT_TRUE(WIFSIGNALED(killed.status)) << killed.err;
    for (const std::string& line : killed.lines)
      if (line.rfind("cookies", 0) == 0) seen.push_back(line);
  }
  // Each start finds the normal cookies of the starts before it, never a private one.
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    std::istringstream words(seen[i]);
    std::string word;
    words >> word;
    size_t normal = 0;
    while (words >> word) {
      EXPECT_EQ(word.rfind("private", 0), std::string::npos) << seen[i];
      normal += word.rfind("normal", 0) == 0;
    }
    EXPECT_EQ(normal, i) << seen[i];
  }
}

TEST_F(SessionKillTest, AKillAtAnyMomentLosesNoSavedTab) {
  std::mt19937 random(20261214);
  int kills = 0;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A third of the rounds end at a random moment; a third right as the n-th header is
    // reported, while the churn goes on with the tab it has just listed; a third with the
    // files as they are the moment the n-th header is renamed into place.
    HelperRun churn;
    if (round % 3 == 0) {
      churn = run({"churn"}, nullptr, std::chrono::microseconds(random() % 40000));
    } else if (round % 3 == 1) {
      churn = run({"--stop-at-header", std::to_string(1 + random() % 12), "churn"},
                  [](const Strings& lines) { return !lines.empty() && lines.back() == "stopped"; });
      ASSERT_FALSE(churn.lines.empty()) << churn.err;
      EXPECT_EQ(churn.lines.back(), "stopped") << churn.err;
    } else {
      const size_t n = 1 + random() % 6;
      churn = run({"churn"}, [n](const Strings& lines) {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("header", 0) == 0; })) >= n;
      });
    }
    if (WIFSIGNALED(churn.status)) ++kills;
    ASSERT_TRUE(WIFSIGNALED(churn.status) || WEXITSTATUS(churn.status) == 0) << churn.err;
    // What the kill left, before any start reads or writes it.
    EXPECT_EQ(UnwrittenTabsOfTheHeaderOnDisk(), Strings{}) << "the header on disk names tabs without files";
    std::set<std::string> header, dropping;
    bool headerSeen = false;
    for (const std::string& line : churn.lines) {
      std::istringstream words(line);
      std::string kind, id;
      words >> kind;
      if (kind == "header") {
        header.clear();
        while (words >> id) header.insert(id);
        headerSeen = true;
      } else if (kind == "dropping") {
        words >> id;
        dropping.insert(id);
      }
    }
    // The next start: a clean one, so that the watchdog never gives the session up here.
    HelperRun check = run({"--save", "restore"});
    ASSERT_EQ(check.status, 0) << check.err;
    ASSERT_TRUE(RestoredWholly(check)) << check.err;
    EXPECT_EQ(check.err.find("holds no tab"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("kept aside"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("damaged"), std::string::npos) << check.err;
    if (!headerSeen) continue;
    // Every tab the last header named comes back, whether or not the churn got as far as
    // its own save of the tab: a header is only written once its tabs' files are.
    const std::set<std::string> restored = Restored(check);
    for (const std::string& id : header) {
      if (!dropping.count(id)) {
        EXPECT_TRUE(restored.count(id)) << "tab " << id << " was lost";
      }
    }
  }
  // Most rounds end in the middle of saving.
  EXPECT_GT(kills, 40);
}

}  // namespace
