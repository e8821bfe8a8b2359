# make test            install missing packages, build, run every test
# make run             install missing packages, build what the run uses (zarvo and the
#                      sample servers and tools, never the tests), run the system's main job: zarvo
#                      in the Vesk mode on a test page server's sample page, then in the
#                      Normal mode on a loopback HTTP server's sample page
#                      (MODE=vesk: the Vesk-mode run only;
#                      MODE=kesto: the Kesto mode end to end into a headless web view;
#                      MODE=news: the start page's news feed from a sample news service)
#                      (RUN_ARGS="--home DIR" to choose the home it runs in,
#                      RUN_ARGS="URL" for a start address other than the sample page,
#                      RUN_ARGS=--help for its usage); the programs' log goes to a file,
#                      and the run ends by printing its path and the pictures' paths
# make bench           build and run the benchmarks (optimised build)
# make fuzz            build the fuzz targets with clang and run each for FUZZ_SECONDS from
#                      its seeds in fuzz/corpus/<target>; every target runs, and the ones that
#                      failed (a target without seeds among them) are named at the end
# make test SANITIZE=1       the tests under ASan+UBSan (build/asan)
# make test SANITIZE=thread  the tests under ThreadSanitizer (build/tsan)
# make format          clang-format (.clang-format) the C++ files that differ from the
#                      branch main; FILES="a.cc b.h" formats those instead

SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# A single input that runs longer than this (seconds, wall clock) is a hang: libFuzzer's
# own default (20 minutes) would stall the run and skip the targets after it. Instrumented
# inputs that fill the VM's heap take over a second of CPU, and a shared machine
# stretches that several times.
FUZZ_INPUT_TIMEOUT ?= 20
# A fresh clone in another folder (as CI makes) still hits the compiler cache: paths are
# hashed relative to the source root, and the build folder's own path is left out of the
# hash of objects built with debug information.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

ifeq ($(SANITIZE),1)
  BUILD_DIR := build/asan
  CMAKE_ARGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DZARVO_SANITIZE=address
  export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1
  # Reports about the system libraries' own memory and checks are suppressed in
  # tools/sanitizers/, each entry with the reason it is not about our code.
  export LSAN_OPTIONS := suppressions=$(CURDIR)/tools/sanitizers/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tools/sanitizers/ubsan.supp
else ifeq ($(SANITIZE),thread)
  BUILD_DIR := build/tsan
  CMAKE_ARGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DZARVO_SANITIZE=thread
  # Reports inside the system libraries, whose own synchronisation the sanitizer cannot see,
  # are suppressed in tools/sanitizers/tsan.supp, each entry with the reason.
  export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tools/sanitizers/tsan.supp:print_suppressions=0
else
  BUILD_DIR := build/main
  CMAKE_ARGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif
FUZZ_DIR := build/fuzz

.PHONY: all deps configure build test run bench fuzz format clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 900

# What each run uses, and nothing else: the first `make run` must not wait for every test
# program of the tree to be built. A mistyped mode is refused before anything is installed
# or built, not after a build it would not have used.
ifneq ($(filter run,$(MAKECMDGOALS)),)
  ifneq ($(MODE),$(filter kesto news vesk,$(firstword $(MODE))))
    $(error make run: unknown MODE $(MODE) (kesto, news or vesk, or none))
  endif
endif
ifeq ($(MODE),kesto)
  RUN_TARGETS := kesto-preview
else ifeq ($(MODE),news)
  RUN_TARGETS := zarvo
else ifeq ($(MODE),vesk)
  RUN_TARGETS := zarvo vesk-sample-page test-page-server
else
  RUN_TARGETS := zarvo vesk-sample-page test-page-server speed-dial
endif

# RUN_ARGS reaches the script through the environment, never through the recipe's shell
# line, so that a URL with "(" or "&" arrives whole.
run: export RUN_ARGS := $(RUN_ARGS)
run: export MODE := $(MODE)
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	@tools/run-main.sh $(BUILD_DIR)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; "$$b" || exit 1; done

fuzz: deps
	@if [ ! -f $(FUZZ_DIR)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
	    -DZARVO_SANITIZE=address -DZARVO_FUZZ=ON; \
	fi
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@found=0; failed=; for f in $(FUZZ_DIR)/fuzz/*_fuzz; do \
	  [ -x "$$f" ] || continue; found=1; name=$$(basename $$f); \
	  mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/artifacts/$$name; \
	  seeds=fuzz/corpus/$$name; \
	  if [ -z "$$(find $$seeds -maxdepth 1 -type f -print -quit 2>/dev/null)" ]; then \
	    echo "== $$name: no seed in $$seeds"; failed="$$failed $$name"; continue; \
	  fi; \
	  echo "== $$name for $(FUZZ_SECONDS)s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_INPUT_TIMEOUT) \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$name/ $(FUZZ_DIR)/corpus/$$name $$seeds \
	    || failed="$$failed $$name"; \
	done; [ $$found = 1 ] || echo "no fuzz targets yet"; \
	if [ -n "$$failed" ]; then \
	  echo "== fuzz targets that failed (their inputs in $(FUZZ_DIR)/artifacts/<target>/):"; \
	  for name in $$failed; do echo "   $$name"; done; exit 1; \
	fi

format: deps
	@files="$(FILES)"; \
	if [ -z "$$files" ]; then \
	  git rev-parse -q --verify main >/dev/null || { echo "no branch main: give FILES=..."; exit 1; }; \
	  files=$$(git diff --name-only --diff-filter=d main -- '*.h' '*.cc' '*.c'); \
	fi; \
	[ -z "$$files" ] || clang-format -i $$files

clean:
	rm -rf build
