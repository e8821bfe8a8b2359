// What the internal pages switch in the server-rendered mode's views: the Vark test
// container and the page server's forced-HTTP transport. The Vark views sit above net/
// and install their implementation at launch.
//
// Until they do, a MINIMAL STAND-IN answers: it shows nothing and cannot toggle the
// transport, so the forced-HTTP page reports that it could not.
//
// Thread rules: install at launch; the methods are called on the main thread.
#pragma once

#include <memory>

namespace zarvo {

class VarkModeSwitches {
 public:
  virtual ~VarkModeSwitches();
  // Shows the Vark test container.
  virtual void showTestContainer() = 0;
  // Whether the page server is reached over HTTP instead of its socket transport.
  virtual bool isHttpForced() = 0;
  // Switches the transport; false when it could not be switched.
  virtual bool forceHttp(bool forced) = 0;

  // The installed switches (the stand-in when none is).
  static std::shared_ptr<VarkModeSwitches> installed();
  // null puts the stand-in back.
  static void install(std::shared_ptr<VarkModeSwitches> switches);
};

}  // namespace zarvo
