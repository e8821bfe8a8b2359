// Test support for the stores' bridges to the program: an assembled program whose exports
// either echo their arguments (nvx_echo_test_host.h) or answer from C++ functions the test
// sets, and whose suggestion-listener exports write down the suggestions they get. Runs on
// the real VM and host. Tests include this header; it is not part of the library.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/natives/vm_exports.h"

namespace program_test {

using nvx_test::gEchoes;

// What a scripted export answers.
struct Answer {
  enum Kind { kNull, kInt, kString, kIntArray, kLong } kind = kNull;
  int64_t number = 0;
  std::string text;
  std::vector<int32_t> ints;

  static Answer Null() { return {}; }
  static Answer Int(int64_t v) { return {kInt, v, {}, {}}; }
  static Answer Long(int64_t v) { return {kLong, v, {}, {}}; }
  static Answer String(const std::string& s) { return {kString, 0, s, {}}; }
  static Answer Ints(const std::vector<int32_t>& v) { return {kIntArray, 0, {}, v}; }
};

// The answers of the scripted exports, by export index; they get the export's int arguments.
inline std::map<int32_t, std::function<Answer(const std::vector<int32_t>&)>> gScript;

// Script natives: id -(kScriptBase + 1 + n) pops the export's index and n ints.
constexpr int32_t kScriptBase = 1300;
// The suggestion natives: -(kSuggestionNative + 1) pops the export's index, the array
// and the listener.
constexpr int32_t kSuggestionNative = 1399;

inline void AnswerWith(dovra_t* vm, const Answer& answer) {
  switch (answer.kind) {
    case Answer::kNull: dovra_native_return_ref(vm, 0); break;
    case Answer::kInt: dovra_native_return_int(vm, int32_t(answer.number)); break;
    case Answer::kLong:
      dovra_native_return_long(vm, int32_t(uint32_t(answer.number)), int32_t(answer.number >> 32));
      break;
    case Answer::kString: dovra_native_return_string(vm, answer.text.c_str()); break;
    case Answer::kIntArray: {
      dovra_ref_t* root = dovra_temp_root(vm);
      int32_t* data = nullptr;
      if (dovra_new_int_array(vm, int32_t(answer.ints.size()), root, &data)) {
        dovra_native_return_ref(vm, 0);
        break;
      }
      for (size_t i = 0; i < answer.ints.size(); i++) data[i] = answer.ints[i];
      dovra_native_return_ref(vm, *root);
      break;
    }
  }
}

inline std::string TextOf(dovra_t* vm, dovra_ref_t ref) {
  if (!ref) return "nil";
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, ref, &length);
  return std::string(bytes, size_t(length));
}

inline bool ScriptDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  auto* runtime = static_cast<PellixRuntime*>(callbacks->context);
  dovra_t* vm = runtime->dovra();
  const int32_t code = -id - kScriptBase - 1;
  if (code >= 0 && code < 16) {
    int32_t ints[17];
    dovra_ref_t* refs = nullptr;
    dovra_native_args(vm, ints, code + 1, &refs, 0);
    auto it = gScript.find(ints[0]);
    Answer answer = it == gScript.end() ? Answer::Null() : it->second(std::vector<int32_t>(ints + 1, ints + 1 + code));
    AnswerWith(vm, answer);
    return true;
  }
  if (id == -(kSuggestionNative + 1)) {
    int32_t index = 0;
    dovra_ref_t* refs = nullptr;
    dovra_native_args(vm, &index, 1, &refs, 2);
    // "<export>: title|url|source|score, ... to <listener>"
    std::string line = std::to_string(index) + ":";
    for (int32_t i = 0; refs[0] && i < dovra_ref_array_length(vm, refs[0]); i++) {
      dovra_ref_t s = dovra_ref_array_get(vm, refs[0], i);
      line += " " + TextOf(vm, dovra_ref_t(dovra_get_field(vm, s, 0))) + "|" +
              TextOf(vm, dovra_ref_t(dovra_get_field(vm, s, 1))) + "|" + std::to_string(dovra_get_field(vm, s, 2)) +
              "|" + std::to_string(dovra_get_field(vm, s, 3));
    }
    line += " to " + nvx_test::Describe(vm, refs[1]);
    gEchoes.push_back(line);
    dovra_native_return_void(vm);
    return true;
  }
  return nvx_test::EchoDispatch(callbacks, id);
}

// An export answered by gScript, declared as the export table says (int arguments only).
inline std::string ScriptSource(int32_t index) {
  const vm_export::Row& row = vm_export::kRows[index];
  const int32_t ints = vm_export::CountArguments(index).ints;
  std::string s = ".func script" + std::to_string(index) + " ints=" + std::to_string(ints) +
                  " export=" + std::to_string(index) + "\n    push_s16 " + std::to_string(index);
  for (int32_t i = 0; i < ints; i++) s += " load_int_local " + std::to_string(i);
  s += "\n    call_native16 " + std::to_string(kScriptBase + ints) + "\n";
  const std::string result = row.result;
  s += result == "int" || result == "bool" ? "    return_int\n"
       : result == "none"                  ? "    return\n"
                                           : "    return_ref\n";
  return s;
}

// An echo export declared as the export table says.
inline std::string EchoSource(int32_t index) {
  vm_export::ArgumentCounts counts = vm_export::CountArguments(index);
  return nvx_test::EchoSource(index, counts.ints, counts.refs);
}

// A suggestion-listener export (array, listener) that writes down what it got.
inline std::string SuggestionSource(int32_t index) {
  return ".func suggestions" + std::to_string(index) + " refs=2 export=" + std::to_string(index) + "\n    push_s16 " +
         std::to_string(index) + " load_ref_local 0 load_ref_local 1\n    call_native16 " +
         std::to_string(kSuggestionNative) + "\n    return\n";
}

// Boots and runs the program with the script natives in front of the echo ones.
class ProgramTest : public nvx_test::EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = ScriptDispatch;
    NvxNativeInterface_install(&table);
    gScript.clear();
  }
  void TearDown() override {
    gScript.clear();
    EchoHostTest::TearDown();
  }
  void BootProgram(const std::string& body) {
    Boot(body);
    if (HasFatalFailure()) return;
    RunQueue();
    gEchoes.clear();
  }
};

}  // namespace program_test
