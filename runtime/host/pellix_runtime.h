// PellixRuntime: the one object through which the application boots and runs the
// runtime layer. Setting it up starts the platform layer (NvxRuntime_init), the data
// store, the Dovra VM with its host callbacks and the VM instance record; starting it
// loads "ui.dat" from the bundle and runs the program's static initialiser and main
// export. From then on it runs the runtime in slices on the main run loop, keeps the VM
// timer, answers memory warnings by raising memory-pressure levels, saves the settings
// when the application goes to the background, and mirrors user settings into the
// program.
//
// Exactly one slice is pending at any time: a wake-up request or a return to the
// foreground moves that slice earlier; nothing starts a second chain. A closing runtime
// runs no slice at all.
//
// The program's log lines go to the platform log as "<category>: <text>" in debug
// builds; release builds write "<category>: (<n> bytes)", as the text may hold page
// addresses. Calls into the
// program that the host makes on its own (settings, memory signals, the timer) never end
// the process: their failures are logged.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/nvx_vm_instance.h"
#include "sdk/foundation/run_loop.h"

namespace sdk {
class Notification;
}

class PellixRuntime : public std::enable_shared_from_this<PellixRuntime> {
 public:
  // The bundle file of the program.
  static constexpr const char kImageFile[] = "~/Zarvo Vesk.app/ui.dat";
  // Its name in the bundle folder.
  static constexpr const char kImageFileName[] = "ui.dat";
  // How often the VM timer would repeat if nobody parked it again.
  static constexpr double kDovraTimerInterval = 1.0;

  // Sets up the home and the bundle a launch names (sdk::AppHome::foldersFromLaunch, which
  // takes "--home DIR" and "--bundle DIR" out of `arguments`), once the bundle is known to
  // hold the program: a bundle that cannot be used leaves the home unmade. False with the
  // reason in *whyNot, naming the folder or file. Main thread, before setup().
  static bool setupFolders(std::vector<std::string>* arguments, std::string* whyNot);
  // Creates, starts and registers the shared runtime once; later calls return the status
  // of the first (0 on success) until shutdown. Writes the boot-stage file. While a runtime
  // that was shut down is still held (its platform layer still up), or the platform layer
  // runs for anyone else, no new one is made and nothing of the running one is touched:
  // NVX_FAILED, one log line, and not kept, so that a call once it has gone sets up.
  static int setup();
  // The shared runtime; null before setup and after shutdown.
  static std::shared_ptr<PellixRuntime> get();
  // Ends the shared runtime (it runs no more slices and goes once the last reference
  // is dropped); the setup status returns to 0. False when the runtime went here and could
  // not save the settings, with *whyNot naming the file and the status in words (the log
  // line of the save gives the reason). A runtime still held elsewhere saves when its
  // last holder lets go; a failure then is only logged.
  static bool shutdown(std::string* whyNot = nullptr);
  // Sees every line the program logs, whole, in every build (the log itself keeps page
  // text to debug builds); an empty function stops it. For tests that read what the
  // program said.
  using ProgramLogObserver = std::function<void(const std::string& line)>;
  static void setProgramLogObserver(ProgramLogObserver observer);

  PellixRuntime(const PellixRuntime&) = delete;
  PellixRuntime& operator=(const PellixRuntime&) = delete;
  ~PellixRuntime();

  // Properties.
  NvxVMInstanceExternal* vm() { return &vm_; }
  // The native interface the runtime was set up with (a copy of the installed table).
  const NvxNativeInterface& nativeInterface() const { return native_; }
  dovra_t* dovra() const { return vm_.dovra; }
  _NvxDataStore* dataStore() const { return dataStore_; }
  bool closing() const { return closing_; }
  // The VM timer; the program arms it through its setTimer native (setFireDate).
  sdk::Timer* dovraTimer() const { return dovraTimer_.get(); }
  // Slices run so far (diagnostics).
  uint64_t slicesRun() const { return slicesRun_; }
  // Megabytes the last memory warning's levels gave back.
  double lastMemoryFreed() const { return lastMemoryFreed_; }
  // When the pending slice runs (wall clock); kDistantFuture when none is pending.
  double nextSliceDate() const;

  // Loads the program and runs it; 0, or non-zero after the runtime shut itself down.
  int start();
  // Runs one scheduler slice and schedules the next one.
  void slice();
  int initVM();
  void initCallbacks(dovra_callback_t* callbacks);
  void deleteVM();
  int createDataStore();
  void releaseDataStore();
  int createDovraTimer();
  void releaseDovraTimer();
  // The VM timer fired: park it and call the program's timer export on a later turn.
  void activateDovraTimer();
  // Sets the VM timer to fire when the runtime's millisecond clock (NvxTime_getTickCount)
  // reaches tick, at once when it already has (compared as unsigned 32-bit numbers).
  void scheduleDovraTimer(int32_t tick);
  void scheduleNetworkTestRequestedByUser(bool requestedByUser);

  // Notification handlers.
  void applySettings(const sdk::Notification& notification);
  void didEnterBackground(const sdk::Notification& notification);
  void willEnterForeground(const sdk::Notification& notification);
  void didReceiveMemoryWarning(const sdk::Notification& notification);

  // The VM instance's settings handler: mirrors some named settings into the user
  // defaults, answers "protocol" itself and passes the rest to the native interface.
  static int generalSettingsHandler(_NvxVMInstance* instance, const char* name, int32_t value);
  // The handler of runtime messages 134 and up.
  static void handleMessage(uint32_t id, int32_t intArgument, void* pointerArgument);

 private:
  PellixRuntime() = default;
  // init: - null with a non-zero status on failure.
  static std::shared_ptr<PellixRuntime> init(int* status);
  // Makes the pending slice run within `delaySeconds` (never later than it would).
  void scheduleSliceWithin(double delaySeconds);
  static void wakeup(uint32_t delayMs, void* userData);
  void registerNotifications();
  void unregisterNotifications();
  static void onMemoryEvent(void* userData, int32_t event, void* data);

  NvxVMInstanceExternal vm_{};
  NvxNativeInterface native_{};
  bool closing_ = false;
  bool vmCreated_ = false;
  bool memoryListening_ = false;
  bool reachabilityStarted_ = false;
  bool runtimeStarted_ = false;
  _NvxDataStore* dataStore_ = nullptr;
  std::shared_ptr<sdk::Timer> dovraTimer_;
  std::shared_ptr<sdk::Timer> sliceTimer_;
  uint64_t slicesRun_ = 0;
  // Memory warnings: when the last one came (wall clock) and how much its levels freed.
  double lastMemoryWarning_ = -1e300;
  double lastMemoryFreed_ = 0;
};
