# The suite's two entry points: `make run` runs the whole suite, `make test`
# runs the tests. Both install missing packages (as root), configure and build.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_OPTIONS ?=

# The build's own makes are sub-makes of this one: no "Entering directory".
MAKEFLAGS += --no-print-directory

.PHONY: all run test build configure quiet-build dependencies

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

# The build's output only when it fails.
quiet-build: configure
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite in the optimised build at the OpenMP default team, threads
# bound, with the machine's limits: the table on the terminal, the results
# file and its HTML report in results/.
run: quiet-build
	@stem=results/$$(date -u +%Y-%m-%dT%H%M%SZ)-$$(uname -n); \
	$(BUILD)/bin/sorvantel run --output $$stem.json; status=$$?; \
	if [ -f $$stem.json ]; then \
	  $(BUILD)/bin/sorvantel report $$stem.json -o $$stem.html 2>$(BUILD)/report.log \
	    && echo "report: $$stem.html" || { cat $(BUILD)/report.log; status=1; }; \
	fi; exit $$status
