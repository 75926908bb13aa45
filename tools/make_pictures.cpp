// make_pictures OUTDIR          the nine pictures of the world, 24-bit
// make_pictures --icons OUTDIR  the desktop icons, OUTDIR/NxN/gvx.png
// make_pictures --window-icon FILE  the window's icon, as C++ source for the game
//
// Draws the game's pictures in ASCII-art style with the library's built-in
// 8x8 font; runs without a display.
#include "pictures/icons.h"
#include "pictures/world.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view ICONS_OPTION = "--icons";
constexpr std::string_view WINDOW_ICON_OPTION = "--window-icon";

int draw_and_save(bool (*write)(const std::string &), const char *directory)
{
    if (!start_drawing()) {
        return EXIT_FAILURE;
    }
    try {
        return write(directory) ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_pictures: %s\n", error.what());
        return EXIT_FAILURE;
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string_view(argv[1]) == ICONS_OPTION) {
        return draw_and_save(write_icons, argv[2]);
    }
    if (argc == 3 && std::string_view(argv[1]) == WINDOW_ICON_OPTION) {
        return draw_and_save(write_window_icon, argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--icons] OUTDIR | --window-icon FILE\n", argc > 0 ? argv[0] : "make_pictures");
        return EXIT_FAILURE;
    }
    return draw_and_save(write_pictures, argv[1]);
}
END_OF_MAIN()
