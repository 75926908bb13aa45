// headless.cpp - the game started on the library with no display.
#include "headless.h"

#include "display.h"
#include "game.h"
#include "gvx.h"
#include "init.h"
#include "main.h"

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const char *where)
{
    fprintf(stderr, "%s %s\n", what, where);
    exit(1);
}

}  // namespace

void start_headless()
{
    // SYSTEM_NONE allows memory bitmaps without a display; the atexit hook shuts the library down
    // even when fail() ends the process through exit().
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the library", "");
    game_screen = {[](int, int, int, int, int) { return 0; }, [] { return GFX_AUTODETECT; },
                   [](int w, int h) { return create_bitmap(w, h); },
                   [](BITMAP *, const std::vector<window_part> &) { return false; }};
    set_graphics_mode();
    // Cleared before create_buffers, so that one back buffer is made and no second page.
    page_flip = 0;
    create_buffers();
    screen = create_bitmap(RESOL_X, RESOL_Y);
    game_clock = {[](int) { return 0; }, [] {}, [](int) {}};
}

void build_seeded_world(const char *picture_dir, unsigned seed)
{
    char cwd[4096];
    // The old directory is saved before it is left, since load_shared_pictures is given no path
    // and relies on the working directory.
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(picture_dir) != 0)
        fail("cannot enter the picture directory", picture_dir);
    load_shared_pictures();
    srand(seed);
    init_player();
    init_railroad();
    // Restored so that the caller's relative paths keep their meaning after the call.
    if (chdir(cwd) != 0)
        fail("cannot return to the working directory", cwd);
}
