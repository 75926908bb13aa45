# make play  - install what is missing, build, and start the game
# make test  - the same plus what the tests need, then run every test
BUILD_DIR ?= build
ARGS ?=
JOBS ?= $(shell nproc)

PLAY_PACKAGES := liballegro4-dev g++ cmake make pkg-config
TEST_PACKAGES := $(PLAY_PACKAGES) libgtest-dev xvfb xdotool x11-apps x11-utils python3

.PHONY: play test build play-deps test-deps clean

play: play-deps
	cmake -S . -B $(BUILD_DIR) -DGVX_TESTS=OFF
	cmake --build $(BUILD_DIR) -j$(JOBS) --target gvx pictures
	cd $(BUILD_DIR)/game && ./gvx $(ARGS)

test: test-deps
	cmake -S . -B $(BUILD_DIR) -DGVX_TESTS=ON
	cmake --build $(BUILD_DIR) -j$(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

play-deps:
	@sh tools/install-deps.sh $(PLAY_PACKAGES)

test-deps:
	@sh tools/install-deps.sh $(TEST_PACKAGES)

clean:
	rm -rf $(BUILD_DIR)
