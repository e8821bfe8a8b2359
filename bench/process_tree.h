// A process and every process below it, as /proc shows them: what the whole-program
// benchmarks read of a program's CPU time and memory.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ProcessTree {
  double cpuSeconds = 0;  // user and system time of them all so far
  double pssMiB = 0;      // the sum of their proportional set sizes
  double pssAnonMiB = 0;  // of which anonymous memory
  int webProcesses = 0;   // WebKitWebProcess among them
};

inline ProcessTree ReadProcessTree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::pair<std::string, double>> facts;  // name, CPU seconds
  const double tick = double(sysconf(_SC_CLK_TCK));
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
      // Through the stream, which turns a read failing as the process ends into an empty
      // line: read through its buffer, the failure is thrown.
      std::string stat;
      std::getline(file, stat);
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::vector<std::string> fields((std::istream_iterator<std::string>(rest)), std::istream_iterator<std::string>());
      if (fields.size() < 13) continue;
      // After the name: state, ppid, ... utime is the 12th field, stime the 13th.
      children[std::atoi(fields[1].c_str())].push_back(pid);
      facts[pid] = {stat.substr(open + 1, close - open - 1),
                    (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick};
    }
    closedir(proc);
  }
  ProcessTree tree;
  std::vector<pid_t> todo = {root};
  std::set<pid_t> seen;
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (!seen.insert(pid).second || !facts.count(pid)) continue;
    tree.cpuSeconds += facts[pid].second;
    if (facts[pid].first.rfind("WebKitWebProces", 0) == 0) tree.webProcesses++;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
      if (line.rfind("Pss:", 0) == 0)
        tree.pssMiB += std::atof(line.c_str() + 4) / 1024;
      else if (line.rfind("Pss_Anon:", 0) == 0)
        tree.pssAnonMiB += std::atof(line.c_str() + 9) / 1024;
    for (pid_t child : children[pid]) todo.push_back(child);
  }
  return tree;
}
