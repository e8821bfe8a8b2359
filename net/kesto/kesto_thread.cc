#include "net/kesto/kesto_thread.h"

#include "net/kesto/kesto_connection_data.h"
#include "net/reachability/reachability_monitor.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "services/threads/perform_block.h"

std::shared_ptr<sdk::Thread> KestoThread::initAndStart() {
  std::shared_ptr<sdk::Thread> thread = sdk::Thread::create("Kesto", [] {
    for (;;) {
      sdk::RunLoop::current().run();
      // A loop with nothing in it returns at once; a queued block gives it work to wait
      // for, so the next run sleeps until something comes.
      sdk::Thread::current()->perform([] {});
    }
  });
  thread->start();
  return thread;
}

bool KestoControlConnectionCustodian::needsConnection() {
  bool anyNormal = false;
  KestoConnectionData::enumerateConnectionsUsingBlock([&](const std::shared_ptr<KestoConnectionData>& c) {
    if (!c->kestoSelector()->isPrivate()) anyNormal = true;
  });
  return anyNormal && zarvo::ReachabilityMonitor::isNetworkAvailable(zarvo::ReachabilityMonitor::accessType());
}

void KestoControlConnectionCustodian::ensureConnection() {
  if (!needsConnection()) return;
  performBlock(KestoConnectionData::thread(), [] {
    if (std::shared_ptr<KestoConnectionData> control =
            KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), true))
      control->connect();
  });
}
