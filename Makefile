# Velkor: the two everyday commands are `make run` and `make test`.
#
# `make run` sets up and builds only the programs and the archiver
# libraries, as a user builds them (build-run/, no tests, warnings are not
# errors). `make test` sets up everything else and builds and tests with
# warnings as errors: natively (build/), with the sanitizers (build-asan/),
# with clang and its fuzz targets (build-clang/) and cross-built for
# Windows (build-win/).
JOBS ?= $(shell nproc)
SCRIPT ?= examples/hello.vks
RUN := build-run
BUILD := build
ASAN := build-asan
WIN := build-win
CLANG := build-clang
WEB := build-web

.PHONY: dist all setup setup-test build build-test run package vsix test test-native test-asan test-clang build-clang test-win test-web test-install playground bench fuzz clean

all: build

setup:
	@bash scripts/setup run

setup-test:
	@bash scripts/setup test

$(RUN)/build.ninja:
	cmake -S . -B $(RUN) -G Ninja -DVELKOR_TESTS=OFF

build: setup $(RUN)/build.ninja
	cmake --build $(RUN) -j $(JOBS)

# Runs a script with the terminal runner: make run SCRIPT=path/to/script.vks
run: build
	$(RUN)/velkor-cli $(SCRIPT)

# The Debian package of the programs (CPack): build-run/velkor_VERSION_ARCH.deb
package: build
	cd $(RUN) && cpack

# The VS Code extension as an installable package: build-run/velkor-vks.vsix
# (@vscode/vsce and the language client from npm, pinned by the lockfile).
vsix: setup-test
	mkdir -p $(RUN)
	cd editors/vscode && npx --no-install vsce package --allow-missing-repository --skip-license -o $(CURDIR)/$(RUN)/velkor-vks.vsix

test: setup-test test-native test-asan test-clang test-win test-web test-install

build-test: setup-test
	cmake -S . -B $(BUILD) -G Ninja -DVELKOR_WERROR=ON -DVELKOR_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

test-native: build-test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The sanitizer build also checks the invariants (common/assert.h) and runs
# the step loop as a switch, the form of compilers without computed gotos;
# the others run it threaded.
test-asan: setup-test
	cmake -S . -B $(ASAN) -G Ninja -DVELKOR_WERROR=ON -DVELKOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DVELKOR_THREADED_DISPATCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# The tree again with clang, warnings as errors, and every fuzz target
# (libFuzzer, with the sanitizers): the tests run, then each fuzz target for
# a few seconds on its corpus. A target that does not build, does not run or
# finds a fault fails the test.
build-clang: setup-test
	CC=clang CXX=clang++ cmake -S . -B $(CLANG) -G Ninja -DVELKOR_WERROR=ON -DVELKOR_TESTS=ON -DVELKOR_FUZZ=ON
	cmake --build $(CLANG) -j $(JOBS)

test-clang: build-clang
	cd $(CLANG) && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=5 fuzz/run $(CLANG)

# The playground page, built with emscripten into build-web/ (index.html,
# its worker, velkor-web.js and velkor-web.wasm): docs/playground.md.
# NODE_PATH: Debian's emscripten takes acorn from Debian's node modules,
# which a node from elsewhere does not look at by itself.
playground: setup-test
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB) -G Ninja -DVELKOR_WERROR=ON -DVELKOR_TESTS=OFF \
	  -DVELKOR_THREADED_DISPATCH=OFF -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB) -j $(JOBS)

# The page in headless Chromium against velkor-cli (tests/web/, with
# puppeteer-core from npm, pinned by its lockfile).
test-web: build-test
	@if ! command -v emcc >/dev/null; then echo "test-web: skipped: emscripten (emcc) is not installed"; exit 0; fi; \
	$(MAKE) --no-print-directory playground && \
	{ [ -d tests/web/node_modules ] || (cd tests/web && npm ci --no-audit --no-fund); } && \
	node tests/web/playground.test.mjs $(WEB) $(BUILD)/velkor-cli docs/language.md artifacts/web

# The Windows targets, cross-built; their tests run under Wine when they exist.
test-win: setup-test
	cmake -S . -B $(WIN) -G Ninja -DVELKOR_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WIN) -j $(JOBS) --target all dist
	@if [ -x tests/win32/run ]; then tests/win32/run $(WIN); fi

# The package and `make run` itself, each in a fresh Debian root (debootstrap,
# kept in /var/cache/velkor).
test-install: setup-test package
	tests/install/lintian $$(ls -t $(RUN)/velkor_*.deb | head -1)
	tests/install/package $$(ls -t $(RUN)/velkor_*.deb | head -1)
	tests/install/setup

# The Windows distribution, cross-built: $(WIN)/dist/velkor-VERSION-win64.zip
# and $(WIN)/dist/velkor-VERSION-setup.exe.
dist: setup-test
	cmake -S . -B $(WIN) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WIN) -j $(JOBS) --target dist

bench: setup-test
	cmake -S . -B build-bench -G Ninja -DVELKOR_BENCH=ON -DVELKOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@if [ -x bench/run ]; then bench/run build-bench; fi

# The fuzz targets for their usual time (FUZZ_SECONDS, 60 by default).
fuzz: build-clang
	fuzz/run $(CLANG)

clean:
	rm -rf $(RUN) $(BUILD) $(ASAN) $(CLANG) $(WIN) build-bench build-fuzz
