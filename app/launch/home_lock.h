// One browser per home. A second one started on a home the first still runs on finds the
// stores' databases locked by the first (it shows none of their content) and saves its
// settings, session and Speed Dial over the first one's when it ends, so that one of the
// two loses what was changed in it.
//
// HomeLock holds an exclusive lock (flock) on the file "zarvo.lock" in the home for as long
// as it lives; the browser keeps it for the process's life. The kernel lets the lock go
// when the process ends, however it ends: a lock file left by a process that was killed
// blocks nothing, and the next launch takes it over. The holder writes its process number
// into the file, for a launch that finds the home in use to name it.
//
// A home in which no lock file can be made or opened (a read-only home, a full disk) is
// not locked: the launch goes on, and the home's own checks tell the person that nothing
// of the run can be kept.
//
// Main thread, at launch. Not copyable.
#pragma once

#include <sys/types.h>

#include <string>

class HomeLock {
 public:
  static constexpr char kFileName[] = "zarvo.lock";

  enum class State {
    kHeld,         // this object holds the home
    kInUse,        // another holds it; holder() names its process when known
    kUnavailable,  // no lock file could be had; why() says why
  };

  // Takes the lock of the home folder `home` at once, without waiting. Something in the
  // lock file's place that is no regular file (a link, a folder, a FIFO) is moved aside,
  // logged, and a lock file made instead.
  explicit HomeLock(const std::string& home);
  // Lets the lock go (when held).
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  State state() const { return state_; }
  // With kInUse: the process number the holder wrote, when that process is there; 0 when
  // the number is not known (not written yet, or the file could not be read).
  pid_t holder() const { return holder_; }
  // With kUnavailable: what went wrong, naming the file.
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  State state_ = State::kUnavailable;
  pid_t holder_ = 0;
  std::string why_;
  int fd_ = -1;
};
