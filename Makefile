# Entry points. `make test` and `make run` do all the set-up on a fresh
# Debian machine: they install the packages, configure, build and go.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench goldens clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	bash scripts/run-dev.sh $(BUILD_DIR)

bench: build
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
