# The suite's two entry points: `make run` runs the whole suite, `make test`
# runs the tests. Both install missing packages (as root), configure and build.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_OPTIONS ?=

# The build's own makes are sub-makes of this one: no "Entering directory".
MAKEFLAGS += --no-print-directory

.PHONY: all run test build configure quiet-build dependencies quick-test

all: build

dependencies:
	@scripts/install-dependencies

# Configures whenever the build files are missing, also after a configure
# that failed halfway (a CMakeCache.txt without them).
configure: dependencies
	@if [ ! -f $(BUILD)/Makefile ] && [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) $(CMAKE_OPTIONS) || { rm -f $(BUILD)/Makefile $(BUILD)/build.ninja; exit 1; }; \
	fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The build's output only when it fails; a line first, so that the minute
# or so of a first build is not silent.
quiet-build: configure
	@echo "building in $(BUILD)/ (its output in $(BUILD)/build.log) ..."
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }

# The whole suite, then the quick tests again in two more builds, each with
# warnings as errors: clang++ with LLVM's OpenMP runtime, and without
# -march=native. Every program must build and give the same results in both.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) quick-test BUILD=$(BUILD)-clang \
	  CMAKE_OPTIONS="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON"
	@$(MAKE) quick-test BUILD=$(BUILD)-portable \
	  CMAKE_OPTIONS="-DSORVANTEL_NATIVE=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON"

# The tests labelled quick alone, building only what they run.
quick-test: configure
	@echo "quick tests in $(BUILD)"
	cmake --build $(BUILD) -j $(JOBS) --target quick_tests
	cd $(BUILD) && ctest -L quick --output-on-failure -j $(JOBS)

# The whole suite in the optimised build at the ladder of teams (1, 2, 4, ...
# up to the OpenMP default team, that team included), and the in-order
# reference, threads bound, with the machine's limits: the table on the terminal, the results
# file and its HTML report in results/, under a name no other run has (two
# runs started in the same second get two files).
# Ctrl-C (SIGINT) or SIGTERM stops the runner, which keeps what it measured;
# the recipe's shell traps them so that it goes on to the report of those
# results (the shell would die with the runner otherwise, leaving a results
# file without its report), or removes the file when the runner was stopped
# before any result and says so.
run: quiet-build
	@trap : INT TERM; stem=$$(scripts/new-results-file results) || exit 1; \
	$(BUILD)/bin/sorvantel run --variant optimised,reference --threads ladder --output "$$stem.json"; status=$$?; \
	if [ -s "$$stem.json" ]; then \
	  if [ $$status -ge 128 ]; then echo "make run: stopped; the results measured until then are in $$stem.json"; fi; \
	  $(BUILD)/bin/sorvantel report "$$stem.json" -o "$$stem.html" 2>$(BUILD)/report.log \
	    && echo "report: $$stem.html" || { cat $(BUILD)/report.log; [ $$status -ne 0 ] || status=1; }; \
	else \
	  rm -f "$$stem.json"; \
	  if [ $$status -ge 128 ]; then echo "make run: stopped before the first result: nothing kept ($$stem.json removed)"; fi; \
	fi; exit $$status
