// The page engine's side of the page bridge for the loading memory tests: asks the bridge
// for a page as the engine does and reads the answer, and the process's peak resident
// size. Header-only; one thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/foundation/base64.h"
#include "sdk/uikit/webkit/proxy_bridge.h"

namespace zarvo::loading_memory {

inline constexpr size_t kMiB = 1 << 20;

// The process's peak resident size so far, in bytes (0 when it cannot be read).
inline size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer holds freed memory back to catch late uses, 256 MiB of it by
// default and all of it touched: of a load that streams a gibibyte through its buffers,
// that hold alone would be the peak. A small one keeps the measure about what the load keeps.
extern "C" __attribute__((used)) inline const char* __asan_default_options() { return "quarantine_size_mb=4"; }
inline constexpr bool kWeighedFromReset = true;
#else
inline constexpr bool kWeighedFromReset = false;
#endif

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer keeps shadow memory and metadata for every byte the program touches,
// several times the bytes themselves, and gives them back to the system only lazily: the
// resident size then says what the sanitizer keeps, not what the load keeps. The loads still
// run and their answers are checked; only their memory is not weighed.
inline constexpr bool kResidentSizeWeighsTheLoad = false;
#else
inline constexpr bool kResidentSizeWeighsTheLoad = true;
#endif

// The process's resident size now, in bytes (0 when it cannot be read).
inline size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

inline size_t& ResidentAtReset() {
  static size_t bytes = 0;
  return bytes;
}

// Starts the peak afresh where the system allows it; elsewhere it counts from the start of
// the process, which only makes the bound harder to meet.
inline void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
  ResidentAtReset() = ResidentBytes();
}

// The peak a load is bounded by: the process's peak resident size since the reset. Under
// the address sanitizer the process is resident in about 100 MiB before any load (its
// shadow memory, its allocator's start, a much larger program), none of it the load's: there
// the peak's rise over the resident size at the reset is weighed instead.
inline size_t LoadPeakBytes() {
  size_t peak = PeakResidentBytes();
  return kWeighedFromReset ? peak - std::min(peak, ResidentAtReset()) : peak;
}

// What the engine's side saw of one answer.
struct Answer {
  std::string head;
  size_t bytes = 0;       // after the head, chunk framing included
  bool complete = false;  // the last chunk came
};

// Asks the bridge for the page as the engine does (page 9), waits `idle` seconds before
// reading, then reads the answer to its end as fast as it comes; `read`, when given, hears
// the bytes taken so far after each read.
inline Answer FetchThroughBridge(sdk::ProxyBridge& bridge, const std::string& url, double idle,
                                 const std::function<void(uint64_t)>& read = nullptr) {
  Answer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(bridge.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A generous bound for the first byte and each next one: on a busy machine the proxy's
  // start and handshake alone can take longer than a quiet machine's whole answer.
  timeval timeout{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "X-Zarvo-Page: 9\r\nProxy-Authorization: Basic " +
                        sdk::Base64Encode(bridge.user() + ":" + bridge.password()) + "\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  std::string buffer(kMiB, '\0');
  std::string tail;
  uint64_t taken = 0;
  bool inHead = true;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    taken += uint64_t(n);
    if (read) read(taken);
    std::string_view got(buffer.data(), size_t(n));
    if (inHead) {
      answer.head.append(got);
      size_t end = answer.head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      inHead = false;
      got = std::string_view(answer.head).substr(end + 4);
      tail = std::string(got);
      answer.bytes = got.size();
      answer.head.resize(end + 4);
    } else {
      answer.bytes += got.size();
      tail += std::string(got.substr(got.size() > 16 ? got.size() - 16 : 0));
    }
    if (tail.size() > 16) tail.erase(0, tail.size() - 16);
  }
  answer.complete = tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "0\r\n\r\n") == 0;
  ::close(fd);
  return answer;
}

}  // namespace zarvo::loading_memory
