// make_pictures OUTDIR
//
// Draws the game's nine pictures in ASCII-art style with Allegro's built-in
// 8x8 font and saves them, 24-bit, into OUTDIR.  Runs without a display.
// Magenta is the transparent colour of every sprite; the ground tile is
// fully opaque.

#include <allegro.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------- colours

struct Rgb {
    int red;
    int green;
    int blue;
};

constexpr int kColourDepth = 24;

constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kInk{12, 10, 8};  // dark outline around every character

int colour(Rgb c) { return makecol(c.red, c.green, c.blue); }

int mask_colour() { return colour(kMagenta); }

// ---------------------------------------------------------------- bitmaps

struct BitmapDeleter {
    void operator()(BITMAP* bitmap) const { destroy_bitmap(bitmap); }
};
using Picture = std::unique_ptr<BITMAP, BitmapDeleter>;

Picture make_picture(int width, int height, int fill) {
    BITMAP* bitmap = create_bitmap(width, height);
    if (bitmap == nullptr) {
        throw std::runtime_error("cannot create a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " bitmap");
    }
    clear_to_color(bitmap, fill);
    return Picture(bitmap);
}

// ---------------------------------------------------------------- characters

constexpr int kGlyphSize = 8;  // the built-in font is 8x8

// One character of ASCII art: where its cell's top-left corner goes, its
// colour and how many screen pixels each font pixel becomes.
struct Glyph {
    char symbol;
    int x;
    int y;
    Rgb tint;
    int scale;
};

// Draws one character, scaled, with its magenta surround left transparent.
void stamp(BITMAP* target, char symbol, int x, int y, int tint, int scale) {
    Picture cell = make_picture(kGlyphSize, kGlyphSize, mask_colour());
    const std::array<char, 2> text{symbol, '\0'};
    textout_ex(cell.get(), font, text.data(), 0, 0, tint, -1);
    if (scale == 1) {
        draw_sprite(target, cell.get(), x, y);
    } else {
        stretch_sprite(target, cell.get(), x, y, kGlyphSize * scale, kGlyphSize * scale);
    }
}

// Draws the characters with a one-pixel dark rim first, so that every
// stroke keeps a crisp edge over any ground.
void draw_outlined(BITMAP* target, std::span<const Glyph> glyphs, Rgb rim = kInk) {
    const int rim_colour = colour(rim);
    for (const Glyph& g : glyphs) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0) {
                    stamp(target, g.symbol, g.x + dx, g.y + dy, rim_colour, g.scale);
                }
            }
        }
    }
    for (const Glyph& g : glyphs) {
        stamp(target, g.symbol, g.x, g.y, colour(g.tint), g.scale);
    }
}

// Where the middle of a character's ink lies within its 8x8 cell.
struct InkCentre {
    double x;
    double y;
};

InkCentre ink_centre(char symbol) {
    const int mask = mask_colour();
    Picture cell = make_picture(kGlyphSize, kGlyphSize, mask);
    stamp(cell.get(), symbol, 0, 0, colour(kInk), 1);
    int left = kGlyphSize;
    int right = -1;
    int top = kGlyphSize;
    int bottom = -1;
    for (int y = 0; y < kGlyphSize; ++y) {
        for (int x = 0; x < kGlyphSize; ++x) {
            if (getpixel(cell.get(), x, y) != mask) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {kGlyphSize / 2.0, kGlyphSize / 2.0};
    }
    return {(left + right + 1) / 2.0, (top + bottom + 1) / 2.0};
}

// A character placed so that the middle of its ink falls on (x, y).
Glyph centred_glyph(char symbol, double x, double y, Rgb tint, int scale) {
    const InkCentre ink = ink_centre(symbol);
    return {symbol, static_cast<int>(std::lround(x - ink.x * scale)),
            static_cast<int>(std::lround(y - ink.y * scale)), tint, scale};
}

// A block of ASCII art: rows of characters, and beside them rows of paint
// codes naming each character's colour (see the picture's palette; a code
// not in it takes the palette's first colour).
struct PaintCode {
    char code;
    Rgb tint;
};

std::vector<Glyph> art_to_glyphs(std::span<const std::string_view> rows,
                                 std::span<const std::string_view> paint,
                                 std::span<const PaintCode> palette, int left, int top,
                                 int scale) {
    std::vector<Glyph> glyphs;
    const int pitch = kGlyphSize * scale;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const char symbol = rows[row][column];
            if (symbol == ' ') {
                continue;
            }
            const bool painted = row < paint.size() && column < paint[row].size();
            const char code = painted ? paint[row][column] : ' ';
            Rgb tint = palette.front().tint;
            for (const PaintCode& entry : palette) {
                if (entry.code == code) {
                    tint = entry.tint;
                }
            }
            glyphs.push_back({symbol, left + static_cast<int>(column) * pitch,
                              top + static_cast<int>(row) * pitch, tint, scale});
        }
    }
    return glyphs;
}

// ---------------------------------------------------------------- ground tile

constexpr int kGroundSize = 64;
constexpr int kGroundRowShift = kGlyphSize / 2;
constexpr Rgb kGroundBase{30, 40, 24};  // dark moss

// The ground is a page of faint text: pebbles and tufts of grass, eight rows
// of eight characters, barely lighter than the moss so that everything else
// stands out over it.  Odd rows are set half a character on, so that no
// column of marks lines up, and a character that crosses an edge of the tile
// is drawn again across the opposite edge, so that the tiles meet seamlessly.
Picture draw_ground() {
    constexpr std::array<std::string_view, 8> kText{
        ".   `  ,",
        "  '   . ",
        ",    ;  ",
        "   .   '",
        " `  ,   ",
        ".     ~ ",
        "  ;  .  ",
        "'   `   ",
    };
    constexpr std::array<std::string_view, 8> kPaint{
        "p   p  g",
        "  p   p ",
        "g    g  ",
        "   p   p",
        " p  g   ",
        "p     g ",
        "  g  p  ",
        "p   p   ",
    };
    constexpr std::array<PaintCode, 2> kPalette{{
        {'p', {46, 54, 38}},  // pebbles, greyish
        {'g', {42, 60, 30}},  // grass, greenish
    }};
    Picture tile = make_picture(kGroundSize, kGroundSize, colour(kGroundBase));
    for (Glyph g : art_to_glyphs(kText, kPaint, kPalette, 0, 0, 1)) {
        if ((g.y / kGlyphSize) % 2 == 1) {
            g.x += kGroundRowShift;
        }
        for (const int wrap_x : {0, -kGroundSize}) {
            for (const int wrap_y : {0, -kGroundSize}) {
                stamp(tile.get(), g.symbol, g.x + wrap_x, g.y + wrap_y, colour(g.tint), g.scale);
            }
        }
    }
    return tile;
}

// ---------------------------------------------------------------- enemy

constexpr int kEnemySize = 64;
constexpr int kEnemyEyeScale = 2;

Picture draw_enemy() {
    Picture sprite = make_picture(kEnemySize, kEnemySize, mask_colour());
    constexpr std::array<std::string_view, 8> kBody{
        " /\\  /\\ ",
        "(######)",
        "(  ##  )",
        "(  ##  )",
        "(######)",
        "(#VVVV#)",
        " \\####/ ",
        " /|  |\\ ",
    };
    constexpr std::array<std::string_view, 8> kPaint{
        " hh  hh ",
        "rbbbbbbr",
        "r  bb  r",
        "r  bb  r",
        "rbbbbbbr",
        "rbttttbr",
        " rbbbbr ",
        " rr  rr ",
    };
    constexpr std::array<PaintCode, 4> kPalette{{
        {'b', {200, 40, 60}},    // body
        {'r', {255, 110, 90}},   // rim of the body
        {'h', {245, 235, 190}},  // horns
        {'t', {255, 255, 255}},  // teeth
    }};
    // The art's ink starts a pixel further from the right edge than from the
    // left one; the shift centres the face in its square.
    constexpr int kCentringShift = 1;
    const std::vector<Glyph> body = art_to_glyphs(kBody, kPaint, kPalette, kCentringShift, 0, 1);
    draw_outlined(sprite.get(), body);

    // Each eye fills the gap left for it in rows 2 and 3 of the face.
    constexpr Rgb kEyeColour{255, 235, 40};
    constexpr double kMiddle = kEnemySize / 2.0;
    constexpr double kEyeApart = 15.0;  // from the middle of the face to each eye
    constexpr double kEyeLevel = 3.0 * kGlyphSize;
    const std::array<Glyph, 2> eyes{{
        centred_glyph('@', kMiddle - kEyeApart, kEyeLevel, kEyeColour, kEnemyEyeScale),
        centred_glyph('@', kMiddle + kEyeApart, kEyeLevel, kEyeColour, kEnemyEyeScale),
    }};
    draw_outlined(sprite.get(), eyes);
    return sprite;
}

// ---------------------------------------------------------------- bomb

constexpr int kBombSize = 32;
constexpr int kBombBodyScale = 3;
constexpr int kBombBodySpan = kGlyphSize * kBombBodyScale;
constexpr int kBombBodyLeft = 5;
constexpr int kBombBodyTop = 6;

// Copies the opaque pixels of `layer` onto `target` at (left, top), after
// ringing them with a one-pixel rim.
void draw_layer_outlined(BITMAP* target, BITMAP* layer, int left, int top, Rgb rim) {
    const int mask = mask_colour();
    const int rim_colour = colour(rim);
    for (int y = 0; y < layer->h; ++y) {
        for (int x = 0; x < layer->w; ++x) {
            if (getpixel(layer, x, y) != mask) {
                rectfill(target, left + x - 1, top + y - 1, left + x + 1, top + y + 1, rim_colour);
            }
        }
    }
    draw_sprite(target, layer, left, top);
}

// The ball: a big O whose hole is filled, so it reads as a solid shell.
Picture draw_bomb_body() {
    constexpr Rgb kShell{88, 92, 118};
    constexpr Rgb kCore{44, 46, 62};
    constexpr Rgb kShine{235, 235, 245};
    Picture body = make_picture(kBombBodySpan, kBombBodySpan, mask_colour());
    stamp(body.get(), 'O', 0, 0, colour(kShell), kBombBodyScale);
    constexpr int kHoleCentre = kBombBodySpan / 2 - 1;
    floodfill(body.get(), kHoleCentre, kHoleCentre, colour(kCore));
    constexpr int kShineAt = 4;  // a glint on the upper left of the shell
    stamp(body.get(), '\'', kShineAt, kShineAt, colour(kShine), 1);
    return body;
}

Picture draw_bomb() {
    Picture sprite = make_picture(kBombSize, kBombSize, mask_colour());
    constexpr Rgb kRim{215, 215, 225};
    const Picture body = draw_bomb_body();
    draw_layer_outlined(sprite.get(), body.get(), kBombBodyLeft, kBombBodyTop, kRim);

    constexpr Rgb kFuse{210, 160, 100};
    constexpr Rgb kSpark{255, 220, 40};
    // The fuse leans out of the top of the ball, the spark sits on its tip.
    constexpr int kFuseLeft = 17;
    constexpr int kFuseTop = 3;
    constexpr int kSparkLeft = kFuseLeft + 6;
    constexpr int kSparkTop = kFuseTop - 4;
    constexpr std::array<Glyph, 2> kFuseAndSpark{{
        {'/', kFuseLeft, kFuseTop, kFuse, 1},
        {'*', kSparkLeft, kSparkTop, kSpark, 1},
    }};
    draw_outlined(sprite.get(), kFuseAndSpark);
    return sprite;
}

// ---------------------------------------------------------------- explosion

constexpr int kBlastSize = 202;
constexpr double kBlastCentre = kBlastSize / 2.0;  // the centre of the bomb that blew
constexpr int kBlastInnerRadius = 16;  // the first ring, just outside the core
constexpr int kBlastRingGap = 9;       // pixels between neighbouring rings
constexpr int kBlastRings = 9;         // so the outermost ring has radius 88
constexpr double kBlastSpacing = 9.0;  // pixels between characters in a ring
constexpr int kBlastCoreScale = 2;

struct BlastRing {
    char symbol;
    Rgb tint;
};

// From the hot middle outwards.
constexpr std::array<BlastRing, kBlastRings> kBlastRingLook{{
    {'#', {255, 250, 190}},
    {'#', {255, 235, 90}},
    {'@', {255, 215, 50}},
    {'*', {255, 185, 35}},
    {'*', {255, 150, 25}},
    {'x', {250, 115, 20}},
    {'+', {240, 80, 20}},
    {'*', {215, 50, 15}},
    {'.', {190, 30, 10}},
}};

constexpr Rgb kBlastCore{255, 255, 235};

// Count of characters in a ring, a multiple of four so the blast keeps its
// mirror symmetry.
int ring_count(int radius) {
    const double around = 2.0 * std::numbers::pi * radius / kBlastSpacing;
    const int quarters = static_cast<int>(std::lround(around / 4.0));
    return 4 * (quarters < 1 ? 1 : quarters);
}

std::vector<Glyph> blast_glyphs() {
    std::vector<Glyph> glyphs;
    for (int ring = 0; ring < kBlastRings; ++ring) {
        const int radius = kBlastInnerRadius + ring * kBlastRingGap;
        const int count = ring_count(radius);
        // Odd rings are turned by half a step so the characters interleave.
        const double phase = (ring % 2 == 0) ? 0.0 : 0.5;
        const BlastRing& look = kBlastRingLook.at(static_cast<std::size_t>(ring));
        for (int i = 0; i < count; ++i) {
            const double angle = 2.0 * std::numbers::pi * (i + phase) / count;
            glyphs.push_back(centred_glyph(look.symbol, kBlastCentre + radius * std::cos(angle),
                                           kBlastCentre + radius * std::sin(angle), look.tint, 1));
        }
    }
    glyphs.push_back(centred_glyph('#', kBlastCentre, kBlastCentre, kBlastCore, kBlastCoreScale));
    return glyphs;
}

// No rim here: the blast is bright enough on its own, and a rim would clog
// the small gaps that make its characters readable.
Picture draw_explosion() {
    Picture sprite = make_picture(kBlastSize, kBlastSize, mask_colour());
    for (const Glyph& g : blast_glyphs()) {
        stamp(sprite.get(), g.symbol, g.x, g.y, colour(g.tint), g.scale);
    }
    return sprite;
}

// ---------------------------------------------------------------- rails
//
// A rail part is a line of text along its centre line: the rail is written
// with the shape's own character ('-', '/', '\' or '|') at the font's pitch,
// twelve to a part, over four wooden sleepers laid across the rail.  The rail's characters sit on the centre line itself,
// and only they reach the cell's edges: a diagonal part meets its neighbour at
// a corner of its cell, where nothing drawn beside the centre line could
// join, while the centre lines of two neighbours always meet.  So the rail
// runs on into the next part at every turn, its dark rim closing the font's
// small gaps into one line; the sleepers stay clear of the edges.

constexpr int kRailPartSize = 96;
constexpr int kRailGlyphs = kRailPartSize / kGlyphSize;  // the rail's characters, corner to corner
constexpr int kSleepersPerPart = 4;
constexpr int kBigSleeperScale = 3;
constexpr double kSleeperHalf = kGlyphSize / 2.0;  // from a split sleeper's middle to each half

constexpr Rgb kRail{215, 215, 225};
constexpr Rgb kSleeper{150, 102, 58};

// One of the four rail pictures: its characters, where the rail's first
// character goes and the step to the next, and its centre line.
struct RailShape {
    char rail;       // the character the rail is written with
    char sleeper;    // the character laid across it
    bool split;      // the sleeper is two bold characters, else one three times the size
    int first_x;     // top-left corner of the rail's first character
    int first_y;
    int pitch_x;     // from one rail character to the next
    int pitch_y;
    int bold_x;      // where each rail character is struck a second time
    int bold_y;
    double start_x;  // the centre line, from where the track comes in...
    double start_y;
    double end_x;    // ...to where it leaves
    double end_y;
};

// The font draws '-' on its fourth row, '|' in its fourth and fifth columns,
// '/' and '\' corner to corner in the top-left 7 x 7.  These corners put each
// stroke on the centre line, and striking '-', '/' and '\' a second time a
// pixel aside, as a printer makes bold type, widens them evenly about it.
constexpr RailShape kDashShape{'-', '|', false, 0, 44, kGlyphSize, 0, 0, 1, 0.0, 48.0, 96.0, 48.0};
constexpr RailShape kSlashShape{'/', '\\', true, 1, 88, kGlyphSize, -kGlyphSize, 1, 0,
                                0.0, 96.0, 96.0, 0.0};
constexpr RailShape kAntislashShape{'\\', '/', true, -1, 0, kGlyphSize, kGlyphSize, 1, 0,
                                    0.0, 0.0, 96.0, 96.0};
constexpr RailShape kPipeShape{'|', '=', false, 44, 0, 0, kGlyphSize, 0, 0, 48.0, 96.0, 48.0, 0.0};

// Sleepers at the middles of four equal stretches, so that along straight
// track they keep their spacing from one part to the next.  Across a straight
// rail a sleeper is one character three times the size, the rail passing through the
// gap the font leaves in the middle of '|' and of '='; across a diagonal rail
// it is two characters end to end, struck bold like the rail, since the font's
// '/' and '\' grown end thinner than they start.
std::vector<Glyph> sleeper_glyphs(const RailShape& shape) {
    const double dx = shape.end_x - shape.start_x;
    const double dy = shape.end_y - shape.start_y;
    // A step across the rail from the sleeper's middle to the middle of a half.
    const double across_x = -std::copysign(kSleeperHalf, dy);
    const double across_y = std::copysign(kSleeperHalf, dx);
    std::vector<Glyph> sleepers;
    for (int i = 0; i < kSleepersPerPart; ++i) {
        const double along = (2.0 * i + 1.0) / (2.0 * kSleepersPerPart);
        const double x = shape.start_x + along * dx;
        const double y = shape.start_y + along * dy;
        if (!shape.split) {
            sleepers.push_back(centred_glyph(shape.sleeper, x, y, kSleeper, kBigSleeperScale));
            continue;
        }
        for (const double side : {-1.0, 1.0}) {
            Glyph half = centred_glyph(shape.sleeper, x + side * across_x, y + side * across_y,
                                       kSleeper, 1);
            sleepers.push_back(half);
            half.x += shape.bold_x;
            half.y += shape.bold_y;
            sleepers.push_back(half);
        }
    }
    return sleepers;
}

std::vector<Glyph> rail_glyphs(const RailShape& shape) {
    std::vector<Glyph> rail;
    for (int i = 0; i < kRailGlyphs; ++i) {
        const int x = shape.first_x + i * shape.pitch_x;
        const int y = shape.first_y + i * shape.pitch_y;
        rail.push_back({shape.rail, x, y, kRail, 1});
        if (shape.bold_x != 0 || shape.bold_y != 0) {
            rail.push_back({shape.rail, x + shape.bold_x, y + shape.bold_y, kRail, 1});
        }
    }
    return rail;
}

Picture draw_rail(const RailShape& shape) {
    Picture sprite = make_picture(kRailPartSize, kRailPartSize, mask_colour());
    draw_outlined(sprite.get(), sleeper_glyphs(shape));
    draw_outlined(sprite.get(), rail_glyphs(shape));
    return sprite;
}

Picture draw_dash() { return draw_rail(kDashShape); }

Picture draw_pipe() { return draw_rail(kPipeShape); }

Picture draw_slash() { return draw_rail(kSlashShape); }

Picture draw_antislash() { return draw_rail(kAntislashShape); }

// ---------------------------------------------------------------- train

constexpr int kTrainWidth = 136;
constexpr int kTrainHeight = 36;
constexpr int kTrainTop = 2;  // four rows of characters, centred on row 18
constexpr int kVehicleColumns = 5;
constexpr int kVehiclePitch = (kVehicleColumns + 1) * kGlyphSize;  // a vehicle and its coupling

// A solid panel behind a vehicle's characters, so it reads as one body.
struct Panel {
    int left;
    int top;
    int right;
    int bottom;
    Rgb tint;
};

constexpr Rgb kFirstWagonPanel{30, 62, 125};
constexpr Rgb kSecondWagonPanel{26, 88, 36};
constexpr Rgb kLocomotivePanel{115, 28, 22};

// Left and right edges of the ink of the '|' walls at a vehicle's ends.
constexpr int kWallInkLeft = 3;
constexpr int kWallInkRight = (kVehicleColumns - 1) * kGlyphSize + 4;
constexpr int kRoofInk = kTrainTop + 5;       // just under the roof line
constexpr int kFloorInk = kTrainTop + 23;     // the floor line, a '_' in row 2
constexpr int kCabRight = 2 * kGlyphSize + 4; // the locomotive's cab ends at its third column
constexpr int kBoilerTop = kTrainTop + 8;

constexpr std::array<Panel, 4> kTrainPanels{{
    {kWallInkLeft, kRoofInk, kWallInkRight, kFloorInk, kFirstWagonPanel},
    {kVehiclePitch + kWallInkLeft, kRoofInk, kVehiclePitch + kWallInkRight, kFloorInk,
     kSecondWagonPanel},
    {2 * kVehiclePitch + kWallInkLeft, kRoofInk, 2 * kVehiclePitch + kCabRight, kFloorInk,
     kLocomotivePanel},
    {2 * kVehiclePitch + kCabRight, kBoilerTop, 2 * kVehiclePitch + kWallInkRight, kFloorInk,
     kLocomotivePanel},
}};

Picture draw_train() {
    // Two wagons and the locomotive, heading right.
    constexpr std::array<std::string_view, 4> kTrain{
        ".---. .---. .-. n",
        "|[ ]| |[ ]| |#|==",
        "|___|=|___|=|___>",
        " o o   o o   O-O ",
    };
    constexpr std::array<std::string_view, 4> kPaint{
        "aaaaa bbbbb lll s",
        "awwwa bwwwb lwlll",
        "aaaaacbbbbbcllllf",
        " k k   k k   kkk ",
    };
    constexpr std::array<PaintCode, 8> kPalette{{
        {'l', {250, 90, 60}},    // locomotive
        {'a', {100, 170, 255}},  // first wagon
        {'b', {110, 230, 110}},  // second wagon
        {'w', {255, 240, 150}},  // lit windows
        {'c', {200, 200, 200}},  // couplings
        {'k', {235, 235, 235}},  // wheels
        {'s', {255, 200, 40}},   // chimney
        {'f', {255, 230, 60}},   // front
    }};
    Picture layer = make_picture(kTrainWidth, kTrainHeight, mask_colour());
    for (const Panel& panel : kTrainPanels) {
        rectfill(layer.get(), panel.left, panel.top, panel.right, panel.bottom, colour(panel.tint));
    }
    for (const Glyph& g : art_to_glyphs(kTrain, kPaint, kPalette, 0, kTrainTop, 1)) {
        stamp(layer.get(), g.symbol, g.x, g.y, colour(g.tint), g.scale);
    }
    Picture sprite = make_picture(kTrainWidth, kTrainHeight, mask_colour());
    // The art's ink starts a pixel further from the left end than it stops
    // from the right one; the shift centres the train on its turning point.
    constexpr int kCentringShift = -1;
    draw_layer_outlined(sprite.get(), layer.get(), kCentringShift, 0, kInk);
    return sprite;
}

// ---------------------------------------------------------------- saving

using Drawer = Picture (*)();
using Saver = int (*)(const char*, BITMAP*, const RGB*);

struct PictureFile {
    const char* name;
    Drawer draw;
    Saver save;
};

int save_as_bmp(const char* path, BITMAP* bitmap, const RGB* palette) {
    return save_bmp(path, bitmap, palette);
}

int save_as_tga(const char* path, BITMAP* bitmap, const RGB* palette) {
    return save_tga(path, bitmap, palette);
}

constexpr std::array<PictureFile, 9> kPictureFiles{{
    {"bground.tga", draw_ground, save_as_tga},
    {"enemy.bmp", draw_enemy, save_as_bmp},
    {"bomb.bmp", draw_bomb, save_as_bmp},
    {"explosion.bmp", draw_explosion, save_as_bmp},
    {"dash.bmp", draw_dash, save_as_bmp},
    {"slash.bmp", draw_slash, save_as_bmp},
    {"antislash.bmp", draw_antislash, save_as_bmp},
    {"pipe.bmp", draw_pipe, save_as_bmp},
    {"lomomo.bmp", draw_train, save_as_bmp},
}};

bool write_pictures(const std::string& directory) {
    bool all_saved = true;
    for (const PictureFile& file : kPictureFiles) {
        const Picture picture = file.draw();
        const std::string path = directory + "/" + file.name;
        if (file.save(path.c_str(), picture.get(), nullptr) != 0) {
            std::fprintf(stderr, "make_pictures: cannot save %s\n", path.c_str());
            all_saved = false;
        }
    }
    return all_saved;
}


// ---------------------------------------------------------------- desktop icon
//
// make_pictures --icons OUTDIR writes OUTDIR/NxN/gvx.png for every size the
// desktop's icon theme looks in: a monster's face on the game's ground, on a
// square with rounded corners.  The art is drawn once at the pictures' own
// scale and resampled for each size, so every size shows the same picture.

constexpr std::string_view kIconsOption = "--icons";
constexpr int kIconArtSize = kEnemySize;  // the face fills the art's square
constexpr std::array<int, 8> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};
constexpr double kIconCornerRadius = 9.0;  // in pixels of the art
constexpr double kIconFrameWidth = 2.0;    // the dark frame inside the edge
constexpr int kOpaque = 255;

struct Rgba {
    double red;
    double green;
    double blue;
    double alpha;  // 0 transparent .. 1 opaque; the colour is not premultiplied
};

// A square of pixels, row after row.
struct IconCanvas {
    int size;
    std::vector<Rgba> pixels;

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y * size + x)]; }
    const Rgba& at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * size + x)];
    }
};

// How far a point lies outside the rounded square of side `size` (negative
// inside), in pixels.
double outside_rounded_square(double x, double y, double size) {
    const double inner = size / 2.0 - kIconCornerRadius;
    const double dx = std::max(std::fabs(x - size / 2.0) - inner, 0.0);
    const double dy = std::max(std::fabs(y - size / 2.0) - inner, 0.0);
    return std::hypot(dx, dy) - kIconCornerRadius;
}

// The monster on a ground tile, as an opaque picture of the art's size.
Picture draw_icon_scene() {
    Picture scene = draw_ground();
    const Picture face = draw_enemy();
    draw_sprite(scene.get(), face.get(), 0, 0);
    return scene;
}

IconCanvas icon_art() {
    const Picture scene = draw_icon_scene();
    const Rgb frame = kInk;
    IconCanvas art{kIconArtSize, std::vector<Rgba>(kIconArtSize * kIconArtSize)};
    for (int y = 0; y < kIconArtSize; ++y) {
        for (int x = 0; x < kIconArtSize; ++x) {
            // Judge each pixel by its centre, so the corners come out round.
            const double edge = outside_rounded_square(x + 0.5, y + 0.5, kIconArtSize);
            const int pixel = getpixel(scene.get(), x, y);
            Rgba& out = art.at(x, y);
            if (edge > 0.0) {
                out = {0.0, 0.0, 0.0, 0.0};
            } else if (edge > -kIconFrameWidth) {
                out = {double(frame.red), double(frame.green), double(frame.blue), 1.0};
            } else {
                out = {double(getr(pixel)), double(getg(pixel)), double(getb(pixel)), 1.0};
            }
        }
    }
    return art;
}

// Length of the overlap of [a0, a1) and [b0, b1).
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Area-weighted resampling: each new pixel is the average of the art's
// pixels under it, weighted by how much of them it covers and by their
// opacity.  An enlargement by a whole factor keeps the art's hard pixels.
IconCanvas resample(const IconCanvas& art, int size) {
    IconCanvas icon{size, std::vector<Rgba>(static_cast<std::size_t>(size * size))};
    const double step = static_cast<double>(art.size) / size;
    for (int y = 0; y < size; ++y) {
        const double top = y * step;
        const double bottom = top + step;
        for (int x = 0; x < size; ++x) {
            const double left = x * step;
            const double right = left + step;
            Rgba sum{0.0, 0.0, 0.0, 0.0};
            for (int sy = static_cast<int>(top); sy < art.size && sy < bottom; ++sy) {
                const double height = overlap(top, bottom, sy, sy + 1);
                for (int sx = static_cast<int>(left); sx < art.size && sx < right; ++sx) {
                    const Rgba& p = art.at(sx, sy);
                    const double weight = height * overlap(left, right, sx, sx + 1) * p.alpha;
                    sum.red += p.red * weight;
                    sum.green += p.green * weight;
                    sum.blue += p.blue * weight;
                    sum.alpha += weight;
                }
            }
            Rgba& out = icon.at(x, y);
            out.alpha = sum.alpha / (step * step);
            if (sum.alpha > 0.0) {
                out.red = sum.red / sum.alpha;
                out.green = sum.green / sum.alpha;
                out.blue = sum.blue / sum.alpha;
            }
        }
    }
    return icon;
}

png_byte to_byte(double value) {
    return static_cast<png_byte>(std::clamp(std::lround(value), 0L, 255L));
}

std::vector<png_byte> rgba_rows(const IconCanvas& icon) {
    constexpr int kChannels = 4;
    std::vector<png_byte> bytes;
    bytes.reserve(static_cast<std::size_t>(icon.size * icon.size * kChannels));
    for (const Rgba& p : icon.pixels) {
        bytes.push_back(to_byte(p.red));
        bytes.push_back(to_byte(p.green));
        bytes.push_back(to_byte(p.blue));
        bytes.push_back(to_byte(p.alpha * kOpaque));
    }
    return bytes;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes an 8-bit RGBA PNG; false when the file cannot be written.
bool save_png(const std::string& path, const IconCanvas& icon) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> bytes = rgba_rows(icon);
    std::vector<png_bytep> rows;
    const std::size_t stride = static_cast<std::size_t>(icon.size) * 4;
    for (int y = 0; y < icon.size; ++y) {
        rows.push_back(bytes.data() + static_cast<std::size_t>(y) * stride);
    }
    // libpng reports its errors by a long jump back here; nothing below owns
    // a destructor that the jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(icon.size),
                 static_cast<png_uint_32>(icon.size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_icons(const std::string& directory) {
    const IconCanvas art = icon_art();
    bool all_saved = true;
    for (const int size : kIconSizes) {
        const std::string folder =
            directory + "/" + std::to_string(size) + "x" + std::to_string(size);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = folder + "/gvx.png";
        if (error || !save_png(path, resample(art, size))) {
            std::fprintf(stderr, "make_pictures: cannot save %s\n", path.c_str());
            all_saved = false;
        }
    }
    return all_saved;
}

int icon_main(const char* directory) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_pictures: cannot start Allegro: %s\n", allegro_error);
        return EXIT_FAILURE;
    }
    set_color_depth(kColourDepth);
    try {
        return write_icons(directory) ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_pictures: %s\n", error.what());
        return EXIT_FAILURE;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::string_view(argv[1]) == kIconsOption) {
        return icon_main(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "make_pictures");
        return EXIT_FAILURE;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make_pictures: cannot start Allegro: %s\n", allegro_error);
        return EXIT_FAILURE;
    }
    set_color_depth(kColourDepth);
    try {
        return write_pictures(argv[1]) ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_pictures: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
END_OF_MAIN()
