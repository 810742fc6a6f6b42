# The suite's two entry points: `make run` runs the whole suite, `make test`
# runs the tests. Both install missing packages (as root), configure and build.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_OPTIONS ?=

.PHONY: all run test build dependencies

all: build

dependencies:
	@scripts/install-dependencies

$(BUILD)/CMakeCache.txt: | dependencies
	cmake -S . -B $(BUILD) $(CMAKE_OPTIONS)

build: dependencies $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@while read -r name folder variants; do \
	  [ -x $(BUILD)/bin/optimised/$$name ] || continue; \
	  printf '%-14s optimised %s\n' "$$name" "$$($(BUILD)/bin/optimised/$$name)"; \
	done < $(BUILD)/programs.txt
