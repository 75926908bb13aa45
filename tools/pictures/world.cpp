// world.cpp - the nine pictures of the world in ASCII-art style: the ground
// tile, the monster, the bomb and its blast, the four rail parts and the
// train.  Magenta is the transparent colour of every sprite.
#include "world.h"

#include "picture_names.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// ---- ground tile ----

constexpr int GROUND_ROW_SHIFT = GLYPH_SIZE / 2;
constexpr rgb GROUND_BASE{30, 40, 24};  // dark moss

}  // namespace

// The ground is a page of faint text: pebbles and tufts of grass, eight rows
// of eight characters, barely lighter than the moss so that everything else
// stands out over it.  Odd rows are set half a character on, so that no
// column of marks lines up, and a character that crosses an edge of the tile
// is drawn again across the opposite edge, so that the tiles meet seamlessly.
picture draw_ground()
{
    constexpr std::array<std::string_view, 8> text{
        ".   `  ,",
        "  '   . ",
        ",    ;  ",
        "   .   '",
        " `  ,   ",
        ".     ~ ",
        "  ;  .  ",
        "'   `   ",
    };
    constexpr std::array<std::string_view, 8> paint{
        "p   p  g",
        "  p   p ",
        "g    g  ",
        "   p   p",
        " p  g   ",
        "p     g ",
        "  g  p  ",
        "p   p   ",
    };
    constexpr std::array<paint_code, 2> palette{{
        {'p', {46, 54, 38}},  // pebbles, greyish
        {'g', {42, 60, 30}},  // grass, greenish
    }};
    picture tile = make_picture(GROUND_SIZE, GROUND_SIZE, colour(GROUND_BASE));
    for (glyph g : art_to_glyphs(text, paint, palette, 0, 0, 1)) {
        if ((g.y / GLYPH_SIZE) % 2 == 1) {
            g.x += GROUND_ROW_SHIFT;
        }
        for (const int wrap_x : {0, -GROUND_SIZE}) {
            for (const int wrap_y : {0, -GROUND_SIZE}) {
                stamp(tile.get(), g.symbol, g.x + wrap_x, g.y + wrap_y, colour(g.tint), g.scale);
            }
        }
    }
    return tile;
}

// ---- enemy ----

picture draw_enemy()
{
    constexpr int eye_scale = 2;
    picture sprite = make_picture(ENEMY_PICTURE_SIZE, ENEMY_PICTURE_SIZE, mask_colour());
    constexpr std::array<std::string_view, 8> body{
        " /\\  /\\ ",
        "(######)",
        "(  ##  )",
        "(  ##  )",
        "(######)",
        "(#VVVV#)",
        " \\####/ ",
        " /|  |\\ ",
    };
    constexpr std::array<std::string_view, 8> paint{
        " hh  hh ",
        "rbbbbbbr",
        "r  bb  r",
        "r  bb  r",
        "rbbbbbbr",
        "rbttttbr",
        " rbbbbr ",
        " rr  rr ",
    };
    constexpr std::array<paint_code, 4> palette{{
        {'b', {200, 40, 60}},    // body
        {'r', {255, 110, 90}},   // rim of the body
        {'h', {245, 235, 190}},  // horns
        {'t', {255, 255, 255}},  // teeth
    }};
    // The art's ink starts a pixel further from the right edge than from the
    // left one; the shift centres the face in its square.
    constexpr int centring_shift = 1;
    draw_outlined(sprite.get(), art_to_glyphs(body, paint, palette, centring_shift, 0, 1));

    // Each eye fills the gap left for it in rows 2 and 3 of the face.
    constexpr rgb eye_colour{255, 235, 40};
    constexpr double middle = ENEMY_PICTURE_SIZE / 2.0;
    constexpr double eye_apart = 15.0;  // from the middle of the face to each eye
    constexpr double eye_level = 3.0 * GLYPH_SIZE;
    const std::array<glyph, 2> eyes{{
        centred_glyph('@', middle - eye_apart, eye_level, eye_colour, eye_scale),
        centred_glyph('@', middle + eye_apart, eye_level, eye_colour, eye_scale),
    }};
    draw_outlined(sprite.get(), eyes);
    return sprite;
}

namespace {

// ---- bomb ----

constexpr int BOMB_PICTURE_SIZE = 32;
constexpr int BOMB_BODY_SCALE = 3;
constexpr int BOMB_BODY_SPAN = GLYPH_SIZE * BOMB_BODY_SCALE;
constexpr int BOMB_BODY_LEFT = 5;
constexpr int BOMB_BODY_TOP = 6;

// The ball: a big O whose hole is filled, so it reads as a solid shell.
picture draw_bomb_body()
{
    constexpr rgb shell{88, 92, 118};
    constexpr rgb core{44, 46, 62};
    constexpr rgb shine{235, 235, 245};
    picture body = make_picture(BOMB_BODY_SPAN, BOMB_BODY_SPAN, mask_colour());
    stamp(body.get(), 'O', 0, 0, colour(shell), BOMB_BODY_SCALE);
    constexpr int hole_centre = BOMB_BODY_SPAN / 2 - 1;
    floodfill(body.get(), hole_centre, hole_centre, colour(core));
    constexpr int shine_at = 4;  // a glint on the upper left of the shell
    stamp(body.get(), '\'', shine_at, shine_at, colour(shine), 1);
    return body;
}

picture draw_bomb()
{
    picture sprite = make_picture(BOMB_PICTURE_SIZE, BOMB_PICTURE_SIZE, mask_colour());
    constexpr rgb rim{215, 215, 225};
    const picture body = draw_bomb_body();
    draw_layer_outlined(sprite.get(), body.get(), BOMB_BODY_LEFT, BOMB_BODY_TOP, rim);

    // The fuse leans out of the top of the ball, the spark sits on its tip.
    constexpr rgb fuse{210, 160, 100};
    constexpr rgb spark{255, 220, 40};
    constexpr int fuse_left = 17;
    constexpr int fuse_top = 3;
    constexpr std::array<glyph, 2> fuse_and_spark{{
        {.symbol = '/', .x = fuse_left, .y = fuse_top, .tint = fuse, .scale = 1},
        {.symbol = '*', .x = fuse_left + 6, .y = fuse_top - 4, .tint = spark, .scale = 1},
    }};
    draw_outlined(sprite.get(), fuse_and_spark);
    return sprite;
}

// ---- explosion ----

constexpr int BLAST_SIZE = 202;
constexpr double BLAST_CENTRE = BLAST_SIZE / 2.0;  // the centre of the bomb that blew
constexpr int BLAST_INNER_RADIUS = 16;  // the first ring, just outside the core
constexpr int BLAST_RING_GAP = 9;       // pixels between neighbouring rings
constexpr int BLAST_RINGS = 9;          // so the outermost ring has radius 88
constexpr double BLAST_SPACING = 9.0;   // pixels between characters in a ring
constexpr int BLAST_CORE_SCALE = 2;
constexpr rgb BLAST_CORE{255, 255, 235};

struct blast_ring {
    char symbol;
    rgb tint;
};

// From the hot middle outwards.
constexpr std::array<blast_ring, BLAST_RINGS> BLAST_RING_LOOK{{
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

// Count of characters in a ring, a multiple of four so the blast keeps its
// mirror symmetry.
int ring_count(int radius)
{
    const double around = 2.0 * std::numbers::pi * radius / BLAST_SPACING;
    const int quarters = static_cast<int>(std::lround(around / 4.0));
    return 4 * (quarters < 1 ? 1 : quarters);
}

std::vector<glyph> blast_glyphs()
{
    std::vector<glyph> glyphs;
    for (int ring = 0; ring < BLAST_RINGS; ++ring) {
        const int radius = BLAST_INNER_RADIUS + ring * BLAST_RING_GAP;
        const int count = ring_count(radius);
        // Odd rings are turned by half a step so the characters interleave.
        const double phase = (ring % 2 == 0) ? 0.0 : 0.5;
        const blast_ring &look = BLAST_RING_LOOK.at(static_cast<std::size_t>(ring));
        for (int i = 0; i < count; ++i) {
            const double angle = 2.0 * std::numbers::pi * (i + phase) / count;
            glyphs.push_back(centred_glyph(look.symbol, BLAST_CENTRE + radius * std::cos(angle),
                                           BLAST_CENTRE + radius * std::sin(angle), look.tint, 1));
        }
    }
    glyphs.push_back(centred_glyph('#', BLAST_CENTRE, BLAST_CENTRE, BLAST_CORE, BLAST_CORE_SCALE));
    return glyphs;
}

// No rim here: the blast is bright enough on its own, and a rim would clog
// the small gaps that make its characters readable.
picture draw_explosion()
{
    picture sprite = make_picture(BLAST_SIZE, BLAST_SIZE, mask_colour());
    for (const glyph &g : blast_glyphs()) {
        stamp(sprite.get(), g);
    }
    return sprite;
}

// ---- rails ----
//
// A rail part is a line of text along its centre line: the rail is written
// with the shape's own character ('-', '/', '\' or '|') at the font's pitch,
// twelve to a part, over four wooden sleepers laid across the rail.  The
// rail's characters sit on the centre line itself, and only they reach the
// cell's edges: a diagonal part meets its neighbour at a corner of its cell,
// where nothing drawn beside the centre line could join, while the centre
// lines of two neighbours always meet.  So the rail runs on into the next part
// at every turn, its dark rim closing the font's small gaps into one line; the
// sleepers stay clear of the edges.

constexpr int RAIL_PART_SIZE = 96;
constexpr int RAIL_GLYPHS = RAIL_PART_SIZE / GLYPH_SIZE;  // the rail's characters, corner to corner
constexpr int SLEEPERS_PER_PART = 4;
constexpr int BIG_SLEEPER_SCALE = 3;
constexpr double SLEEPER_HALF = GLYPH_SIZE / 2.0;  // from a split sleeper's middle to each half

constexpr rgb RAIL{215, 215, 225};
constexpr rgb SLEEPER{150, 102, 58};

struct offset {
    int x, y;  // px
};

struct place {
    double x, y;  // px
};

// One of the four rail pictures: its characters, where the rail's first
// character goes and the step to the next, and its centre line.
struct rail_shape {
    char rail;       // the character the rail is written with
    char sleeper;    // the character laid across it
    bool split;      // the sleeper is two bold characters, else one three times the size
    offset first;    // top-left corner of the rail's first character
    offset pitch;    // from one rail character to the next
    offset bold;     // where each rail character is struck a second time
    place start;     // the centre line, from where the track comes in...
    place end;       // ...to where it leaves
};

// The font draws '-' on its fourth row, '|' in its fourth and fifth columns,
// '/' and '\' corner to corner in the top-left 7 x 7.  These corners put each
// stroke on the centre line, and striking '-', '/' and '\' a second time a
// pixel aside, as a printer makes bold type, widens them evenly about it.
constexpr rail_shape DASH_SHAPE{.rail = '-', .sleeper = '|', .split = false,
                                .first = {0, 44}, .pitch = {GLYPH_SIZE, 0}, .bold = {0, 1},
                                .start = {0.0, 48.0}, .end = {96.0, 48.0}};
constexpr rail_shape SLASH_SHAPE{.rail = '/', .sleeper = '\\', .split = true,
                                 .first = {1, 88}, .pitch = {GLYPH_SIZE, -GLYPH_SIZE},
                                 .bold = {1, 0}, .start = {0.0, 96.0}, .end = {96.0, 0.0}};
constexpr rail_shape ANTISLASH_SHAPE{.rail = '\\', .sleeper = '/', .split = true,
                                     .first = {-1, 0}, .pitch = {GLYPH_SIZE, GLYPH_SIZE},
                                     .bold = {1, 0}, .start = {0.0, 0.0}, .end = {96.0, 96.0}};
constexpr rail_shape PIPE_SHAPE{.rail = '|', .sleeper = '=', .split = false,
                                .first = {44, 0}, .pitch = {0, GLYPH_SIZE}, .bold = {0, 0},
                                .start = {48.0, 96.0}, .end = {48.0, 0.0}};

// Sleepers at the middles of four equal stretches, so that along straight
// track they keep their spacing from one part to the next.  Across a straight
// rail a sleeper is one character three times the size, the rail passing
// through the gap the font leaves in the middle of '|' and of '='; across a
// diagonal rail it is two characters end to end, struck bold like the rail,
// since the font's '/' and '\' grown end thinner than they start.
std::vector<glyph> sleeper_glyphs(const rail_shape &shape)
{
    const double dx = shape.end.x - shape.start.x;
    const double dy = shape.end.y - shape.start.y;
    // A step across the rail from the sleeper's middle to the middle of a half.
    const double across_x = -std::copysign(SLEEPER_HALF, dy);
    const double across_y = std::copysign(SLEEPER_HALF, dx);
    std::vector<glyph> sleepers;
    for (int i = 0; i < SLEEPERS_PER_PART; ++i) {
        const double along = (2.0 * i + 1.0) / (2.0 * SLEEPERS_PER_PART);
        const double x = shape.start.x + along * dx;
        const double y = shape.start.y + along * dy;
        if (!shape.split) {
            sleepers.push_back(centred_glyph(shape.sleeper, x, y, SLEEPER, BIG_SLEEPER_SCALE));
            continue;
        }
        for (const double side : {-1.0, 1.0}) {
            glyph half = centred_glyph(shape.sleeper, x + side * across_x, y + side * across_y,
                                       SLEEPER, 1);
            sleepers.push_back(half);
            half.x += shape.bold.x;
            half.y += shape.bold.y;
            sleepers.push_back(half);
        }
    }
    return sleepers;
}

std::vector<glyph> rail_glyphs(const rail_shape &shape)
{
    std::vector<glyph> rail;
    for (int i = 0; i < RAIL_GLYPHS; ++i) {
        const int x = shape.first.x + i * shape.pitch.x;
        const int y = shape.first.y + i * shape.pitch.y;
        rail.push_back({.symbol = shape.rail, .x = x, .y = y, .tint = RAIL, .scale = 1});
        if (shape.bold.x != 0 || shape.bold.y != 0) {
            rail.push_back({.symbol = shape.rail, .x = x + shape.bold.x, .y = y + shape.bold.y,
                            .tint = RAIL, .scale = 1});
        }
    }
    return rail;
}

picture draw_rail(const rail_shape &shape)
{
    picture sprite = make_picture(RAIL_PART_SIZE, RAIL_PART_SIZE, mask_colour());
    draw_outlined(sprite.get(), sleeper_glyphs(shape));
    draw_outlined(sprite.get(), rail_glyphs(shape));
    return sprite;
}

picture draw_dash() { return draw_rail(DASH_SHAPE); }

picture draw_pipe() { return draw_rail(PIPE_SHAPE); }

picture draw_slash() { return draw_rail(SLASH_SHAPE); }

picture draw_antislash() { return draw_rail(ANTISLASH_SHAPE); }

// ---- train ----

constexpr int TRAIN_WIDTH = 136;
constexpr int TRAIN_HEIGHT = 36;
constexpr int TRAIN_TOP = 2;  // four rows of characters, centred on row 18
constexpr int VEHICLE_COLUMNS = 5;
constexpr int VEHICLE_PITCH = (VEHICLE_COLUMNS + 1) * GLYPH_SIZE;  // a vehicle and its coupling

// A solid panel behind a vehicle's characters, so it reads as one body.
struct panel {
    int left, top, right, bottom;  // px, inclusive
    rgb tint;
};

constexpr rgb FIRST_WAGON_PANEL{30, 62, 125};
constexpr rgb SECOND_WAGON_PANEL{26, 88, 36};
constexpr rgb LOCOMOTIVE_PANEL{115, 28, 22};

// Left and right edges of the ink of the '|' walls at a vehicle's ends.
constexpr int WALL_INK_LEFT = 3;
constexpr int WALL_INK_RIGHT = (VEHICLE_COLUMNS - 1) * GLYPH_SIZE + 4;
constexpr int ROOF_INK = TRAIN_TOP + 5;         // just under the roof line
constexpr int FLOOR_INK = TRAIN_TOP + 23;       // the floor line, a '_' in row 2
constexpr int CAB_RIGHT = 2 * GLYPH_SIZE + 4;   // the locomotive's cab ends at its third column
constexpr int BOILER_TOP = TRAIN_TOP + 8;

constexpr std::array<panel, 4> TRAIN_PANELS{{
    {.left = WALL_INK_LEFT, .top = ROOF_INK, .right = WALL_INK_RIGHT, .bottom = FLOOR_INK,
     .tint = FIRST_WAGON_PANEL},
    {.left = VEHICLE_PITCH + WALL_INK_LEFT, .top = ROOF_INK,
     .right = VEHICLE_PITCH + WALL_INK_RIGHT, .bottom = FLOOR_INK, .tint = SECOND_WAGON_PANEL},
    {.left = 2 * VEHICLE_PITCH + WALL_INK_LEFT, .top = ROOF_INK,
     .right = 2 * VEHICLE_PITCH + CAB_RIGHT, .bottom = FLOOR_INK, .tint = LOCOMOTIVE_PANEL},
    {.left = 2 * VEHICLE_PITCH + CAB_RIGHT, .top = BOILER_TOP,
     .right = 2 * VEHICLE_PITCH + WALL_INK_RIGHT, .bottom = FLOOR_INK, .tint = LOCOMOTIVE_PANEL},
}};

// Two wagons and the locomotive, heading right.
picture draw_train()
{
    constexpr std::array<std::string_view, 4> art{
        ".---. .---. .-. n",
        "|[ ]| |[ ]| |#|==",
        "|___|=|___|=|___>",
        " o o   o o   O-O ",
    };
    constexpr std::array<std::string_view, 4> paint{
        "aaaaa bbbbb lll s",
        "awwwa bwwwb lwlll",
        "aaaaacbbbbbcllllf",
        " k k   k k   kkk ",
    };
    constexpr std::array<paint_code, 8> palette{{
        {'l', {250, 90, 60}},    // locomotive
        {'a', {100, 170, 255}},  // first wagon
        {'b', {110, 230, 110}},  // second wagon
        {'w', {255, 240, 150}},  // lit windows
        {'c', {200, 200, 200}},  // couplings
        {'k', {235, 235, 235}},  // wheels
        {'s', {255, 200, 40}},   // chimney
        {'f', {255, 230, 60}},   // front
    }};
    picture layer = make_picture(TRAIN_WIDTH, TRAIN_HEIGHT, mask_colour());
    for (const panel &p : TRAIN_PANELS) {
        rectfill(layer.get(), p.left, p.top, p.right, p.bottom, colour(p.tint));
    }
    for (const glyph &g : art_to_glyphs(art, paint, palette, 0, TRAIN_TOP, 1)) {
        stamp(layer.get(), g);
    }
    picture sprite = make_picture(TRAIN_WIDTH, TRAIN_HEIGHT, mask_colour());
    // The art's ink starts a pixel further from the left end than it stops
    // from the right one; the shift centres the train on its turning point.
    constexpr int centring_shift = -1;
    draw_layer_outlined(sprite.get(), layer.get(), centring_shift, 0, INK);
    return sprite;
}

// ---- the files ----

using saver = int (*)(const char *, BITMAP *, const RGB *);

struct picture_file {
    const char *name;
    picture (*draw)();
    saver save;
};

int save_as_bmp(const char *path, BITMAP *bitmap, const RGB *palette)
{
    return save_bmp(path, bitmap, palette);
}

int save_as_tga(const char *path, BITMAP *bitmap, const RGB *palette)
{
    return save_tga(path, bitmap, palette);
}

constexpr std::array<picture_file, 9> PICTURE_FILES{{
    {GROUND_PICTURE, draw_ground, save_as_tga},
    {ENEMY_PICTURE, draw_enemy, save_as_bmp},
    {BOMB_PICTURE, draw_bomb, save_as_bmp},
    {EXPLOSION_PICTURE, draw_explosion, save_as_bmp},
    {DASH_PICTURE, draw_dash, save_as_bmp},
    {SLASH_PICTURE, draw_slash, save_as_bmp},
    {ANTISLASH_PICTURE, draw_antislash, save_as_bmp},
    {PIPE_PICTURE, draw_pipe, save_as_bmp},
    {TRAIN_PICTURE, draw_train, save_as_bmp},
}};
static_assert(PICTURE_FILES.size() == std::size(PICTURE_NAMES));

}  // namespace

bool write_pictures(const std::string &directory)
{
    bool all_saved = true;
    for (const picture_file &file : PICTURE_FILES) {
        const picture drawn = file.draw();
        const std::string path = directory + "/" + file.name;
        if (file.save(path.c_str(), drawn.get(), nullptr) != 0) {
            std::fprintf(stderr, "make_pictures: cannot save %s\n", path.c_str());
            all_saved = false;
        }
    }
    return all_saved;
}
