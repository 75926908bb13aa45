// art.cpp - the picture tool's ASCII-art kit.
#include "art.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

// Draws text as pixels: a character is written into a small cell on the mask colour, then copied
// to the target so that its background stays clear. Art rows become lists of glyphs, which callers
// stamp directly or pass to the outlining functions that add a rim underneath. Colours and new
// bitmaps both follow the library's current colour depth, so start_drawing() must succeed before
// anything else here is used.
int colour(rgb c) { return makecol(c.red, c.green, c.blue); }

int mask_colour() { return colour(MASK_RGB); }

picture make_picture(int width, int height, int fill)
{
    BITMAP *bitmap = create_bitmap(width, height);
    if (bitmap == nullptr) {
        throw std::runtime_error("cannot create a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " bitmap");
    }
    // A new bitmap's memory is not cleared by the library, so stray pixels would show without this
    // fill.
    clear_to_color(bitmap, fill);
    return picture(bitmap);
}

void stamp(BITMAP *target, char symbol, int x, int y, int tint, int scale)
{
    picture cell = make_picture(GLYPH_SIZE, GLYPH_SIZE, mask_colour());
    const std::array<char, 2> text{symbol, '\0'};
    // Background -1 leaves the cell's mask pixels untouched, and the sprite calls below then skip
    // them; a tint equal to the mask colour would draw nothing.
    textout_ex(cell.get(), font, text.data(), 0, 0, tint, -1);
    if (scale == 1) {
        draw_sprite(target, cell.get(), x, y);
    } else {
        stretch_sprite(target, cell.get(), x, y, GLYPH_SIZE * scale, GLYPH_SIZE * scale);
    }
}

void stamp(BITMAP *target, const glyph &g)
{
    stamp(target, g.symbol, g.x, g.y, colour(g.tint), g.scale);
}

void draw_outlined(BITMAP *target, std::span<const glyph> glyphs, rgb rim)
{
    const int rim_colour = colour(rim);
    // All rims go down before any character, since a rim drawn later would cut into the strokes of
    // a close neighbour. The rim stays one pixel wide at every scale.
    for (const glyph &g : glyphs) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0) {
                    stamp(target, g.symbol, g.x + dx, g.y + dy, rim_colour, g.scale);
                }
            }
        }
    }
    for (const glyph &g : glyphs) {
        stamp(target, g);
    }
}

void draw_layer_outlined(BITMAP *target, BITMAP *layer, int left, int top, rgb rim)
{
    const int mask = mask_colour();
    const int rim_colour = colour(rim);
    for (int y = 0; y < layer->h; ++y) {
        for (int x = 0; x < layer->w; ++x) {
            if (getpixel(layer, x, y) != mask) {
                // Each opaque pixel lays a 3x3 block, which also covers its neighbours' places, so
                // the layer itself has to be drawn last.
                rectfill(target, left + x - 1, top + y - 1, left + x + 1, top + y + 1, rim_colour);
            }
        }
    }
    draw_sprite(target, layer, left, top);
}

namespace {

// Where the middle of a character's ink lies within its 8x8 cell.
struct ink_point {
    double x, y;
};

ink_point ink_centre(char symbol)
{
    const int mask = mask_colour();
    picture cell = make_picture(GLYPH_SIZE, GLYPH_SIZE, mask);
    stamp(cell.get(), symbol, 0, 0, colour(INK), 1);
    // The bounds start inside out, so a character without ink leaves right at -1 and gets the
    // cell's middle instead.
    int left = GLYPH_SIZE, right = -1, top = GLYPH_SIZE, bottom = -1;
    for (int y = 0; y < GLYPH_SIZE; ++y) {
        for (int x = 0; x < GLYPH_SIZE; ++x) {
            if (getpixel(cell.get(), x, y) != mask) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {GLYPH_SIZE / 2.0, GLYPH_SIZE / 2.0};
    }
    // The bounds are inclusive pixels, hence the +1: ink in columns 3 and 4 has its middle at (3 +
    // 4 + 1) / 2 = 4.0.
    return {(left + right + 1) / 2.0, (top + bottom + 1) / 2.0};
}

// The palette must not be empty, as its first entry is the fallback; if a code is listed twice,
// the last entry wins.
rgb paint_of(char code, std::span<const paint_code> palette)
{
    rgb tint = palette.front().tint;
    for (const paint_code &entry : palette) {
        if (entry.code == code) {
            tint = entry.tint;
        }
    }
    return tint;
}

}  // namespace

glyph centred_glyph(char symbol, double x, double y, rgb tint, int scale)
{
    // The ink's offset grows with the scale: for x = 12, ink middle 4.0 and scale 3, the cell
    // starts at 12 - 12 = 0.
    const ink_point ink = ink_centre(symbol);
    return {.symbol = symbol,
            .x = static_cast<int>(std::lround(x - ink.x * scale)),
            .y = static_cast<int>(std::lround(y - ink.y * scale)),
            .tint = tint,
            .scale = scale};
}

std::vector<glyph> art_to_glyphs(std::span<const std::string_view> rows,
                                 std::span<const std::string_view> paint,
                                 std::span<const paint_code> palette, int left, int top,
                                 int scale)
{
    std::vector<glyph> glyphs;
    const int pitch = GLYPH_SIZE * scale;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const char symbol = rows[row][column];
            if (symbol == ' ') {
                continue;
            }
            // Paint rows may be shorter or fewer than the art's; characters beyond them are looked
            // up as a space.
            const bool painted = row < paint.size() && column < paint[row].size();
            glyphs.push_back({.symbol = symbol,
                              .x = left + static_cast<int>(column) * pitch,
                              .y = top + static_cast<int>(row) * pitch,
                              .tint = paint_of(painted ? paint[row][column] : ' ', palette),
                              .scale = scale});
        }
    }
    return glyphs;
}

bool start_drawing()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_pictures: cannot start Allegro: %s\n", allegro_error);
        return false;
    }
    // This must come before the first bitmap or colour is made, because both take their pixel
    // format from it.
    set_color_depth(COLOUR_DEPTH);
    return true;
}
