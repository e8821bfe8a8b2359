#include "sdk/uikit/application_main.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/renderer.h"

namespace sdk {
namespace {

// Turns SIGINT and SIGTERM into a call on the main loop while it lives.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("ApplicationMain: signalfd (termination signals keep their default action)");
      pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
      return;
    }
    source_ = FdSource::create(fd_, FdSource::kReadable, [this, onSignal](FdSource&, unsigned) {
      signalfd_siginfo info;
      while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      onSignal();
    });
    RunLoop::main().addSource(source_, {kCommonRunLoopModes});
  }

  ~TerminationSignals() {
    if (fd_ < 0) return;
    source_->invalidate();
    close(fd_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  int fd_ = -1;
  sigset_t previousMask_;
  std::shared_ptr<FdSource> source_;
};

}  // namespace

int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate) {
  std::vector<std::string> arguments(argv, argv + argc);
  const std::string program = argc > 0 ? argv[0] : "zarvo";
  LaunchOptions options;
  std::string error;
  if (!LaunchOptions::parse(&arguments, &options, &error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 2;
  }
  if (!AppHome::setupFromLaunch(&arguments)) {
    std::fprintf(stderr, "%s: the home folder cannot be set up (check --home DIR and --bundle DIR)\n", program.c_str());
    return 2;
  }
  DeviceConfiguration device = Device::current();
  device.idiom = options.idiom;
  device.screenWidth = options.screenSize.width;
  device.screenHeight = options.screenSize.height;
  device.screenScale = options.screenScale;
  Device::configure(device);

  Application application(makeDelegate ? makeDelegate() : nullptr, options);
  TerminationSignals signals([&application] { application.terminate(); });
  // The main loop never runs dry, as the system's event source keeps it from doing.
  std::shared_ptr<Timer> keepAlive = Timer::create(0, false, [](Timer&) {});
  keepAlive->setFireDate(kDistantFuture);
  RunLoop& loop = RunLoop::main();
  loop.addTimer(keepAlive, {kCommonRunLoopModes});

  application.launch();
  int status = 0;
  std::unique_ptr<DesktopWindow> desktop;
  if (!options.headless && GetDesktopWindowFactory()) {
    std::string why;
    desktop = GetDesktopWindowFactory()(&application, &why);
    if (!desktop) {
      std::fprintf(stderr, "%s: no desktop window (%s); use --headless to run without one\n", program.c_str(),
                   why.c_str());
      application.terminate();
      keepAlive->invalidate();
      return 2;
    }
  }
  std::shared_ptr<Timer> screenshot;
  if (!options.screenshot.empty()) {
    screenshot = Timer::create(options.screenshotAfter, false, [&](Timer&) {
      std::string error = Renderer::writeScreenshot(options.screenshot);
      if (!error.empty()) {
        std::fprintf(stderr, "%s: screenshot: %s\n", program.c_str(), error.c_str());
        status = 1;
      }
      application.terminate();
    });
    loop.addTimer(screenshot, {kCommonRunLoopModes});
  }
  application.run();
  if (screenshot) screenshot->invalidate();
  desktop.reset();
  keepAlive->invalidate();
  return status;
}

}  // namespace sdk
