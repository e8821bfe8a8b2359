// dovra-run: loads a Dovra image, runs the static initialiser (export 23), then one
// export (--export N, default 42) with no arguments, and prints one line:
//   result: int <n> | result: null | result: string "<text>" | result: ref <class slot>
//       (exit 0)
//   exception: <code> <message>   an exception left the VM (exit 1)
//   terminated: <code> <message>  the program ended (exit 2)
//   error: <status>               the image could not be loaded (exit 3)
// Each of the two runs may take --steps N branches, calls, returns and exception
// dispatches (default 100,000,000; 0: no limit); a program that takes more ends with
// "terminated: -2 Step limit reached", so that a looping image cannot hang the runner.
// The program's log lines go to standard output as they come; host natives are unknown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vm/dovra.h"
#include "runtime/vm/dovra_image_format.h"

namespace {

constexpr int64_t kDefaultSteps = 100000000;

int32_t gTerminatedCode = 0;

bool invoke(dovra_callback_t*, dovra_native_id_t) { return false; }
void program_terminated(dovra_callback_t*, int32_t code) { gTerminatedCode = code; }
void init_properties(dovra_callback_t*) {}
void on_object_moved(dovra_callback_t*, dovra_ref_t, dovra_ref_t) {}
void on_object_destroyed(dovra_callback_t*, dovra_ref_t) {}
void log_message(dovra_callback_t*, int32_t, const char*, int32_t length, const char* text) {
  fwrite(text, 1, size_t(length), stdout);
  fputc('\n', stdout);
}
void log_scope(dovra_callback_t*, int32_t, const char*) {}

std::string string_text(dovra_t* vm, dovra_ref_t ref) {
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, ref, &length);
  return std::string(bytes, size_t(length));
}

// The message of an exception record: its own, or the String in word 0 of its object.
std::string message_of(dovra_t* vm, const dovra_exception_t* e) {
  if (e->message) return e->message;
  if (e->object && dovra_class_of(vm, e->object) != 0) {
    dovra_ref_t text = dovra_ref_t(dovra_get_field(vm, e->object, 0));
    if (text && dovra_class_of(vm, text) == dovra_class_at(vm, dovra_format::kSlotString)) return string_text(vm, text);
  }
  return "";
}

int report(dovra_t* vm, const dovra_exception_t* e) {
  if (e->code < 0 && !e->object) {
    printf("terminated: %d %s\n", e->code, message_of(vm, e).c_str());
    return 2;
  }
  printf("exception: %d %s\n", e->code, message_of(vm, e).c_str());
  return 1;
}

int run(dovra_t* vm, int32_t exportIndex, int64_t steps) {
  dovra_set_step_limit(vm, steps);
  dovra_exception_t* e = dovra_initialize(vm);
  if (e) return report(vm, e);
  if (dovra_is_terminated(vm)) {
    printf("terminated: %d \n", gTerminatedCode);
    return 2;
  }
  dovra_call_t* call = nullptr;
  int32_t intCount = 0, refCount = 0;
  e = dovra_prepare_call(vm, exportIndex, &intCount, &refCount, nullptr, nullptr, &call);
  if (e) return report(vm, e);
  dovra_set_step_limit(vm, steps);
  int32_t kind = 0, value = 0;
  e = dovra_invoke_result(vm, call, &kind, &value);
  if (e) return report(vm, e);
  if (dovra_is_terminated(vm)) {
    printf("terminated: %d \n", gTerminatedCode);
    return 2;
  }
  if (kind == 1) {
    printf("result: int %d\n", value);
  } else if (kind == 2 && value == 0) {
    printf("result: null\n");
  } else if (kind == 2) {
    dovra_ref_t ref = dovra_ref_t(value);
    int32_t cls = dovra_class_of(vm, ref);
    if (cls == dovra_class_at(vm, dovra_format::kSlotString))
      printf("result: string \"%s\"\n", string_text(vm, ref).c_str());
    else
      printf("result: ref %d\n", dovra_slot_of_class(vm, cls));
  } else {
    printf("result: null\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  int32_t exportIndex = dovra_format::kMainExport;
  int64_t steps = kDefaultSteps;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--export") == 0 && i + 1 < argc) {
      exportIndex = int32_t(atoi(argv[++i]));
    } else if (strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = strtoll(argv[++i], nullptr, 10);
    } else if (!path) {
      path = argv[i];
    } else {
      fprintf(stderr, "usage: dovra-run IMAGE [--export N] [--steps N]\n");
      return 3;
    }
  }
  if (!path) {
    fprintf(stderr, "usage: dovra-run IMAGE [--export N] [--steps N]\n");
    return 3;
  }
  FILE* f = fopen(path, "rb");
  if (!f) {
    printf("error: 6\n");
    return 3;
  }
  std::vector<uint8_t> image;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) image.insert(image.end(), buffer, buffer + n);
  fclose(f);

  dovra_callback_t callbacks = {};
  callbacks.invoke = invoke;
  callbacks.program_terminated = program_terminated;
  callbacks.init_properties = init_properties;
  callbacks.on_object_moved = on_object_moved;
  callbacks.on_object_destroyed = on_object_destroyed;
  callbacks.log_message = log_message;
  callbacks.log_scope = log_scope;
  dovra_t* vm = nullptr;
  int status = dovra_create(&vm, &callbacks);
  if (status == DOVRA_OK) status = dovra_load(vm, image.data(), uint32_t(image.size()));
  if (status != DOVRA_OK) {
    printf("error: %d\n", status);
    dovra_destroy(&vm);
    return 3;
  }
  int exitCode = run(vm, exportIndex, steps);
  fflush(stdout);
  dovra_destroy(&vm);
  return exitCode;
}
