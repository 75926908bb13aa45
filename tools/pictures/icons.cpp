// icons.cpp - the game's icon, drawn once at the pictures' own scale and
// resampled for each size, and its PNG files.
#include "icons.h"

#include "png_file.h"
#include "world.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ICON_ART_SIZE = ENEMY_PICTURE_SIZE;  // the face fills the art's square
constexpr double ICON_CORNER_RADIUS = 9.0;  // in pixels of the art
constexpr double ICON_FRAME_WIDTH = 2.0;    // the dark frame inside the edge
constexpr int OPAQUE = 255;
constexpr int ICON_DEPTH = 32;  // room for the alpha channel

struct rgba {
    double red, green, blue;  // 0 to 255
    double alpha;             // 0 transparent to 1 opaque; the colour is not premultiplied
};

// A square of pixels, row after row.
struct icon_canvas {
    int size;
    std::vector<rgba> pixels;

    rgba &at(int x, int y) { return pixels[static_cast<std::size_t>(y * size + x)]; }
    const rgba &at(int x, int y) const { return pixels[static_cast<std::size_t>(y * size + x)]; }
};

// How far a point lies outside the rounded square of side `size` (negative
// inside), in pixels.
double outside_rounded_square(double x, double y, double size)
{
    const double inner = size / 2.0 - ICON_CORNER_RADIUS;
    const double dx = std::max(std::fabs(x - size / 2.0) - inner, 0.0);
    const double dy = std::max(std::fabs(y - size / 2.0) - inner, 0.0);
    return std::hypot(dx, dy) - ICON_CORNER_RADIUS;
}

// The monster on a ground tile, as an opaque picture of the art's size.
picture draw_icon_scene()
{
    picture scene = draw_ground();
    const picture face = draw_enemy();
    draw_sprite(scene.get(), face.get(), 0, 0);
    return scene;
}

icon_canvas icon_art()
{
    const picture scene = draw_icon_scene();
    icon_canvas art{ICON_ART_SIZE, std::vector<rgba>(ICON_ART_SIZE * ICON_ART_SIZE)};
    for (int y = 0; y < ICON_ART_SIZE; ++y) {
        for (int x = 0; x < ICON_ART_SIZE; ++x) {
            // Judge each pixel by its centre, so the corners come out round.
            const double edge = outside_rounded_square(x + 0.5, y + 0.5, ICON_ART_SIZE);
            const int pixel = getpixel(scene.get(), x, y);
            rgba &out = art.at(x, y);
            if (edge > 0.0) {
                out = {0.0, 0.0, 0.0, 0.0};
            } else if (edge > -ICON_FRAME_WIDTH) {
                out = {double(INK.red), double(INK.green), double(INK.blue), 1.0};
            } else {
                out = {double(getr(pixel)), double(getg(pixel)), double(getb(pixel)), 1.0};
            }
        }
    }
    return art;
}

// Length of the overlap of [a0, a1) and [b0, b1).
double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Area-weighted resampling: each new pixel is the average of the art's
// pixels under it, weighted by how much of them it covers and by their
// opacity.  An enlargement by a whole factor keeps the art's hard pixels.
// (The library's own stretching picks the nearest pixel, which would break
// the small sizes' edges.)
rgba resampled_pixel(const icon_canvas &art, double left, double top, double step)
{
    const double right = left + step;
    const double bottom = top + step;
    rgba sum{0.0, 0.0, 0.0, 0.0};
    for (int sy = static_cast<int>(top); sy < art.size && sy < bottom; ++sy) {
        const double height = overlap(top, bottom, sy, sy + 1);
        for (int sx = static_cast<int>(left); sx < art.size && sx < right; ++sx) {
            const rgba &p = art.at(sx, sy);
            const double weight = height * overlap(left, right, sx, sx + 1) * p.alpha;
            sum.red += p.red * weight;
            sum.green += p.green * weight;
            sum.blue += p.blue * weight;
            sum.alpha += weight;
        }
    }
    rgba out{0.0, 0.0, 0.0, sum.alpha / (step * step)};
    if (sum.alpha > 0.0) {
        out.red = sum.red / sum.alpha;
        out.green = sum.green / sum.alpha;
        out.blue = sum.blue / sum.alpha;
    }
    return out;
}

int to_byte(double value)
{
    return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
}

struct file_closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

picture draw_icon(int size)
{
    const icon_canvas art = icon_art();
    BITMAP *icon = create_bitmap_ex(ICON_DEPTH, size, size);
    if (icon == nullptr) {
        throw std::runtime_error("cannot create a " + std::to_string(size) + "x" +
                                 std::to_string(size) + " icon");
    }
    const double step = static_cast<double>(art.size) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const rgba p = resampled_pixel(art, x * step, y * step, step);
            putpixel(icon, x, y,
                     makeacol32(to_byte(p.red), to_byte(p.green), to_byte(p.blue),
                                to_byte(p.alpha * OPAQUE)));
        }
    }
    return picture(icon);
}

namespace {

// Characters that name the XPM's colours; none needs escaping in a string.
constexpr std::string_view XPM_SYMBOLS =
    ".+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int XPM_OPAQUE_FROM = 128;  // alpha from which a pixel is drawn; XPM has no halves

std::string xpm_name(std::size_t index, int width)
{
    std::string name;
    for (int i = 0; i < width; ++i) {
        name += XPM_SYMBOLS[index % XPM_SYMBOLS.size()];
        index /= XPM_SYMBOLS.size();
    }
    return name;
}

// The icon's rows in XPM form, with the transparent pixels as the colour None.
std::vector<std::string> xpm_lines(BITMAP *icon)
{
    std::vector<int> colours;  // RGB, or -1 for transparent
    std::vector<std::size_t> pixels;
    for (int y = 0; y < icon->h; ++y) {
        for (int x = 0; x < icon->w; ++x) {
            const int p = getpixel(icon, x, y);
            const int rgb = geta32(p) < XPM_OPAQUE_FROM ? -1 : getr32(p) << 16 | getg32(p) << 8 | getb32(p);
            auto found = std::find(colours.begin(), colours.end(), rgb);
            if (found == colours.end())
                found = colours.insert(colours.end(), rgb);
            pixels.push_back(static_cast<std::size_t>(found - colours.begin()));
        }
    }
    int width = 1;
    for (std::size_t names = XPM_SYMBOLS.size(); names < colours.size(); names *= XPM_SYMBOLS.size())
        ++width;
    std::vector<std::string> lines = {std::to_string(icon->w) + " " + std::to_string(icon->h) + " " +
                                      std::to_string(colours.size()) + " " + std::to_string(width)};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        char colour[16] = "None";
        if (colours[i] >= 0)
            std::snprintf(colour, sizeof colour, "#%06X", colours[i]);
        lines.push_back(xpm_name(i, width) + " c " + colour);
    }
    for (int y = 0; y < icon->h; ++y) {
        std::string row;
        for (int x = 0; x < icon->w; ++x)
            row += xpm_name(pixels[static_cast<std::size_t>(y * icon->w + x)], width);
        lines.push_back(row);
    }
    return lines;
}

// The sizes task bars and docks pick from, drawn from the same art as every icon.
constexpr int DESKTOP_ICON_SIZES[] = {16, 32, 48, 64};
constexpr int WORDS_PER_LINE = 8;

// The icon in every size as the window's _NET_WM_ICON holds it: for each size its
// width and height, then its pixels as 0xAARRGGBB, row by row.
std::vector<std::uint32_t> desktop_icon_words()
{
    std::vector<std::uint32_t> words;
    for (const int size : DESKTOP_ICON_SIZES) {
        const picture icon = draw_icon(size);
        words.push_back(static_cast<std::uint32_t>(size));
        words.push_back(static_cast<std::uint32_t>(size));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int p = getpixel(icon.get(), x, y);
                words.push_back(static_cast<std::uint32_t>(geta32(p)) << 24 |
                                static_cast<std::uint32_t>(getr32(p)) << 16 |
                                static_cast<std::uint32_t>(getg32(p)) << 8 |
                                static_cast<std::uint32_t>(getb32(p)));
            }
        }
    }
    return words;
}

void write_desktop_icon(std::FILE *out)
{
    const std::vector<std::uint32_t> words = desktop_icon_words();
    std::fprintf(out, "const std::uint32_t desktop_icon[] = {");
    for (std::size_t i = 0; i < words.size(); ++i)
        std::fprintf(out, "%s0x%08X,", i % WORDS_PER_LINE == 0 ? "\n    " : " ",
                     static_cast<unsigned>(words[i]));
    std::fprintf(out, "\n};\n\n");
}

}  // namespace

bool write_window_icon(const std::string &path)
{
    const picture icon = draw_icon(ICON_ART_SIZE);
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        std::fprintf(stderr, "make_pictures: cannot save %s\n", path.c_str());
        return false;
    }
    std::FILE *out = file.get();
    std::fprintf(out, "// Drawn by make_pictures --window-icon: the desktop icon's art as the window's icon.\n"
                      "#include \"window_icon.h\"\n\n"
                      "#include \"desktop.h\"\n\n"
                      "#include <cstdint>\n\n"
                      "// The library's own icon, which it reads when it makes its window.\n"
                      "extern \"C\" void *allegro_icon;\n\n"
                      "namespace {\n\nconst char *const window_icon[] = {\n");
    for (const std::string &line : xpm_lines(icon.get()))
        std::fprintf(out, "    \"%s\",\n", line.c_str());
    std::fprintf(out, "};\n\n");
    write_desktop_icon(out);
    std::fprintf(out, "}  // namespace\n\n"
                      "void use_window_icon()\n{\n"
                      "    allegro_icon = const_cast<void *>(static_cast<const void *>(window_icon));\n"
                      "    use_desktop_icon(desktop_icon);\n}\n");
    return std::ferror(out) == 0;
}

bool write_icons(const std::string &directory, std::span<const int> sizes)
{
    bool all_saved = true;
    for (const int size : sizes) {
        const std::string folder =
            directory + "/" + std::to_string(size) + "x" + std::to_string(size);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = folder + "/gvx.png";
        if (error || !save_png(path, draw_icon(size).get())) {
            std::fprintf(stderr, "make_pictures: cannot save %s\n", path.c_str());
            all_saved = false;
        }
    }
    return all_saved;
}
