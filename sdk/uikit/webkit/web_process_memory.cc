/*
 * Finds a process's WebKit children through /proc, measures the memory each holds of its own, and
 * picks which to end when a bound is passed. The choice is a pure function over measurements the
 * caller supplies, so it reads nothing and ends nothing itself. Nothing is kept between calls, and
 * a process may exit between two reads: a failed read yields an empty string, which matches no
 * process kind and gives no measurement.
 */
#include "sdk/uikit/webkit/web_process_memory.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace sdk {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  // Reads to the end of the stream rather than by size, since /proc files report a size of zero.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value in kilobytes of the status line that starts with `name` ("RssAnon:").
std::optional<uint64_t> Field(std::string_view status, std::string_view name) {
  size_t at = 0;
  while (at < status.size()) {
    size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    if (line.substr(0, name.size()) == name) {
      std::string value(line.substr(name.size()));
      char* rest = nullptr;
      // strtoull skips the tab and spaces before the number and stops at " kB"; if it consumes
      // nothing, as for "lots", there is no value.
      unsigned long long kb = std::strtoull(value.c_str(), &rest, 10);
      if (rest == value.c_str()) return std::nullopt;
      return uint64_t(kb);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

WebKitProcesses WebKitProcessesOf(pid_t parent) {
  // A process's children, by each of its threads (whichever thread started them).
  std::set<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::istringstream list(ReadFile(tasks + "/" + entry->d_name + "/children"));
      for (pid_t child; list >> child;) children.insert(child);
    }
    closedir(dir);
  }
  WebKitProcesses found;
  for (pid_t child : children) {
    // Arguments here are separated by NUL bytes, which find() on a std::string searches past.
    const std::string command = ReadFile("/proc/" + std::to_string(child) + "/cmdline");
    if (command.find("WebKitWebProcess") != std::string::npos) found.web.push_back(child);
    if (command.find("WebKitNetworkProcess") != std::string::npos) found.network.push_back(child);
  }
  return found;
}

std::vector<pid_t> WebProcessesOf(pid_t parent) { return WebKitProcessesOf(parent).web; }

ProcessesToEnd ProcessesPastBound(const std::vector<ProcessMemory>& web, const std::vector<ProcessMemory>& network,
                                  uint64_t boundKB) {
  ProcessesToEnd end;
  for (const ProcessMemory& process : network)
    if (process.kb > boundKB) end.network.push_back(process.pid);
  if (!end.network.empty()) {
    // Size plays no part here: one network process past the bound selects even small web
    // processes, and the total is not weighed.
    for (const ProcessMemory& process : web)
      if (process.mayEnd) end.web.push_back(process.pid);
    return end;
  }
  uint64_t total = 0;
  const ProcessMemory* most = nullptr;
  for (const ProcessMemory& process : web) {
    total += process.kb;
    // A process that may not end still counts in the total: with a bound of 300 MB, 100 MB endable
    // and 250 MB not, the 100 MB one ends. On a tie the first listed is kept.
    if (process.mayEnd && (!most || process.kb > most->kb)) most = &process;
  }
  if (most && total > boundKB) end.web.push_back(most->pid);
  return end;
}

std::optional<uint64_t> PrivateMemoryKBOfStatus(std::string_view status) {
  std::optional<uint64_t> anonymous = Field(status, "RssAnon:");
  if (!anonymous) return std::nullopt;
  return *anonymous + Field(status, "VmSwap:").value_or(0);
}

std::optional<uint64_t> PrivateMemoryKB(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  if (status.empty()) return std::nullopt;
  return PrivateMemoryKBOfStatus(status);
}

}  // namespace sdk
