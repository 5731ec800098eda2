# make run   - install what is missing, build, start the terminal
# make test  - install what is missing, build, run every test program under
#              ASan+UBSan, the threaded ones under TSan, and each fuzz target
#              briefly
# make bench - build and run the benchmarks
# make fuzz  - run each fuzz target for FUZZ_SECONDS
JOBS ?= $(shell nproc)

.PHONY: run test bench fuzz deps build build-asan build-tsan build-fuzz

deps:
	@scripts/install-deps.sh

# Each tree is configured once, when it has no build.ninja yet; after that
# ninja re-runs CMake by itself whenever a CMakeLists.txt or a source folder
# changes, so a build with nothing to do returns at once.
build/build.ninja: | deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_TESTS=OFF

build-asan/build.ninja: | deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQUOR_SANITIZE=ON

build-tsan/build.ninja: | deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQUOR_TSAN=ON

build-fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_TESTS=OFF -DVELQUOR_FUZZ=ON

build-bench/build.ninja: | deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_TESTS=OFF -DVELQUOR_BENCH=ON

build: deps build/build.ninja
	@cmake --build build -j $(JOBS) --target velquor-tui

run: build
	@scripts/run.sh

build-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)

# Only the test programs that start threads (velquor_test ... THREADS) and
# what they need: not the program, the fakes or the libraries nobody there uses.
build-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target velquor_tests

build-fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

test: build-asan build-tsan build-fuzz
	@scripts/test.sh build-asan
	@scripts/test.sh build-tsan
	@scripts/fuzz.sh build-fuzz $${FUZZ_SMOKE_SECONDS:-5}

bench: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done

FUZZ_SECONDS ?= 60
fuzz: build-fuzz
	@scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)
