// dovra-run: loads a Dovra image, runs the static initialiser, then one export with no
// arguments, and prints how it ended (the usage below). Each of the two runs may take
// --steps N branches, calls, returns and exception dispatches; a program that takes more
// ends with "terminated: -2 Step limit reached", so that a looping image cannot hang the
// runner. The program's log lines go to standard output as they come; host natives are
// unknown.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/vm/dovra.h"
#include "runtime/vm/dovra_image_format.h"
#include "tools/cli/cli.h"

namespace {

// Reads an image into memory, loads it into a new VM and reports on one line how running it ended.
// After parsing the options, main hands the VM to run, which initialises the program, calls the
// export and stops at the first exception or termination. An ending reaches run either as an
// exception record, which report prints, or as the VM's terminated state, whose code the callback
// has left in a global. The callbacks must be set before the VM is created.
const cli::Program kProgram("dovra-run",
                            "usage: dovra-run IMAGE [--export N] [--steps N]\n"
                            "Runs the static initialiser of the Dovra image IMAGE, then its export N (default 42),\n"
                            "and prints one line:\n"
                            "  result: int <n> | result: null | result: string \"<text>\" | result: ref <class slot>\n"
                            "                                the export returned (exit 0)\n"
                            "  exception: <code> <message>   an exception left the VM (exit 1)\n"
                            "  terminated: <code> <message>  the program ended (exit 1)\n"
                            "A file that cannot be read or is not an image is named with the reason (exit 1).\n"
                            "  --steps N   branches, calls, returns and exception dispatches each run may take\n"
                            "              (default 100000000; 0: no limit)\n");

constexpr int64_t kDefaultSteps = 100000000;

// Written by program_terminated while the VM runs and read by run once dovra_is_terminated says
// so; it stays 0 if the callback was not called.
int32_t gTerminatedCode = 0;

bool invoke(dovra_callback_t*, dovra_native_id_t) { return false; }
void program_terminated(dovra_callback_t*, int32_t code) { gTerminatedCode = code; }
void init_properties(dovra_callback_t*) {}
void on_object_moved(dovra_callback_t*, dovra_ref_t, dovra_ref_t) {}
void on_object_destroyed(dovra_callback_t*, dovra_ref_t) {}
void log_message(dovra_callback_t*, int32_t, const char*, int32_t length, const char* text) {
  // Written by length, so that the text needs no terminating zero; the newline is added here.
  fwrite(text, 1, size_t(length), stdout);
  fputc('\n', stdout);
}
void log_scope(dovra_callback_t*, int32_t, const char*) {}

std::string string_text(dovra_t* vm, dovra_ref_t ref) {
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, ref, &length);
  // Copied by length into a string of its own, so that the result does not depend on the VM's
  // memory afterwards.
  return std::string(bytes, size_t(length));
}

// The message of an exception record: its own, or the String in word 0 of its object.
std::string message_of(dovra_t* vm, const dovra_exception_t* e) {
  if (e->message) return e->message;
  if (e->object && dovra_class_of(vm, e->object) != 0) {
    dovra_ref_t text = dovra_ref_t(dovra_get_field(vm, e->object, 0));
    // Word 0 of an object may hold something other than a String, so its class is compared before
    // its bytes are read; a null or another class gives the empty message.
    if (text && dovra_class_of(vm, text) == dovra_class_at(vm, dovra_format::kSlotString)) return string_text(vm, text);
  }
  return "";
}

int report(dovra_t* vm, const dovra_exception_t* e) {
  // A negative code counts as a termination only without an exception object: -2 with no object
  // prints "terminated: -2 ...", while -2 with an object, or 5 with none, prints "exception: ...".
  // Both exit 1.
  if (e->code < 0 && !e->object) {
    printf("terminated: %d %s\n", e->code, message_of(vm, e).c_str());
    return cli::kExitFailure;
  }
  printf("exception: %d %s\n", e->code, message_of(vm, e).c_str());
  return cli::kExitFailure;
}

int run(dovra_t* vm, int32_t exportIndex, int64_t steps) {
  dovra_set_step_limit(vm, steps);
  dovra_exception_t* e = dovra_initialize(vm);
  if (e) return report(vm, e);
  // The program can end without an exception record, so a null e does not yet mean success. The
  // code then comes from the callback, and the message on the line is empty.
  if (dovra_is_terminated(vm)) {
    printf("terminated: %d \n", gTerminatedCode);
    return cli::kExitFailure;
  }
  dovra_call_t* call = nullptr;
  int32_t intCount = 0, refCount = 0;
  e = dovra_prepare_call(vm, exportIndex, &intCount, &refCount, nullptr, nullptr, &call);
  if (e) return report(vm, e);
  // Set again so that the export has its full allowance: with a limit of 1000, an initialiser that
  // took 900 steps still leaves the export 1000, not 100.
  dovra_set_step_limit(vm, steps);
  int32_t kind = 0, value = 0;
  e = dovra_invoke_result(vm, call, &kind, &value);
  if (e) return report(vm, e);
  if (dovra_is_terminated(vm)) {
    printf("terminated: %d \n", gTerminatedCode);
    return cli::kExitFailure;
  }
  if (kind == 1) {
    // Kind 1 carries the integer itself in value; kind 2 carries a reference, where 0 is null.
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
    // A result of another kind is printed as null too, so that a run that returns still prints a
    // result line.
    printf("result: null\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string path;
  // Held in 64 bits because ParseInteger writes an int64_t; its upper bound of INT32_MAX keeps the
  // later cast to int32_t exact.
  int64_t exportIndex = dovra_format::kMainExport;
  int64_t steps = kDefaultSteps;
  for (int i = 1; i < argc; i++) {
    std::string value;
    bool missing = false;
    // A match also moves i past a value given as a separate argument, so that "--export 7" does
    // not leave 7 to be taken for the image.
    if (cli::Program::optionValue(argc, argv, &i, "--export", &value, &missing)) {
      if (missing || !cli::ParseInteger(value, 0, INT32_MAX, &exportIndex))
        return kProgram.usageError("--export: expected an export number, got '" + value + "'");
    } else if (cli::Program::optionValue(argc, argv, &i, "--steps", &value, &missing)) {
      if (missing || !cli::ParseInteger(value, 0, INT64_MAX, &steps))
        return kProgram.usageError("--steps: expected a number of steps (0: no limit), got '" + value + "'");
    } else if (cli::IsOption(argv[i])) {
      return kProgram.usageError(std::string("unknown option ") + argv[i]);
    } else if (path.empty()) {
      path = argv[i];
    } else {
      return kProgram.usageError(std::string("one image only: ") + argv[i]);
    }
  }
  if (path.empty()) return kProgram.usageError("no image to run");
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return kProgram.fail(path + ": " + strerror(errno));
  std::vector<uint8_t> image;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) image.insert(image.end(), buffer, buffer + n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and must
  // be asked before fclose ends the stream's life.
  bool readFailed = ferror(f);
  fclose(f);
  if (readFailed) return kProgram.fail(path + ": read failed");

  // Zeroed first, so that a member not assigned below holds null and not a stray value.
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
  // Loading is tried only on a VM that was created; a failure of either step goes through the one
  // exit below, which destroys the VM before reporting.
  if (status == DOVRA_OK) status = dovra_load(vm, image.data(), uint32_t(image.size()));
  if (status != DOVRA_OK) {
    dovra_destroy(&vm);
    return kProgram.fail(path + (status == DOVRA_BAD_INPUT ? ": not a well-formed Dovra image" : ": out of memory") +
                         " (status " + std::to_string(status) + ")");
  }
  int exitCode = run(vm, int32_t(exportIndex), steps);
  fflush(stdout);
  dovra_destroy(&vm);
  return exitCode;
}
