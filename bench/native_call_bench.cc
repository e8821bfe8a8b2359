// Native calls of the program through the runtime host, per handler: the VM's own built-in
// (the floor: it never leaves the interpreter), a native of the runtime's dispatcher, and
// natives of the application layer's dispatcher, static and on a receiver, with an int, a
// Long and a String result. Each iteration is a bytecode loop of 100000 calls; the
// items per second are calls per CPU second, and x_builtin the ratio of each loop's CPU
// time to the built-in's.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bindings/vm_bindings.h"
#include "bindings/vm_invoke.h"
#include "bindings/vm_utilities.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/vm/asm/dovra_asm.h"
#include "sdk/foundation/app_home.h"

namespace {

constexpr int32_t kCalls = 100000;

class BenchTextBox : public VMNativeTextBox {
 public:
  VMString getValue() override { return value; }
  VMString value = std::string("a short value");
};

class BenchStore : public VMNativePartnerContentStore {
 public:
  int32_t getChildCount(int64_t) override { return 3; }
  int64_t getParent(int64_t id) override { return id; }
};

// The loop around one native: n calls, each result dropped.
std::string Loop(const char* name, int32_t exportIndex, int32_t id, const char* before, const char* drop,
                 bool receiver) {
  return std::string(".func ") + name + " ints=1" + (receiver ? " refs=1" : "") +
         " export=" + std::to_string(exportIndex) + "\ntop" + name + ": " + before +
         (receiver ? " load_ref_local_0" : "") + " call_native16 " + std::to_string(-id - 1) + " " + drop +
         "\n    load_int_local_0 dec dup_int store_int_local_0 if_nonzero8 top" + name + "\n    return\n";
}

// The runtime host booted on a program of loops, with the native interface installed.
class Host {
 public:
  Host() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    bundle_ = pattern;
    sdk::AppHome::setupTemporary(bundle_);
    std::string program = ".use_standard_classes\n";
    // The classes of the receivers' VM objects.
    for (int32_t slot : {NVX_CLASS_SLOT_VMNativeTextBox, NVX_CLASS_SLOT_VMNativePartnerContentStore})
      program += ".class C" + std::to_string(slot) + " super=NativeObject\n.slot " + std::to_string(slot) + " C" +
                 std::to_string(slot) + "\n";
    program += ".func init export=23\n    return\n.func main export=42\n    push_1 return_int\n";
    program += Loop("builtin", 100, -171, "", "pop_int", false);
    program += Loop("runtime", 101, NVX_NATIVE_VMNativeHardwareKeyboard_usingHardwareKeyboard, "", "pop_int", false);
    program += Loop("appStatic", 102, NVX_NATIVE_VMNativeBootManager_getNativeSetupError, "", "pop_int", false);
    program += Loop("appInt", 103, NVX_NATIVE_VMNativePartnerContentStore_getChildCount, "push_null", "pop_int", true);
    program += Loop("appLong", 104, NVX_NATIVE_VMNativePartnerContentStore_getParent, "push_null", "pop_ref", true);
    program += Loop("appString", 105, NVX_NATIVE_VMNativeTextBox_getValue, "", "pop_ref", true);
    DovraAsmOutput out;
    if (!DovraAsm_assemble(program, &out)) {
      fprintf(stderr, "%s\n", out.error.c_str());
      abort();
    }
    std::ofstream(bundle_ + "/ui.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.image.data()), std::streamsize(out.image.size()));
    VMInvoke::install();
    if (PellixRuntime::setup() != 0) abort();
    runtime_ = PellixRuntime::get();
  }
  ~Host() {
    runtime_.reset();
    PellixRuntime::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(bundle_, ec);
  }

  // Runs a loop export once with its receiver (made into the call's slot, a root).
  void Run(int32_t exportIndex, const std::shared_ptr<VMWrapper>& receiver) {
    dovra_t* vm = runtime_->dovra();
    dovra_call_t* call = nullptr;
    int32_t* ints = nullptr;
    dovra_ref_t* refs = nullptr;
    if (dovra_prepare_call(vm, exportIndex, nullptr, nullptr, &ints, &refs, &call)) abort();
    ints[0] = kCalls;
    if (receiver && VMUtilities::wrapObject(vm, receiver, &refs[0])) abort();
    if (dovra_exception_t* e = dovra_invoke(vm, call)) {
      fprintf(stderr, "native loop %d failed with %d\n", exportIndex, dovra_exception_code(e));
      abort();
    }
  }

 private:
  std::string bundle_;
  std::shared_ptr<PellixRuntime> runtime_;
};

Host& SharedHost() {
  static Host* host = new Host();
  return *host;
}

// CPU seconds of the process: the machine may be shared, and the loops never wait.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double CpuSecondsPerLoop(int32_t exportIndex, const std::shared_ptr<VMWrapper>& receiver) {
  constexpr int kLoops = 20;
  double start = CpuSeconds();
  for (int i = 0; i < kLoops; i++) SharedHost().Run(exportIndex, receiver);
  return (CpuSeconds() - start) / kLoops;
}

void NativeCall(benchmark::State& state, int32_t exportIndex, std::shared_ptr<VMWrapper> receiver) {
  double builtin = CpuSecondsPerLoop(100, nullptr);
  double start = CpuSeconds();
  for (auto _ : state) SharedHost().Run(exportIndex, receiver);
  double seconds = (CpuSeconds() - start) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["x_builtin"] = seconds / builtin;
}

void NativeCall_VMBuiltin(benchmark::State& state) { NativeCall(state, 100, nullptr); }
void NativeCall_RuntimeDispatcher(benchmark::State& state) { NativeCall(state, 101, nullptr); }
void NativeCall_ApplicationStatic(benchmark::State& state) { NativeCall(state, 102, nullptr); }
void NativeCall_ApplicationReceiverInt(benchmark::State& state) {
  NativeCall(state, 103, std::make_shared<BenchStore>());
}
void NativeCall_ApplicationReceiverLong(benchmark::State& state) {
  NativeCall(state, 104, std::make_shared<BenchStore>());
}
void NativeCall_ApplicationReceiverString(benchmark::State& state) {
  NativeCall(state, 105, std::make_shared<BenchTextBox>());
}

BENCHMARK(NativeCall_VMBuiltin)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeCall_RuntimeDispatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeCall_ApplicationStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeCall_ApplicationReceiverInt)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeCall_ApplicationReceiverLong)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeCall_ApplicationReceiverString)->Unit(benchmark::kMillisecond);

}  // namespace
