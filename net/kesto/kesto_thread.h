// The Kesto thread, on which every proxy connection, its socket streams, its timers and the
// whole protocol engine live, and the custodian that keeps the control connection up.
//
// The thread runs its run loop for ever, idle (no CPU) until work comes, even before any
// connection exists. Work reaches it through performBlock (services/threads).
//
// KestoControlConnectionCustodian keeps the control connection (slot 1, not private)
// connected while the proxy is in use (some normal connection is registered) and the
// network is available. It has no state of its own.
#pragma once

#include <memory>

namespace sdk {
class Thread;
}

class KestoThread {
 public:
  // A thread named "Kesto", started, whose body runs its run loop for ever.
  static std::shared_ptr<sdk::Thread> initAndStart();
};

class KestoControlConnectionCustodian {
 public:
  // Any thread: when needed, asks the Kesto thread to get the control connection
  // (registering it when missing) and connect it; connecting a connected one does nothing.
  static void ensureConnection();
  // A normal connection is registered and the network is available.
  static bool needsConnection();
};
