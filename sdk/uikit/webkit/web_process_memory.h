// The memory of WebKit's web processes, read from /proc by the process that started them:
// the engine's own watch on a page that allocates without end, since such a page's script
// can keep its process's main thread from ever measuring itself.
//
// Any thread; each call reads /proc afresh.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sdk {

// The running WebKit web processes (not the network process) that `parent` started.
std::vector<pid_t> WebProcessesOf(pid_t parent);

// The memory a process holds of its own, in kilobytes: its resident anonymous memory and
// what of it is swapped out (the shared libraries it maps are not its own). Nothing when
// the process is gone or its status cannot be read.
std::optional<uint64_t> PrivateMemoryKB(pid_t pid);

// The same, from the text of a process's status file ("RssAnon:" and "VmSwap:" lines);
// nothing when it holds no "RssAnon:" line.
std::optional<uint64_t> PrivateMemoryKBOfStatus(std::string_view status);

}  // namespace sdk
