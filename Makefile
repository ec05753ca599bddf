# Velkor: the two everyday commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
SCRIPT ?= examples/hello.vks
BUILD := build
ASAN := build-asan
WIN := build-win

.PHONY: all setup build run test test-native test-asan test-win bench fuzz clean

all: build

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DVELKOR_WERROR=ON

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Runs a script with the terminal runner: make run SCRIPT=path/to/script.vks
run: build
	$(BUILD)/velkor-cli $(SCRIPT)

test: setup test-native test-asan test-win

test-native: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(ASAN) -G Ninja -DVELKOR_WERROR=ON -DVELKOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# The Windows targets, cross-built; their tests run under Wine when they exist.
test-win: setup
	cmake -S . -B $(WIN) -G Ninja -DVELKOR_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WIN) -j $(JOBS)
	@if [ -x tests/win32/run ]; then tests/win32/run $(WIN); fi

bench: setup
	cmake -S . -B build-bench -G Ninja -DVELKOR_BENCH=ON -DVELKOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@if [ -x bench/run ]; then bench/run build-bench; fi

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELKOR_FUZZ=ON -DVELKOR_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@if [ -x fuzz/run ]; then fuzz/run build-fuzz; fi

clean:
	rm -rf $(BUILD) $(ASAN) $(WIN) build-bench build-fuzz
