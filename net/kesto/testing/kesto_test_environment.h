// KestoTestEnvironment: the process-wide state a program needs to run the proxy client
// against the test proxy, set up and torn down in one place. The client's state is
// process-wide (its connections, its listener on the settings, its rules), so a test
// program sets it up once for all its tests.
//
// setUp, in this order: (with its own runtime) a temporary home, a fresh keychain, the
// runtime's globals with the modules the client uses and a settings store; the proxy's
// rules scope; the deployment values (the test certificates' root as the pinned root, the
// test proof) and the caller's own defaults; the Kesto mode; cookies accepted; a reachable
// network; the browser's user agent when one is given; the resolver that maps the test
// proxy's names to the loopback. tearDown undoes what setUp did, in reverse, and the
// client's registration in the application made since.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/store/nvx_settings.h"
#include "sdk/foundation/value.h"

namespace zarvo {

struct KestoTestOptions {
  // A temporary home, the runtime's globals and a settings store of the environment's own;
  // false in an application, which has its own.
  bool ownRuntime = true;
  // Defaults registered beside the pinned root and the proof.
  sdk::Value::Dictionary defaults;
  // The browser's user agent, made the protocols' agent.
  std::optional<std::string> userAgent;
  // The names of the test proxy (and of origins reached past it) on the loopback.
  std::vector<std::string> loopbackNames;
};

class KestoTestEnvironment {
 public:
  // False when the test certificates or the runtime could not be set up; what was set up
  // is then left for tearDown.
  static bool setUp(const KestoTestOptions& options);
  static void tearDown();
  // The settings store of an environment with its own runtime, else null.
  static NvxSettings* settings();

  // The challenge proof of test deployments, kKestoProofLength bytes: the test proxy's
  // configuration takes the same.
  static std::string proof();
  // Resolves the names to 127.0.0.1 and every other name as usual.
  static void installLoopbackResolver(std::vector<std::string> names);
};

}  // namespace zarvo
