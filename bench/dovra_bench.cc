// The Dovra interpreter beside Lua 5.4 on the same algorithms. Each benchmark runs the
// Dovra program in-process and the Lua script through the lua5.4 interpreter (which times
// itself with os.clock, so start-up is not counted), and reports both CPU times and the
// ratio Dovra/Lua as counters. DovraGcPause reports one full collection of a 4 MB heap.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/vm/asm/dovra_asm.h"
#include "runtime/vm/dovra.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs a Lua script that prints its own elapsed CPU seconds; -1 when lua5.4 is missing.
double LuaSeconds(const std::string& body) {
  char path[] = "/tmp/dovra_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  std::string script = "local t0 = os.clock()\n" + body + "\nio.write(os.clock() - t0)\n";
  FILE* f = fdopen(fd, "w");
  fwrite(script.data(), 1, script.size(), f);
  fclose(f);
  std::string command = std::string("lua5.4 ") + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  double seconds = -1;
  if (p) {
    if (fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  remove(path);
  return seconds;
}

void Check(dovra_exception_t* e) {
  if (!e) return;
  fprintf(stderr, "Dovra error %d %s\n", e->code, e->message ? e->message : "");
  abort();
}

struct Host {
  // The callback table comes first, so that a callback finds its host from it.
  dovra_callback_t cb = {};
  dovra_t* vm = nullptr;
  int64_t collections = 0;  // full collections so far

  explicit Host(const std::string& body) {
    cb.invoke = [](dovra_callback_t*, dovra_native_id_t) { return false; };
    cb.program_terminated = [](dovra_callback_t*, int32_t) {};
    cb.init_properties = [](dovra_callback_t*) {};
    cb.on_object_moved = [](dovra_callback_t*, dovra_ref_t, dovra_ref_t) {};
    cb.on_object_destroyed = [](dovra_callback_t*, dovra_ref_t) {};
    cb.log_message = [](dovra_callback_t*, int32_t, const char*, int32_t, const char*) {};
    cb.log_scope = [](dovra_callback_t*, int32_t, const char*) {};
    cb.mark_objects = [](dovra_callback_t* c) { reinterpret_cast<Host*>(c)->collections++; };
    DovraAsmOutput out;
    std::string text = ".use_standard_classes\n.func init export=23\n return\n" + body;
    if (!DovraAsm_assemble(text, &out)) {
      fprintf(stderr, "%s\n", out.error.c_str());
      abort();
    }
    if (dovra_create(&vm, &cb) || dovra_load(vm, out.image.data(), uint32_t(out.image.size())) || dovra_initialize(vm))
      abort();
  }
  ~Host() { dovra_destroy(&vm); }

  int32_t Run(int32_t index = 42) {
    dovra_call_t* call;
    if (dovra_prepare_call(vm, index, nullptr, nullptr, nullptr, nullptr, &call)) abort();
    int32_t result = 0;
    if (dovra_invoke_int(vm, call, &result)) abort();
    return result;
  }
};
static_assert(std::is_standard_layout_v<Host>, "a callback reaches its host through the table");

// Runs both sides once per iteration and reports the CPU times, their ratio and the
// collections per Dovra run.
void Compare(benchmark::State& state, const char* dovra, const char* lua, int32_t expected) {
  Host host(dovra);
  double dovraTotal = 0, luaTotal = 0;
  for (auto _ : state) {
    double t0 = CpuSeconds();
    int32_t result = host.Run();
    dovraTotal += CpuSeconds() - t0;
    if (result != expected) state.SkipWithError("wrong Dovra result");
    double l = LuaSeconds(lua);
    if (l < 0) {
      state.SkipWithError("lua5.4 is not installed (tools/install-deps.sh)");
      break;
    }
    luaTotal += l;
  }
  double n = double(state.iterations());
  state.counters["collections"] = double(host.collections) / n;
  state.counters["dovra_s"] = dovraTotal / n;
  state.counters["lua_s"] = luaTotal / n;
  state.counters["ratio"] = luaTotal > 0 ? dovraTotal / luaTotal : 0;
}

const char kFibDovra[] = R"(
.func main export=42
    push_s16 30 call_this_rel16 fib return_int
.func fib ints=1
    load_int_local_0 push_2 if_ge8 recurse
    load_int_local_0 return_int
recurse:
    load_int_local_0 dec call_this_rel16 fib
    load_int_local_0 push_2 sub call_this_rel16 fib
    add return_int
)";
const char kFibLua[] = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
assert(fib(30) == 832040)
)";

void DovraVsLua_Fib30(benchmark::State& state) { Compare(state, kFibDovra, kFibLua, 832040); }
BENCHMARK(DovraVsLua_Fib30)->Iterations(3)->Unit(benchmark::kMillisecond);

// sum of 0..9999999 with an explicit counter (wraps in 32 bits in Dovra).
const char kLoopDovra[] = R"(
.func main export=42 ilocals=2
    push_0 store_int_local_0 push_0 store_int_local_1
loop:
    load_int_local_1 load_int_local_0 add store_int_local_1
    inc_int_local_0 push_s32 10000000 if_lt8 loop
    load_int_local_1 return_int
)";
const char kLoopLua[] = R"(
local i, s = 0, 0
while i < 10000000 do s = s + i; i = i + 1 end
assert(s == 49999995000000)
)";

void DovraVsLua_Loop10M(benchmark::State& state) {
  Compare(state, kLoopDovra, kLoopLua, int32_t(uint32_t(49999995000000ull)));
}
BENCHMARK(DovraVsLua_Loop10M)->Iterations(3)->Unit(benchmark::kMillisecond);

// One million two-field objects, each linked to the previous one only for a moment.
const char kPairClass[] = ".class Pair super=Object fields=2 refs=1\n";
const char kPairChurn[] = R"(
    push_0 store_int_local_0
loop:
    new Pair dup_ref load_ref_local_0 put_ref_field 0
    dup_ref load_int_local_0 put_int_field 1 store_ref_local_0
    push_null store_ref_local_0
    inc_int_local_0 push_s32 1000000 if_lt8 loop
    load_int_local_0 return_int
)";
const std::string kAllocDovra = std::string(kPairClass) + ".func main export=42 ilocals=2 rlocals=1\n" + kPairChurn;
const char kAllocLua[] = R"(
local last
local i = 0
while i < 1000000 do local p = {last, i}; last = p; last = nil; i = i + 1 end
)";

void DovraVsLua_Alloc1M(benchmark::State& state) { Compare(state, kAllocDovra.c_str(), kAllocLua, 1000000); }
BENCHMARK(DovraVsLua_Alloc1M)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same million short-lived objects while `live` others stay reachable from an array,
// so that every collection has a live set to mark and slide.
std::string AllocLiveDovra(int32_t live) {
  const std::string n = std::to_string(live);
  return std::string(kPairClass) + R"(
.equ NEW_REFS 142
.equ REFS_SET 141
.func main export=42 ilocals=2 rlocals=2
    push_s32 )" +
         n + R"( call_native16 NEW_REFS store_ref_local_1
    push_0 store_int_local_0
fill:
    new Pair dup_ref load_int_local_0 put_int_field 1 load_ref_local_1
    load_int_local_0 call_native16 REFS_SET
    inc_int_local_0 push_s32 )" +
         n + R"( if_lt8 fill
)" + kPairChurn;
}
std::string AllocLiveLua(int32_t live) {
  const std::string n = std::to_string(live);
  return "local live = {}\nfor i = 1, " + n + R"( do live[i] = {nil, i} end
local last
local i = 0
while i < 1000000 do local p = {last, i}; last = p; last = nil; i = i + 1 end
assert(#live == )" +
         n + ")\n";
}

void DovraVsLua_Alloc1MLive(benchmark::State& state) {
  const int32_t live = int32_t(state.range(0));
  Compare(state, AllocLiveDovra(live).c_str(), AllocLiveLua(live).c_str(), 1000000);
}
// A live set beside the short-lived objects: 50,000 and 150,000 (about three quarters of
// the word heap's regular pages).
BENCHMARK(DovraVsLua_Alloc1MLive)->Arg(50000)->Arg(150000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Repeated concatenation of number texts: 5000 pieces, about 19 KB at the end.
const char kConcatDovra[] = R"(
.string EMPTY ""
.equ INT_TO_STRING 123
.equ CONCAT 128
.func main export=42 ilocals=1 rlocals=1
    load_string EMPTY store_ref_local_0 push_0 store_int_local_0
loop:
    load_int_local_0 call_native16 INT_TO_STRING load_ref_local_0 call_native16 CONCAT store_ref_local_0
    inc_int_local_0 push_s16 5000 if_lt8 loop
    load_ref_local_0 call_native16 134 return_int
)";
const char kConcatLua[] = R"(
local s, i = "", 0
while i < 5000 do s = s .. tostring(i); i = i + 1 end
assert(#s == 18890)
)";

void DovraVsLua_StringBuilding(benchmark::State& state) { Compare(state, kConcatDovra, kConcatLua, 18890); }
BENCHMARK(DovraVsLua_StringBuilding)->Iterations(3)->Unit(benchmark::kMillisecond);

// A million short-lived small strings: the text of a number, then a key made of a prefix
// and that text (two new strings per step, none kept). The result is the last key's length.
const char kSmallStrDovra[] = R"(
.string PREFIX "item"
.equ INT_TO_STRING 123
.equ CONCAT 128
.equ LENGTH 134
.func main export=42 ilocals=1 rlocals=1
    push_0 store_int_local_0
loop:
    load_int_local_0 call_native16 INT_TO_STRING load_string PREFIX call_native16 CONCAT store_ref_local_0
    inc_int_local_0 push_s32 1000000 if_lt8 loop
    load_ref_local_0 call_native16 LENGTH return_int
)";
const char kSmallStrLua[] = R"(
local s, i = "", 0
while i < 1000000 do s = "item" .. i; i = i + 1 end
assert(#s == 10)
)";

void DovraVsLua_SmallStr1M(benchmark::State& state) { Compare(state, kSmallStrDovra, kSmallStrLua, 10); }
BENCHMARK(DovraVsLua_SmallStr1M)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every character of a long text read in turn with charAt, as escaping and parsing loops
// do: a piece doubled 16 times (256 KB), ASCII ("abcd", 262,144 characters) or with a
// two-byte letter in each piece ("ab\u00E9", 196,608), beside Lua's utf8.codes over the
// same text. The result is the sum of the code points.
std::string CharsDovra(bool ascii) {
  return std::string(".string PIECE \"") + (ascii ? "abcd" : "ab\\xC3\\xA9") + R"("
.equ CONCAT 128
.equ LENGTH 134
.equ CHAR_AT 126
.func main export=42 ilocals=3 rlocals=1
    load_string PIECE store_ref_local_0 push_0 store_int_local_0
double:
    load_ref_local_0 load_ref_local_0 call_native16 CONCAT store_ref_local_0
    inc_int_local_0 push_s16 16 if_lt8 double
    load_ref_local_0 call_native16 LENGTH store_int_local_1
    push_0 store_int_local_0 push_0 store_int_local_2
loop:
    load_int_local_2 load_int_local_0 load_ref_local_0 call_native16 CHAR_AT add store_int_local_2
    inc_int_local_0 load_int_local_1 if_lt8 loop
    load_int_local_2 return_int
)";
}
std::string CharsLua(bool ascii) {
  return std::string("local s = \"") + (ascii ? "abcd" : "ab\\u{E9}") + R"("
for i = 1, 16 do s = s .. s end
local sum = 0
for _, c in utf8.codes(s) do sum = sum + c end
assert(sum == )" +
         std::to_string(ascii ? 394 * 65536 : 428 * 65536) + ")\n";
}

void DovraVsLua_CharsOfLongText(benchmark::State& state) {
  const bool ascii = state.range(0) == 0;
  state.SetLabel(ascii ? "ascii" : "two-byte letters");
  Compare(state, CharsDovra(ascii).c_str(), CharsLua(ascii).c_str(), ascii ? 394 * 65536 : 428 * 65536);
}
BENCHMARK(DovraVsLua_CharsOfLongText)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Host to VM: prepare, fill and run a call of a one-int function.
void DovraPreparedCallRoundTrip(benchmark::State& state) {
  Host host(".func main export=42\n return_int_0\n.func plusOne ints=1 export=1\n load_int_local_0 inc return_int\n");
  int32_t value = 0;
  for (auto _ : state) {
    dovra_call_t* call;
    int32_t* ints;
    Check(dovra_prepare_call(host.vm, 1, nullptr, nullptr, &ints, nullptr, &call));
    ints[0] = value;
    Check(dovra_invoke_int(host.vm, call, &value));
  }
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DovraPreparedCallRoundTrip);

// VM to host: a bytecode loop calling a host native that takes and returns an int.
bool NativePlusOne(dovra_callback_t* cb, dovra_native_id_t id) {
  if (id != -1) return false;
  int32_t v;
  dovra_native_args(cb->instance, &v, 1, nullptr, 0);
  dovra_native_return_int(cb->instance, v + 1);
  return true;
}

void DovraNativeCallRoundTrip(benchmark::State& state) {
  Host host(R"(
.func main export=42 ilocals=1
    push_0 store_int_local_0
loop:
    load_int_local_0 call_native8 0 store_int_local_0
    load_int_local_0 push_s32 1000000 if_lt8 loop
    load_int_local_0 return_int
)");
  host.cb.invoke = NativePlusOne;
  for (auto _ : state) {
    if (host.Run() != 1000000) state.SkipWithError("wrong result");
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(DovraNativeCallRoundTrip)->Unit(benchmark::kMillisecond);

// A full collection of a heap with a little over 4 MB live: a root Object[] of 48000
// Object[]s of 10 elements (each pointing at a shared Object[] and nine shared Longs) in the
// regular word pages, 12 byte arrays of 60000 bytes and 3 int arrays of 70000 words on
// pages of their own. Before each timed collection a quarter of the small arrays is
// replaced (untimed), so every collection also frees about 0.5 MB and slides the rest.
void DovraGcPause4MB(benchmark::State& state) {
  Host host(".func main export=42\n return_int_0\n");
  dovra_t* vm = host.vm;
  const int32_t kArrays = 48000;
  dovra_handle_t root;
  dovra_handle_init(&root);
  Check(dovra_new_ref_array(vm, kArrays, &root.ptr, nullptr));
  dovra_handle_register(vm, &root);
  dovra_handle_t longs;
  dovra_handle_init(&longs);
  Check(dovra_new_ref_array(vm, 10, &longs.ptr, nullptr));
  dovra_handle_register(vm, &longs);
  for (int32_t k = 1; k < 10; k++) {
    dovra_ref_t l;
    Check(dovra_new_long(vm, k, 0, &l));
    dovra_ref_array_set(vm, longs.ptr, k, l);
  }
  auto make = [&](int32_t i) {
    dovra_ref_t a;
    Check(dovra_new_ref_array(vm, 10, &a, nullptr));
    dovra_ref_array_set(vm, a, 0, longs.ptr);
    for (int32_t k = 1; k < 10; k++) dovra_ref_array_set(vm, a, k, dovra_ref_array_get(vm, longs.ptr, k));
    dovra_ref_array_set(vm, root.ptr, i, a);
  };
  std::vector<dovra_handle_t> big(15);
  size_t live = size_t(kArrays + 1) * 13 * 4 + size_t(kArrays) * 4;
  for (size_t i = 0; i < big.size(); i++) {
    dovra_handle_init(&big[i]);
    dovra_exception_t* e = i < 12 ? dovra_new_byte_array(vm, 60000, &big[i].ptr, nullptr)
                                  : dovra_new_int_array(vm, 70000, &big[i].ptr, nullptr);
    if (e) abort();
    live += i < 12 ? 60000 : 280000;
    dovra_handle_register(vm, &big[i]);
  }
  for (int32_t i = 0; i < kArrays; i++) make(i);
  uint32_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t k = 0; k < kArrays / 4; k++) make(int32_t((next + uint32_t(k) * 4) % kArrays));
    next++;
    state.ResumeTiming();
    Check(dovra_gc(vm, 0));
  }
  state.counters["live_MB"] = double(live) / (1 << 20);
  for (dovra_handle_t& h : big) dovra_handle_unregister(vm, &h);
  dovra_handle_unregister(vm, &root);
  dovra_handle_unregister(vm, &longs);
}
BENCHMARK(DovraGcPause4MB)->Unit(benchmark::kMillisecond);

}  // namespace
