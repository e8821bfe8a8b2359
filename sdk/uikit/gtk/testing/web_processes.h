// The WebKit web processes this process started that still run (not zombies), read from
// /proc: for tests that kill, stop or count the engine's page processes.
#pragma once

#include <sys/types.h>

#include <set>

namespace sdk_test {

std::set<pid_t> webProcesses();

}  // namespace sdk_test
