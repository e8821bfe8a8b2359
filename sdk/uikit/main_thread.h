// The interface layer belongs to the main thread: its mutators call CheckMainThread,
// which ends the process with a message naming the call when it comes from another
// thread (a view tree changed from two threads is corrupted beyond repair).
#pragma once

namespace sdk {

void CheckMainThread(const char* what);

}  // namespace sdk
