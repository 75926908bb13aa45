# make play  - install what is missing, build, and start the game
# make test  - the same plus what the tests need, then run every test
# make bench - build the benchmarks optimised and print a tick's and a frame's cost
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
BENCH_DIR ?= build-bench
ARGS ?=
JOBS ?= $(shell nproc)

PLAY_PACKAGES := liballegro4-dev libpng-dev g++ cmake make pkg-config
TEST_PACKAGES := $(PLAY_PACKAGES) libgtest-dev xvfb xdotool x11-apps x11-utils python3
BENCH_PACKAGES := $(PLAY_PACKAGES) libbenchmark-dev

.PHONY: play test bench play-deps test-deps bench-deps clean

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

play-deps:
	@sh tools/install-deps.sh $(PLAY_PACKAGES)

test-deps:
	@sh tools/install-deps.sh $(TEST_PACKAGES)

bench-deps:
	@sh tools/install-deps.sh $(BENCH_PACKAGES)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR)
