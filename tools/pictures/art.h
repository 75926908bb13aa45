// art.h - the picture tool's ASCII-art kit: colours, bitmaps that free
// themselves, and characters of the library's 8x8 font drawn scaled, tinted
// and ringed with a dark rim.  Shared by the world pictures and the icons.
#pragma once

#include <allegro.h>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct rgb {
    int red, green, blue;  // 0 to 255
};

constexpr int COLOUR_DEPTH = 24;  // every picture is saved 24-bit
constexpr rgb MASK_RGB{255, 0, 255};  // magenta: the sprites' transparent colour
constexpr rgb INK{12, 10, 8};         // dark outline around every character
constexpr int GLYPH_SIZE = 8;         // the built-in font is 8x8

int colour(rgb c);
int mask_colour();

struct bitmap_deleter {
    void operator()(BITMAP *bitmap) const { destroy_bitmap(bitmap); }
};
using picture = std::unique_ptr<BITMAP, bitmap_deleter>;

// A width x height bitmap of the current colour depth filled with `fill`;
// throws std::runtime_error when the library cannot make it.
picture make_picture(int width, int height, int fill);

// One character of ASCII art: where its cell's top-left corner goes, its
// colour and how many pixels each font pixel becomes.
struct glyph {
    char symbol;
    int x, y;
    rgb tint;
    int scale;
};

// Draws one character, scaled, with its magenta surround left transparent.
void stamp(BITMAP *target, char symbol, int x, int y, int tint, int scale);
void stamp(BITMAP *target, const glyph &g);
// Draws the characters with a one-pixel rim first, so that every stroke
// keeps a crisp edge over any ground.
void draw_outlined(BITMAP *target, std::span<const glyph> glyphs, rgb rim = INK);
// Copies the opaque pixels of `layer` onto `target` at (left, top), after
// ringing them with a one-pixel rim.
void draw_layer_outlined(BITMAP *target, BITMAP *layer, int left, int top, rgb rim);

// A character placed so that the middle of its ink falls on (x, y).
glyph centred_glyph(char symbol, double x, double y, rgb tint, int scale);

// A block of ASCII art is rows of characters, and beside them rows of paint
// codes naming each character's colour in the picture's palette; a code not
// in the palette takes its first colour.
struct paint_code {
    char code;
    rgb tint;
};
std::vector<glyph> art_to_glyphs(std::span<const std::string_view> rows,
                                 std::span<const std::string_view> paint,
                                 std::span<const paint_code> palette, int left, int top,
                                 int scale);

// Starts the library without a display, at the pictures' colour depth; false,
// with the reason on standard error, when it cannot.
bool start_drawing();
