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

# The whole suite in the optimised build at the OpenMP default team, with the
# machine's limits: the table on the terminal, the results file and its HTML
# report in results/.
run: build
	@stem=results/$$(date -u +%Y-%m-%dT%H%M%SZ)-$$(uname -n); \
	$(BUILD)/bin/sorvantel run --output $$stem.json; status=$$?; \
	$(BUILD)/bin/sorvantel report $$stem.json -o $$stem.html || status=1; \
	echo "report:  $$stem.html"; exit $$status
