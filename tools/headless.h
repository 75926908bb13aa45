// headless.h - the game started on the library with no display, for the programs
// that build its world and frames in memory: the benchmark, the screenshot, the
// end-to-end tests' facts.
#pragma once

// The library with no system driver, the game's own mode (any mode asked for is
// set), its one memory back buffer and a memory screen the frames are shown on;
// the clock replaced by functions that do nothing. Ends the process on a failure.
void start_headless();

// The world as start-up builds it from the pictures in `picture_dir`, the random
// generator seeded with `seed` first: the shared pictures, the player, the
// railroad and its bombs. Ends the process on a failure.
void build_seeded_world(const char *picture_dir, unsigned seed);
