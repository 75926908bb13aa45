// make_pictures OUTDIR                  the nine pictures of the world, 24-bit
// make_pictures --icons OUTDIR SIZE...  the desktop icons, OUTDIR/NxN/gvx.png
// make_pictures --window-icon FILE      the window's icon, as C++ source for the game
//
// Draws the game's pictures in ASCII-art style with the library's built-in
// 8x8 font; runs without a display.  The build names the icon sizes, for the
// desktop's icon theme.
#include "pictures/icons.h"
#include "pictures/world.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view ICONS_OPTION = "--icons";
constexpr std::string_view WINDOW_ICON_OPTION = "--window-icon";
constexpr int LARGEST_ICON = 1024;

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s OUTDIR\n       %s --icons OUTDIR SIZE...\n       %s --window-icon FILE\n",
                 program, program, program);
    return EXIT_FAILURE;
}

// The sizes, each a whole number of pixels up to LARGEST_ICON; empty when any
// word is not one.
std::vector<int> icon_sizes(int count, char **words)
{
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        char *end = nullptr;
        const long size = std::strtol(words[i], &end, 10);
        if (*words[i] == '\0' || *end != '\0' || size < 1 || size > LARGEST_ICON) {
            return {};
        }
        sizes.push_back(static_cast<int>(size));
    }
    return sizes;
}

int draw_and_save(const std::function<bool()> &write)
{
    if (!start_drawing()) {
        return EXIT_FAILURE;
    }
    try {
        return write() ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_pictures: %s\n", error.what());
        return EXIT_FAILURE;
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    const char *program = argc > 0 ? argv[0] : "make_pictures";
    if (argc >= 3 && std::string_view(argv[1]) == ICONS_OPTION) {
        const std::string directory = argv[2];
        const std::vector<int> sizes = icon_sizes(argc - 3, argv + 3);
        if (sizes.empty()) {
            return usage(program);
        }
        return draw_and_save([&] { return write_icons(directory, sizes); });
    }
    if (argc == 3 && std::string_view(argv[1]) == WINDOW_ICON_OPTION) {
        const std::string file = argv[2];
        return draw_and_save([&] { return write_window_icon(file); });
    }
    if (argc != 2) {
        return usage(program);
    }
    const std::string directory = argv[1];
    return draw_and_save([&] { return write_pictures(directory); });
}
END_OF_MAIN()
