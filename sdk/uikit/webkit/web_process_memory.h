// The memory of WebKit's processes, read from /proc by the process that started them, and
// what the engine's own watch on it ends: a page that allocates without end, since such a
// page's script can keep its process's main thread from ever measuring itself, and a page
// whose requests make the network process hold what it asks (its Blobs live there).
//
// Any thread; each call reads /proc afresh.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sdk {

// The running WebKit processes that `parent` started, by kind, in one look at /proc.
struct WebKitProcesses {
  std::vector<pid_t> web;      // the pages' processes
  std::vector<pid_t> network;  // its network process (one, while any page loads)
};
WebKitProcesses WebKitProcessesOf(pid_t parent);
std::vector<pid_t> WebProcessesOf(pid_t parent);

// The memory a process holds of its own, in kilobytes: its resident anonymous memory and
// what of it is swapped out (the shared libraries it maps are not its own). Nothing when
// the process is gone or its status cannot be read.
std::optional<uint64_t> PrivateMemoryKB(pid_t pid);

// The same, from the text of a process's status file ("RssAnon:" and "VmSwap:" lines);
// nothing when it holds no "RssAnon:" line.
std::optional<uint64_t> PrivateMemoryKBOfStatus(std::string_view status);

struct ProcessMemory {
  pid_t pid;
  uint64_t kb;  // its own memory (PrivateMemoryKB)
  // Whether the watch may end it. WebKit ends the browser itself when a process it starts
  // dies before it has told WebKit its id: a web process is ended only once one of its
  // pages has shown that it runs.
  bool mayEnd = true;
};

// What the watch ends so that the browser's web content keeps within `boundKB`, however
// many processes it runs in.
struct ProcessesToEnd {
  // The pages' processes whose pages end for the memory they took.
  std::vector<pid_t> web;
  // The network processes to end with them (WebKit starts a new one for the next load).
  std::vector<pid_t> network;
  bool empty() const { return web.empty() && network.empty(); }
};
// The web processes together past the bound: the one that holds most of those it may end
// ends (the next look measures the rest again). A network process past the bound holds
// what the pages asked of it, which their processes' ends release: every web process it
// may end ends, and it too.
ProcessesToEnd ProcessesPastBound(const std::vector<ProcessMemory>& web, const std::vector<ProcessMemory>& network,
                                  uint64_t boundKB);

}  // namespace sdk
