# make play  - install what is missing, build, and start the game
# make test  - the same plus what the tests need, then run every test
# make check - the quick loop: build the test tree and run the unit tests alone
# make bench - build the benchmarks optimised and print a tick's and a frame's cost
# make screenshot - draw the README's screenshot, docs/screenshot.png, from a seeded game
# make package - build the Debian package build-package/gvx_VERSION_ARCH.deb,
#                hardened and reproducible (tools/build-package.sh)
# make fuzz  - fuzz the picture checks and the library's loaders (FUZZ_SECONDS each format)
#
# Each target keeps a build directory of its own, so that none reconfigures
# another's: the tests build in BUILD_DIR (with the sanitizers in ASAN_DIR, with
# Clang in CLANG_DIR).
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
CLANG_DIR ?= build-clang
PLAY_DIR ?= build-play
PACKAGE_DIR ?= build-package
BENCH_DIR ?= build-bench
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 3
ARGS ?=
JOBS ?= $(shell nproc)

PLAY_PACKAGES := liballegro4-dev libx11-dev libxinerama-dev libxrandr-dev libxi-dev libpng-dev g++ cmake make pkg-config
# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies, with file and
# binutils' objdump looking at the executable; strip comes from binutils too.
# dpkg-buildflags (dpkg-dev) gives Debian's hardening flags, and the package's
# time is the last commit's (git), or the changelog's outside a clone.
PACKAGE_PACKAGES := $(PLAY_PACKAGES) dpkg-dev file binutils git
TEST_PACKAGES := $(PACKAGE_PACKAGES) libgtest-dev xvfb xdotool x11-apps x11-utils python3 \
                 desktop-file-utils lintian mandoc
# hardening-check, which judges the packaged game's hardening.
TEST_PACKAGES += devscripts
# The second compiler the unit tests are built with.
TEST_PACKAGES += clang
# The desktop tests: a window manager, its remote control (wmctrl), xprop from
# x11-utils and xlogo from x11-apps, a window to take the focus.
TEST_PACKAGES += openbox wmctrl
# The harness's own X connection (screenshots, pings, the cursor image, the
# pointer's grab, XTEST motion) and a window manager of the tests' own, which
# drops requests (tests/e2e/fickle_wm.py).
TEST_PACKAGES += python3-xlib
# The sound test follows the game's files with strace.
TEST_PACKAGES += strace
# The Wayland session's tests: weston with Xwayland (tests/e2e/test_wayland.py);
# the two monitors cut from one screen by xrandr (x11-xserver-utils).
TEST_PACKAGES += weston xwayland x11-xserver-utils
BENCH_PACKAGES := $(PLAY_PACKAGES) libbenchmark-dev
# Clang with libFuzzer and the sanitizers' runtimes; dpkg-dev for apt-get source,
# which fetches Allegro's source to build it instrumented.
FUZZ_PACKAGES := $(PLAY_PACKAGES) clang libclang-rt-14-dev dpkg-dev python3

.PHONY: play test check bench screenshot package fuzz play-deps test-deps bench-deps package-deps fuzz-deps clean

play: play-deps
	cmake -S . -B $(PLAY_DIR) -DGVX_TESTS=OFF
	cmake --build $(PLAY_DIR) -j$(JOBS) --target gvx pictures
	cd $(PLAY_DIR)/game && ./gvx $(ARGS)

# The test builds fail on any warning (make test WERROR=OFF lets one through).
WERROR ?= ON
TEST_CONFIG = -DGVX_TESTS=ON -DGVX_WERROR=$(WERROR)

# The end-to-end tests run apart from the busy unit tests, so that the game under X
# keeps its pace; among them the package is built as `make package` builds it,
# checked, and built again elsewhere to be compared byte for byte. The first
# build carries a distribution's flags (Debian's, with the prefix maps that
# make every path relative); the unit tests run again under the sanitizers and
# under Clang.
FIRST_CONFIG = $(TEST_CONFIG) -DGVX_DEBIAN_FLAGS=ON

test: test-deps
	cmake -S . -B $(BUILD_DIR) $(FIRST_CONFIG)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -L unit
	cd $(BUILD_DIR) && CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ctest --output-on-failure -j$(JOBS) -L e2e
	cmake -S . -B $(ASAN_DIR) $(TEST_CONFIG) -DGVX_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j$(JOBS) -L unit
	cmake -S . -B $(CLANG_DIR) $(TEST_CONFIG) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_DIR) -j$(JOBS)
	cd $(CLANG_DIR) && ctest --output-on-failure -j$(JOBS) -L unit

# The first tree of `make test`, so that each warms the other: for daily work,
# before the whole of `make test`.
check: test-deps
	cmake -S . -B $(BUILD_DIR) $(FIRST_CONFIG)
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -L unit

# Played headless by the game's own code in the play build; the same seed, the
# same picture.
screenshot: play-deps
	cmake -S . -B $(PLAY_DIR) -DGVX_TESTS=OFF
	cmake --build $(PLAY_DIR) -j$(JOBS) --target screenshot
	$(PLAY_DIR)/screenshot docs/screenshot.png

bench: bench-deps
	cmake -S . -B $(BENCH_DIR) -DGVX_TESTS=OFF -DGVX_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) -j$(JOBS) --target gvx_bench
	$(BENCH_DIR)/bench/gvx_bench

# Not part of `make test`: it builds Allegro itself and runs for minutes.
fuzz: fuzz-deps
	$(MAKE) -f tests/fuzz/Makefile run FUZZ_DIR=$(FUZZ_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) \
	  FUZZ_JOBS=$(FUZZ_JOBS) JOBS=$(JOBS)

package: package-deps
	sh tools/build-package.sh . $(PACKAGE_DIR) $(JOBS)

play-deps:
	@sh tools/install-deps.sh $(PLAY_PACKAGES)

test-deps:
	@sh tools/install-deps.sh $(TEST_PACKAGES)

bench-deps:
	@sh tools/install-deps.sh $(BENCH_PACKAGES)

package-deps:
	@sh tools/install-deps.sh $(PACKAGE_PACKAGES)

fuzz-deps:
	@sh tools/install-deps.sh $(FUZZ_PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(CLANG_DIR) $(PLAY_DIR) $(PACKAGE_DIR) $(BENCH_DIR) $(FUZZ_DIR)
