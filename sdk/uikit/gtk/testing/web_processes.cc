/*
 * Scans the numeric entries of /proc and keeps those whose stat text names a WebKit web process
 * with this process as its parent.
 */
#include "sdk/uikit/gtk/testing/web_processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace sdk_test {

std::set<pid_t> webProcesses() {
  std::set<pid_t> ids;
  const std::string parent = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;  // not a process
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    size_t close = stat.rfind(')');
    // Linux cuts the name to 15 characters, hence the missing last "s"; a process gone since the
    // listing yields empty text and is skipped here.
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    // From "42 (WebKitWebProces) S 7 ..." this leaves " S 7 ...": state S, parent 7.
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") ids.insert(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  if (proc) closedir(proc);
  return ids;
}

}  // namespace sdk_test
