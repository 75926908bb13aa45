# make play  - install what is missing, build, and start the game
# make test  - the same plus what the tests need, then run every test
# make bench - build the benchmarks optimised and print a tick's and a frame's cost
# make package - build the Debian package build/gvx_VERSION_ARCH.deb
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
BENCH_DIR ?= build-bench
ARGS ?=
JOBS ?= $(shell nproc)

PLAY_PACKAGES := liballegro4-dev libx11-dev libpng-dev g++ cmake make pkg-config
# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies, with file and
# binutils' objdump looking at the executable; strip comes from binutils too.
PACKAGE_PACKAGES := $(PLAY_PACKAGES) dpkg-dev file binutils
TEST_PACKAGES := $(PACKAGE_PACKAGES) libgtest-dev xvfb xdotool x11-apps x11-utils python3 \
                 desktop-file-utils lintian mandoc
BENCH_PACKAGES := $(PLAY_PACKAGES) libbenchmark-dev

.PHONY: play test bench package play-deps test-deps bench-deps package-deps clean

play: play-deps
	cmake -S . -B $(BUILD_DIR) -DGVX_TESTS=OFF
	cmake --build $(BUILD_DIR) -j$(JOBS) --target gvx pictures
	cd $(BUILD_DIR)/game && ./gvx $(ARGS)

# The end-to-end tests run apart from the busy unit tests, so that the game under X
# keeps its pace.
test: test-deps
	cmake -S . -B $(BUILD_DIR) -DGVX_TESTS=ON
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -L unit
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -L e2e
	cmake -S . -B $(ASAN_DIR) -DGVX_TESTS=ON -DGVX_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j$(JOBS) -L unit

bench: bench-deps
	cmake -S . -B $(BENCH_DIR) -DGVX_TESTS=OFF -DGVX_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) -j$(JOBS) --target gvx_bench
	$(BENCH_DIR)/bench/gvx_bench

package: package-deps
	cmake -S . -B $(BUILD_DIR) -DGVX_TESTS=OFF
	cmake --build $(BUILD_DIR) -j$(JOBS) --target package

play-deps:
	@sh tools/install-deps.sh $(PLAY_PACKAGES)

test-deps:
	@sh tools/install-deps.sh $(TEST_PACKAGES)

bench-deps:
	@sh tools/install-deps.sh $(BENCH_PACKAGES)

package-deps:
	@sh tools/install-deps.sh $(PACKAGE_PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR)
