// display.cpp - every frame composed in the back buffer: the background, the
// world, the weapons' marks, the panel and the boxes of the stopped game.
#include "display.h"

#include "game.h"
#include "help.h"
#include "resting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

int page_num;

namespace {

int library_set_mode(int driver, int w, int h, int virtual_w, int virtual_h)
{
    const int result = set_gfx_mode(driver, w, h, virtual_w, virtual_h);
    if (result == 0)
        keep_the_shared_image_private();
    return result;
}

int library_driver_id()
{
    return gfx_driver != nullptr ? gfx_driver->id : 0;
}

BITMAP *library_create_page(int w, int h)
{
    return create_video_bitmap(w, h);
}

}  // namespace

screen_controls game_screen = {library_set_mode, library_driver_id, library_create_page, show_page_parts};

namespace {

constexpr int TILE = 64;                           // px, side of the background tile
constexpr int PATTERN_W = 800, PATTERN_H = 600;    // the tiling restarts every screenful
constexpr int PLAYFIELD_BOTTOM_MARGIN = HUD_HEIGHT + 1;  // rows below the play field's last row
constexpr int PLAYER_SPRITE = 48;
constexpr int PLAYER_PIVOT = 24;
constexpr int TRAIN_PIVOT_X = 68, TRAIN_PIVOT_Y = 18;

// The railroad window, in years.
constexpr int WINDOW_BEHIND = 110, WINDOW_AHEAD = 120;

// Where a page-flipped frame is composed on a display of another depth than the
// game's: a memory picture, so that the drawing is not converted for the display
// primitive by primitive, and only the rows that differ from the page's are
// copied to it. NULL: the frame is drawn on the page.
BITMAP *frame_picture;

// Where the frame shows on the library's screen, and how large: the frame as
// drawn at (0, 0) unless the window or the full screen is larger.
frame_place shown_place = {0, 0, 0, 0};
int shown_screen_w = 0, shown_screen_h = 0;  // the screen the frame shows on, px

// A frame that shows larger is enlarged, the rows that changed alone, into
// `enlarged` (shown_place's size) and copied from there to the screen or page.
// `on_show` keeps the frame on show as small as it was drawn, which tells the
// rows that changed; `known` is false while the screen holds nothing yet.
struct enlarging {
    BITMAP *enlarged;
    BITMAP *on_show;
    bool known;
};
enlarging larger;

// What a stopped game last put on the screen. The world changes only in game
// ticks, and none runs while a screen is up, so a stopped frame repeats the one
// shown when it has the same boxes, help page and tick. (Two screens met in one
// tick differ in their boxes.)
struct stopped_picture {
    bool shown;  // the last frame shown was of the stopped game
    int paused;  // GAME_PAUSED then
    short help_page;
    int tick;  // cyclecount then
};
stopped_picture last_stopped;

// The page the library's window shows whole, every row of it sent: -1 before the
// first flip.
int window_page = -1;

BITMAP *back()
{
    return frame_buffer();
}

int magenta()
{
    return makecol(MAGENTA_R, MAGENTA_G, MAGENTA_B);
}

int white() { return makecol(255, 255, 255); }
int black() { return makecol(0, 0, 0); }
int red() { return makecol(255, 0, 0); }
int green() { return makecol(0, 255, 0); }
int grey() { return makecol(127, 127, 127); }
int blue() { return makecol(0, 0, 255); }

int screen_x(int world_x) { return world_x - screen_offset.x; }
int screen_y(int world_y) { return world_y - screen_offset.y; }

BITMAP *rail_picture(char kind)
{
    switch (kind) {
    case '-': return part_sprites[0];
    case '/': return part_sprites[1];
    case '\\': return part_sprites[2];
    case '|':
    case 'V': return part_sprites[3];
    default: return nullptr;
    }
}

void draw_list(const enemy *node)
{
    for (; node != nullptr; node = node->next)
        draw_sprite(back(), node->sprite, screen_x(node->x), screen_y(node->y));
}

// ---- heads-up display ----

int hud_y(int up)
{
    return static_cast<int>(RESOL_Y) - up;
}

void text(int x, int y, int colour, int background, const char *s)
{
    textout_ex(back(), font, s, x, y, colour, background);
}

void hud_frame()
{
    const int right = static_cast<int>(RESOL_X) - 8;
    text(0, hud_y(HUD_HEIGHT), white(), -1, "/");
    text(right, hud_y(HUD_HEIGHT), white(), -1, "\\");
    text(0, hud_y(8), white(), -1, "\\");
    text(right, hud_y(8), white(), -1, "/");
    for (int y = hud_y(56); y < hud_y(8); y += 8) {
        text(-3, y, white(), -1, "|");
        text(static_cast<int>(RESOL_X) - 6, y, white(), -1, "|");
    }
}

struct difficulty_look {
    const char *name;
    int r, g, b;
};

constexpr difficulty_look DIFFICULTIES[] = {
    {"easy", 255, 192, 255}, {"medium", 255, 127, 255}, {"hard", 255, 63, 127}, {"insane", 255, 0, 0}};

void hud_left_block()
{
    text(12, hud_y(56), white(), black(), "Year");
    textprintf_ex(back(), font, 52, hud_y(56), red(), black(), "%i", current_year);
    text(12, hud_y(46), white(), black(), "Fate points");
    textprintf_ex(back(), font, 108, hud_y(46), makecol(0, 255, 255), black(), "%i", life);
    text(12, hud_y(20), white(), black(), "Difficulty:");
    if (difficulty_level >= 0 && difficulty_level < static_cast<int>(std::size(DIFFICULTIES))) {
        const difficulty_look &d = DIFFICULTIES[difficulty_level];
        text(108, hud_y(20), makecol(d.r, d.g, d.b), black(), d.name);
    }
}

void hud_defusal()
{
    if (defuse_time < 0)
        return;
    const int t = defuse_time;
    const int colour = makecol((DEFUSE_TICKS - t) * 255 / DEFUSE_TICKS, t * 255 / DEFUSE_TICKS, 0);
    text(250, hud_y(52), colour, -1, "Defusing bomb ... ");
    rect(back(), 400, hud_y(54), 500, hud_y(39), colour);
    rectfill(back(), 400, hud_y(54), 500 - (DEFUSE_TICKS - t) * 100 / DEFUSE_TICKS, hud_y(39), colour);
}

const char *selected_weapon_name()
{
    if (player.weapon == WEAPON_THROWER)
        return "ASCII Garbagethrower";
    return beam.reload == 0 ? "Eradicator Beam" : "standard gun";
}

void hud_weapon()
{
    text(250, hud_y(20), white(), -1, "Weapon:");
    text(314, hud_y(20), makecol(255, 255, 0), -1, selected_weapon_name());
}

void hud_thrower_state()
{
    const int ammo = asciigarbage.ammo;
    if (ammo == 0 && asciigarbage.cooldown != 0)
        text(720, hud_y(36), red(), -1, "reloading");
    if (ammo != 0) {
        rect(back(), 720, hud_y(36), 790, hud_y(26), grey());
        rectfill(back(), 721, hud_y(35), 721 + ammo * 68 / THROWER_CAPACITY, hud_y(27),
                 makecol((THROWER_CAPACITY - ammo) * 255 / THROWER_CAPACITY, ammo * 255 / THROWER_CAPACITY, 0));
    }
}

void hud_right_block()
{
    text(520, hud_y(56), white(), -1, "Standard gun :");
    text(720, hud_y(56), green(), -1, "ready");
    text(520, hud_y(46), white(), -1, "Eradicator Beam :");
    if (beam.reload == 0)
        text(720, hud_y(46), green(), -1, "ready");
    else
        text(720, hud_y(46), red(), -1, "reloading");
    text(520, hud_y(36), white(), -1, "ASCII Garbagethrower :");
    hud_thrower_state();
}

// ---- boxes over the stopped game ----

int of_width(double f) { return static_cast<int>(static_cast<double>(RESOL_X) * f); }
int of_height(double f) { return static_cast<int>(static_cast<double>(RESOL_Y) * f); }

void grey_box(double left, double right)
{
    rectfill(back(), of_width(left), of_height(0.2), of_width(right), of_height(0.8), grey());
    rect(back(), of_width(left), of_height(0.2), of_width(right), of_height(0.8), blue());
}

void centred(int y, int colour, const char *s)
{
    textprintf_centre_ex(back(), font, of_width(0.5), y, colour, -1, "%s", s);
}

void escape_hint()
{
    const int y = static_cast<int>(static_cast<double>(RESOL_Y) * 0.8 - 12);
    textprintf_ex(back(), font, of_width(0.2), y, makecol(63, 63, 63), -1, "Escape to quit");
}

int message_y(int offset)
{
    return static_cast<int>(static_cast<double>(RESOL_Y) * 0.5 + offset);
}

void pause_box()
{
    grey_box(0.2, 0.8);
    centred(of_height(0.4), red(), "PAUSED");
    centred(message_y(12), black(), "'p' to resume");
}

void loser_box()
{
    grey_box(0.1, 0.9);
    centred(of_height(0.4), red(), "LOSER !");
    centred(message_y(12), black(), "Fortunately, your miserable failure did not happen in the real world.");
    centred(message_y(22), black(), "Please, never apply for being Gravolux.");
    escape_hint();
}

void winner_box()
{
    grey_box(0.1, 0.9);
    centred(of_height(0.4), red(), "WINNER !");
    centred(message_y(12), black(), "Guys like you are priceless.");
    escape_hint();
}

// ---- composing and showing the frame ----

bool same_row(BITMAP *a, BITMAP *b, int y, size_t bytes)
{
    return memcmp(reinterpret_cast<const void *>(bmp_read_line(a, y)),
                  reinterpret_cast<const void *>(bmp_read_line(b, y)), bytes) == 0;
}

bool shows_larger()
{
    return larger.enlarged != nullptr;
}

// The rows first..end-1 of the frame, enlarged, onto the screen or page `to`.
void show_enlarged_rows(BITMAP *frame, BITMAP *to, int first, int end)
{
    int top = 0, bottom = 0;
    enlarge_rows(frame, larger.enlarged, shown_place, first, end);
    enlarged_span(frame->h, shown_place, first, end, &top, &bottom);
    if (bottom > top)
        blit(larger.enlarged, to, 0, top, shown_place.x, shown_place.y + top, shown_place.w, bottom - top);
}

// The first and last pixel, [*left, *right), in which the row `y` of `a` differs
// from that of `b`; false when the rows are the same.
bool row_difference(BITMAP *a, BITMAP *b, int y, int *left, int *right)
{
    const size_t pixel = static_cast<size_t>((bitmap_color_depth(a) + 7) / 8);
    const size_t bytes = static_cast<size_t>(a->w) * pixel;
    if (same_row(a, b, y, bytes))
        return false;  // most rows: the whole comparison at memcmp's speed
    const auto *p = reinterpret_cast<const unsigned char *>(bmp_read_line(a, y));
    const auto *q = reinterpret_cast<const unsigned char *>(bmp_read_line(b, y));
    // Eight bytes at a time to the word that differs, then byte by byte within it.
    constexpr size_t WORD = sizeof(uint64_t);
    const auto words_differ = [p, q](size_t at) {
        uint64_t u = 0, v = 0;
        std::memcpy(&u, p + at, WORD);
        std::memcpy(&v, q + at, WORD);
        return u != v;
    };
    size_t first = 0, end = bytes;
    while (first + WORD <= bytes && !words_differ(first))
        first += WORD;
    while (p[first] == q[first])
        first++;
    while (end >= first + WORD && !words_differ(end - WORD))
        end -= WORD;
    while (p[end - 1] == q[end - 1])
        end--;
    *left = static_cast<int>(first / pixel);
    *right = static_cast<int>((end + pixel - 1) / pixel);
    return true;
}

// Row by row of a frame, the columns [left, right) in which it differs from
// another picture; left == right where the row is the same.
struct row_change {
    int left, right;
};
using row_changes = std::vector<row_change>;

// Where the two pages differ: what the last page turn changed, as the frame's
// rows. Known once the window shows a page.
row_changes pages_differ;

bool changed(const row_change &c)
{
    return c.right > c.left;
}

row_changes whole_rows(BITMAP *frame)
{
    return row_changes(static_cast<size_t>(frame->h), row_change{0, frame->w});
}

row_changes rows_differing(BITMAP *a, BITMAP *b)
{
    row_changes rows(static_cast<size_t>(a->h), row_change{0, 0});
    for (int y = 0; y < a->h; y++) {
        row_change &r = rows[static_cast<size_t>(y)];
        row_difference(a, b, y, &r.left, &r.right);  // a row the same stays {0, 0}
    }
    bmp_unwrite_line(b);
    return rows;
}

// Where either of two pictures differs from a third, row by row.
row_changes either(const row_changes &a, const row_changes &b)
{
    row_changes rows(a.size());
    for (size_t y = 0; y < a.size(); y++) {
        if (!changed(a[y]) || !changed(b[y]))
            rows[y] = changed(a[y]) ? a[y] : b[y];
        else
            rows[y] = {std::min(a[y].left, b[y].left), std::max(a[y].right, b[y].right)};
    }
    return rows;
}

// Each run of changed rows, as wide as the changes of its rows reach.
std::vector<window_part> runs_of(const row_changes &rows)
{
    std::vector<window_part> runs;
    for (int y = 0; y < static_cast<int>(rows.size()); y++) {
        const row_change &r = rows[static_cast<size_t>(y)];
        if (!changed(r))
            continue;
        if (!runs.empty() && runs.back().bottom == y) {
            window_part &run = runs.back();
            run = {std::min(run.left, r.left), run.top, std::max(run.right, r.right), y + 1};
        } else {
            runs.push_back({r.left, y, r.right, y + 1});
        }
    }
    return runs;
}

// Copies to `to` what of `from` the changes cover; a part copied to a video
// page is converted for the display, the rest costs nothing.
void copy_rows(BITMAP *from, BITMAP *to, const row_changes &rows)
{
    for (const window_part &run : runs_of(rows))
        blit(from, to, run.left, run.top, run.left, run.top, run.right - run.left, run.bottom - run.top);
}

// Enlarges onto `to` the changed rows of the frame, and keeps them as the frame
// on show.
void enlarge_rows_onto(BITMAP *frame, BITMAP *to, const row_changes &rows)
{
    for (const window_part &run : runs_of(rows)) {
        show_enlarged_rows(frame, to, run.top, run.bottom);
        blit(frame, larger.on_show, 0, run.top, 0, run.top, frame->w, run.bottom - run.top);
    }
    larger.known = true;
}

// A part of the frame as it shows on the page: enlarged and placed.
window_part as_shown(window_part p)
{
    if (!shows_larger())
        return p;
    enlarged_span(static_cast<int>(RESOL_Y), shown_place, p.top, p.bottom, &p.top, &p.bottom);
    enlarged_columns(static_cast<int>(RESOL_X), shown_place, p.left, p.right, &p.left, &p.right);
    return {p.left + shown_place.x, p.top + shown_place.y, p.right + shown_place.x, p.bottom + shown_place.y};
}

// Only what the frame changes goes to the X server, and the bars around a larger
// frame only with the first: the window shows every pixel of the page turned to,
// the others being the same on both pages.
void flip_to(BITMAP *page, const std::vector<window_part> &parts)
{
    if (!game_screen.show_parts(page, parts))
        show_video_bitmap(page);
    window_page = page_num;
}

// The parts of the page to send: those the frame changes against the page on
// show, or all of the page while the window shows nothing known.
std::vector<window_part> parts_to_send(BITMAP *page, const row_changes &on_show, bool known)
{
    if (!known)
        return {{0, 0, page->w, page->h}};
    std::vector<window_part> parts = runs_of(on_show);
    for (window_part &p : parts)
        p = as_shown(p);
    return parts;
}

// A frame drawn on its own page is compared with the page on show; one composed
// in memory with what the page on show holds (the frame on show as small as it was
// drawn, when it shows larger) and copied to the hidden page where it differs from
// that page. The
// hidden page holds the frame before last: it differs from the new frame only
// where the new one changes the page on show, or where the last turn changed it.
void turn_page()
{
    BITMAP *page = vscreen[page_num];
    const int shown = 1 - page_num;
    const bool known = window_page == shown;
    if (frame_picture == nullptr) {
        flip_to(page, parts_to_send(page, known ? rows_differing(page, vscreen[shown]) : row_changes{}, known));
        return;
    }
    BITMAP *seen = shows_larger() ? larger.on_show : vscreen[shown];
    const row_changes on_show = known ? rows_differing(frame_picture, seen) : whole_rows(frame_picture);
    const row_changes to_copy = known ? either(on_show, pages_differ) : on_show;
    if (shows_larger())
        enlarge_rows_onto(frame_picture, page, to_copy);
    else
        copy_rows(frame_picture, page, to_copy);
    flip_to(page, parts_to_send(page, on_show, known));
    pages_differ = on_show;
}

void show_frame()
{
    if (page_flip) {
        turn_page();
        page_num = 1 - page_num;
        return;
    }
    release_bitmap(back());
    if (!shows_larger()) {
        blit(vscreen[0], screen, 0, 0, 0, 0, RESOL_X, RESOL_Y);
        return;
    }
    BITMAP *frame = vscreen[0];
    enlarge_rows_onto(frame, screen, larger.known ? rows_differing(frame, larger.on_show) : whole_rows(frame));
}

bool stopped_picture_on_screen()
{
    return GAME_PAUSED != 0 && last_stopped.shown && last_stopped.paused == GAME_PAUSED &&
           last_stopped.help_page == help_page_num && last_stopped.tick == cyclecount;
}

void remember_shown_frame()
{
    last_stopped = {GAME_PAUSED != 0, GAME_PAUSED, help_page_num, cyclecount};
}

// Where the tiling starts on the screen along one axis: at or before the edge for
// a camera at or past the world's origin, after it for one before the origin.
int tile_start(int offset, int pattern)
{
    return -(offset % pattern);
}

// Whether the background's tiles leave no pixel of the play field uncovered: the
// first column and row start at or before its edges, and the last reach past them.
bool tiles_cover_play_field()
{
    return bground != nullptr && bground->w >= TILE && bground->h >= TILE &&
           tile_start(screen_offset.x, PATTERN_W) <= 0 && tile_start(screen_offset.y, PATTERN_H) <= 0;
}

// Under tiles that cover the play field only the panel's band needs clearing.
void clear_uncovered(BITMAP *b)
{
    if (tiles_cover_play_field())
        rectfill(b, 0, hud_y(HUD_HEIGHT), static_cast<int>(RESOL_X) - 1, hud_y(1), black());
    else
        clear_bitmap(b);
}

void compose_frame()
{
    BITMAP *b = back();
    if (!page_flip)
        acquire_bitmap(b);
    clear_uncovered(b);
    set_clip_rect(b, 0, 0, RESOL_X, RESOL_Y - PLAYFIELD_BOTTOM_MARGIN);
    display_background();
    display_railroad();
    display_enemies();
    display_garbage();
    if (beam.ttl != -1)
        display_beam();
    display_crosshair();
    display_player();
    set_clip_rect(b, 0, 0, RESOL_X, RESOL_Y);
    display_hud();
    if (GAME_PAUSED != 0)
        display_pause_screen();
}

}  // namespace

BITMAP *frame_buffer()
{
    return frame_picture != nullptr ? frame_picture : vscreen[page_num];
}

void place_frame(int screen_w, int screen_h, int scale)
{
    shown_screen_w = screen_w;
    shown_screen_h = screen_h;
    shown_place = fit_frame(screen_w, screen_h, static_cast<int>(RESOL_X), static_cast<int>(RESOL_Y), scale);
}

frame_place frame_shown()
{
    return shown_place;
}

namespace {

bool frame_shows_as_drawn()
{
    return shown_place == frame_place{0, 0, static_cast<int>(RESOL_X), static_cast<int>(RESOL_Y)} ||
           shown_place.w == 0;
}

void free_picture(BITMAP *&b)
{
    if (b != nullptr)
        destroy_bitmap(b);
    b = nullptr;
}

// The pictures a larger frame is enlarged in, and the screen or the pages made
// black, for the bars around the frame.
void prepare_enlarging()
{
    larger.enlarged = create_bitmap(shown_place.w, shown_place.h);
    larger.on_show = create_bitmap(RESOL_X, RESOL_Y);
    larger.known = false;
    if (page_flip) {
        for (BITMAP *page : vscreen)
            clear_bitmap(page);
    } else if (screen != nullptr) {
        clear_bitmap(screen);
    }
}

}  // namespace

int page_width()
{
    return frame_shows_as_drawn() ? static_cast<int>(RESOL_X) : shown_screen_w;
}

int page_height()
{
    return frame_shows_as_drawn() ? static_cast<int>(RESOL_Y) : shown_screen_h;
}

// A display of the game's own depth takes what is drawn on a page as it is, and
// the frames are drawn straight on their pages there, as the copy would cost more
// than it spares.
void create_frame_buffer()
{
    destroy_frame_buffer();
    const bool larger_frame = !frame_shows_as_drawn();
    if (page_flip && (larger_frame || desktop_color_depth() != bitmap_color_depth(vscreen[0])))
        frame_picture = create_bitmap(RESOL_X, RESOL_Y);
    if (larger_frame)
        prepare_enlarging();
}

void destroy_frame_buffer()
{
    free_picture(frame_picture);
    free_picture(larger.enlarged);
    free_picture(larger.on_show);
    last_stopped = {};
    window_page = -1;
    pages_differ.clear();
}

int display_all()
{
    if (stopped_picture_on_screen())
        return 0;
    compose_frame();
    show_frame();
    send_frame();
    remember_shown_frame();
    return 0;
}

int display_background()
{
    const int x0 = tile_start(screen_offset.x, PATTERN_W);
    const int y0 = tile_start(screen_offset.y, PATTERN_H);
    const int w = static_cast<int>(RESOL_X), h = static_cast<int>(RESOL_Y);
    for (int x = x0; x < w; x += TILE)
        for (int y = y0; y < h; y += TILE)
            if (x > -TILE && y > -TILE)
                blit(bground, back(), 0, 0, x, y, TILE, TILE);
    return 0;
}

int display_railroad()
{
    const rail_part *part = railroad;
    int year = 0;
    while (part != nullptr && year < current_year - WINDOW_BEHIND) {
        part = part->next;
        year += YEARS_PER_PART;
    }
    for (; part != nullptr && year < current_year + WINDOW_AHEAD; part = part->next, year += YEARS_PER_PART) {
        BITMAP *picture = rail_picture(part->kind);
        if (picture != nullptr)
            draw_sprite(back(), picture, screen_x(part->x), screen_y(part->y));
    }
    pivot_sprite(back(), train, screen_x(tpos.x), screen_y(tpos.y), TRAIN_PIVOT_X, TRAIN_PIVOT_Y, train_angle);
    return 0;
}

int display_enemies()
{
    draw_list(first_enemy);
    draw_list(first_bomb);
    return 0;
}

// The clockwise angle from "up" to the aim point, so the roof of the art faces it.
int display_player()
{
    const fixed angle = fixatan2(crosshair.x * FIXED_ONE, -crosshair.y * FIXED_ONE);
    pivot_sprite(back(), player.sprite, screen_x(player.x), screen_y(player.y), PLAYER_PIVOT, PLAYER_PIVOT, angle);
    return 0;
}

int render_player()
{
    player.sprite = create_bitmap(PLAYER_SPRITE, PLAYER_SPRITE);
    clear_to_color(player.sprite, magenta());
    for (int r = 0; r < ART_ROWS; r++)
        textprintf_ex(player.sprite, font, 0, 8 * r, white(), -1, "%s", player.art[r]);
    return 0;
}

int display_garbage()
{
    for (const garbage *g = first_garbage; g != nullptr; g = g->next)
        if (g->ttl > 0)
            textprintf_ex(back(), font, screen_x(g->x), screen_y(g->y), white(), black(), "%c", g->glyph);
    return 0;
}

int display_beam()
{
    const int bx = screen_x(beam.x), by = screen_y(beam.y);
    const int colour = makecol(127, 0, 0);
    // Aimed straight above or below the player (or at him) the slope is no number:
    // the line runs straight up or down, as the beam walks.
    if (std::isnan(beam.slope) || std::isinf(beam.slope)) {
        const int length = beam.slope < 0 ? -BEAM_LENGTH : BEAM_LENGTH;
        line(back(), bx, by, bx, by + length, colour);
        return 0;
    }
    const float rise = static_cast<float>(BEAM_LENGTH) * beam.slope;
    if (beam.dir == 0.0f)
        line(back(), bx, by, bx + BEAM_LENGTH, static_cast<int>(static_cast<float>(by) + rise), colour);
    else
        line(back(), bx, by, bx - BEAM_LENGTH, static_cast<int>(static_cast<float>(by) - rise), colour);
    return 0;
}

int display_crosshair()
{
    const int cx = screen_x(player.x + crosshair.x), cy = screen_y(player.y + crosshair.y);
    static const int arm_green[3] = {0, 50, 75};
    for (int d = 1; d <= 3; d++) {
        const int colour = makecol(255, arm_green[d - 1], 0);
        putpixel(back(), cx - d, cy, colour);
        putpixel(back(), cx + d, cy, colour);
        putpixel(back(), cx, cy - d, colour);
        putpixel(back(), cx, cy + d, colour);
    }
    const bool beam_ready = player.weapon == WEAPON_BEAM && beam.reload == 0;
    if (beam_ready || player.weapon == WEAPON_THROWER)
        rect(back(), cx - 4, cy - 4, cx + 4, cy + 4, makecol(255, 127, 0));
    if (player.weapon == WEAPON_THROWER) {
        const int yellow = makecol(255, 255, 0);
        static const int corners[4][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
        for (const auto &c : corners) {
            putpixel(back(), cx + 5 * c[0], cy + 5 * c[1], yellow);
            putpixel(back(), cx + 6 * c[0], cy + 6 * c[1], yellow);
        }
    }
    return 0;
}

int display_hud()
{
    hud_frame();
    hud_left_block();
    hud_defusal();
    hud_weapon();
    hud_right_block();
    return 0;
}

int display_pause_screen()
{
    if (GAME_PAUSED & PAUSE_SCREEN)
        pause_box();
    if (GAME_PAUSED & PAUSE_HELP)
        display_help_screen();
    if (GAME_PAUSED & PAUSE_LOST)
        loser_box();
    if (GAME_PAUSED & PAUSE_WON)
        winner_box();
    return 0;
}
