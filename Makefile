# Entry points. `make test` and `make run` do all the set-up on a fresh
# Debian machine: they install the packages, configure, build and go.
#
#   make run     builds TovikSynth and the two writers it starts from, and runs it
#   make test    builds everything and runs every test
#   make bench   builds the benchmark programs and runs them
#
# Every checkout shares one compiler cache: ccache's base directory is the
# repository root, so a second clone (or CI's) compiles to cache hits.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# As many tests as cores run at once: the end-to-end tests start programs,
# daemons and an X server each, and twice as many made the whole run hardly
# quicker but their waits much longer.
TEST_JOBS ?= $(JOBS)
CMAKE_FLAGS ?=

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# What `make run` starts: the program, its development boot (TovikBoot) and
# the writers scripts/run-dev.sh calls.
RUN_TARGETS := TovikSynth TovikBoot SampleBankWriter FactoryDefaultsWriter

.PHONY: all deps configure build test run bench goldens clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	TOVIKSYNTH_SUPERVISE=yes bash scripts/run-dev.sh $(BUILD_DIR)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks.sh $(BUILD_DIR)

# Writes the golden screens anew from what the golden tests draw (every test
# whose suite name holds "Golden"); review the changed pictures by eye
# (git status tests/data/Goldens) before committing them.
goldens: build
	cd $(BUILD_DIR) && TOVIKSYNTH_UPDATE_GOLDENS=1 ctest -R Golden --output-on-failure -j $(JOBS)
	git status --short tests/data/Goldens

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing and the sanitizer runs; none of them is part of `make test` (their
# corpora are). FUZZ_SECONDS: seconds per fuzz target.
FUZZ_SECONDS ?= 60
.PHONY: fuzz check-asan check-tsan

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) sh fuzz/run-fuzzers.sh

check-asan: deps
	bash scripts/run-sanitizer.sh address

check-tsan: deps
	bash scripts/run-sanitizer.sh thread
