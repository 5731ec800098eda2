# make run   - install what is missing, build, start the terminal
# make test  - install what is missing, build, run every test under ASan+UBSan
# make bench - build and run the benchmarks
JOBS ?= $(shell nproc)

.PHONY: run test bench fuzz deps build build-asan

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_TESTS=OFF
	cmake --build build -j $(JOBS) --target velquor-tui

run: build
	@scripts/run.sh

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELQUOR_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test: build-asan
	@scripts/test.sh build-asan

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_TESTS=OFF -DVELQUOR_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done

# Fuzz targets need clang's libFuzzer; FUZZ_SECONDS bounds each run.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_TESTS=OFF -DVELQUOR_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz/*; do if [ -f "$$f" ] && [ -x "$$f" ]; then "$$f" -max_total_time=$(FUZZ_SECONDS) || exit 1; fi; done
