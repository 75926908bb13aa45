/*
 * Builds the world that each GameTest runs in and the probes its assertions use. SetUp swaps the
 * screen for a memory bitmap, fills plain pictures, points the log at a scratch file and hooks the
 * game clock; TearDown undoes this and puts the saved screen back. The clock hooks, the
 * replacement rand() and the window double's flip hook are called with no test object in hand, so
 * they find their state through file-level variables. Whatever sets such a variable has to clear
 * it again: TearDown for the test and the draws, the destructor for the window.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

// The running test, set first in SetUp and cleared last in TearDown; the clock hooks capture
// nothing and reach the test's fields through it.
GameTest *current = nullptr;

// State of the scripted rand(). `taken` is the index of the next value and never passes
// values.size().
struct scripted_draws {
    bool on = false;
    std::vector<int> values;
    size_t taken = 0;
} draws;

void clear_keys()
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
}

// The caller owns the bitmap returned.
BITMAP *filled(int w, int h, rgb c)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour(c));
    return b;
}

// Every test runs in a process of its own (see main.cpp), so the globals start as
// the game defines them; the headless world differs from the game's start only here.
void set_up_headless_world()
{
    // The resolution matches the 800 x 600 buffers SetUp creates, so the two must change together.
    page_flip = 0;
    RESOL_X = 800;
    RESOL_Y = 600;
}

}  // namespace

int colour(rgb c)
{
    return makecol(c.r, c.g, c.b);
}

// Channels lose their low bits in 16-bit colour: a red of 200 is kept as 25 in five bits, so it
// may not read back as 200. Use this for messages and is_colour for tests.
rgb pixel(BITMAP *b, int x, int y)
{
    const int p = getpixel(b, x, y);
    return {getr(p), getg(p), getb(p)};
}

// Compares packed values, so both sides have had the same rounding. Off the bitmap getpixel gives
// -1, which matches no 16-bit colour.
bool is_colour(BITMAP *b, int x, int y, rgb c)
{
    return getpixel(b, x, y) == colour(c);
}

// A box with x2 < x1 or y2 < y1 holds no pixel and passes; a box reaching off the bitmap fails.
bool region_is(BITMAP *b, int x1, int y1, int x2, int y2, rgb c)
{
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (!is_colour(b, x, y, c))
                return false;
    return true;
}

bool region_has(BITMAP *b, int x1, int y1, int x2, int y2, rgb c)
{
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (is_colour(b, x, y, c))
                return true;
    return false;
}

// Replaces any earlier script, dropping values not yet taken, and counts from 0 again.
void script_draws(std::vector<int> values)
{
    draws = {true, std::move(values), 0};
}

int draws_taken()
{
    return static_cast<int>(draws.taken);
}

void end_draws()
{
    // This also zeroes the count, so draws_taken must be read before it.
    draws = {};
}

// Stands in for the C library's rand for the whole test program, the game's
// library included. glibc's rand is random() cast to int, and srand seeds both.
int rand() noexcept
{
    // Calls random() because rand() here would call itself.
    if (!draws.on)
        return static_cast<int>(random());
    // ADD_FAILURE does not stop the test, so the game carries on with a 0 and the count stays at
    // the script's length.
    if (draws.taken == draws.values.size()) {
        ADD_FAILURE() << "the game drew a value beyond the " << draws.values.size() << " scripted";
        return 0;
    }
    return draws.values[draws.taken++];
}

int count_lines(const std::vector<std::string> &lines, const std::string &wanted)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), wanted));
}

// Whether the 8 x 8 font's glyphs of `s` stand at (x, y) in `ink`; when `ground` is
// given, the rest of each character cell must hold it (the backdrop for a
// transparent text, black for a text on black). Pixels off the bitmap are skipped.
::testing::AssertionResult shows_text(BITMAP *b, int x, int y, const std::string &s, rgb ink,
                                      std::optional<rgb> ground)
{
    const int w = 8 * static_cast<int>(s.size());
    BITMAP *mask = create_bitmap(w, 8);
    clear_to_color(mask, 0);
    // Background -1 leaves the cells' other pixels at 0, so any non-zero mask pixel belongs to a
    // glyph.
    textout_ex(mask, font, s.c_str(), 0, 0, makecol(255, 255, 255), -1);
    int glyph_pixels = 0;
    std::string fault;
    for (int dy = 0; dy < 8 && fault.empty(); dy++)
        for (int dx = 0; dx < w && fault.empty(); dx++) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= b->w || py >= b->h)
                continue;
            const bool glyph = getpixel(mask, dx, dy) != 0;
            glyph_pixels += glyph;
            if (glyph && !is_colour(b, px, py, ink))
                fault = "glyph pixel";
            else if (!glyph && ground && !is_colour(b, px, py, *ground))
                fault = "ground pixel";
            // Only the first fault is reported: a non-empty text ends both loops, which lets the
            // mask be freed in one place.
            if (!fault.empty()) {
                const rgb got = pixel(b, px, py);
                fault += " at (" + std::to_string(px) + ", " + std::to_string(py) + ") is (" +
                         std::to_string(got.r) + ", " + std::to_string(got.g) + ", " + std::to_string(got.b) + ")";
            }
        }
    destroy_bitmap(mask);
    if (!fault.empty())
        return ::testing::AssertionFailure() << "\"" << s << "\": " << fault;
    if (glyph_pixels == 0)
        return ::testing::AssertionFailure() << "\"" << s << "\" lies off the bitmap";
    return ::testing::AssertionSuccess();
}

void GameTest::SetUp()
{
    current = this;
    set_up_headless_world();
    scratch_.emplace("gvx-unit");
    log_path_ = scratch_->file("unit_log.txt");
    init_logfac();
    open_newlog(log_path_.c_str());
    add_rule({LOG_DEBUG, DEST_LOGFILE});

    saved_screen_ = screen;
    screen = create_bitmap(800, 600);
    vscreen[0] = create_bitmap(800, 600);
    vscreen[1] = nullptr;
    bground = filled(64, 64, BGROUND_RGB);
    enemy_spr = filled(64, 64, ENEMY_RGB);
    bomb_spr = filled(32, 32, BOMB_RGB);
    bombexp_spr = filled(202, 202, EXPLOSION_RGB);
    for (int i = 0; i < 4; i++)
        part_sprites[i] = filled(96, 96, PART_RGB[i]);
    train = filled(136, 36, TRAIN_RGB);

    game_clock.start = [](int speed) {
        current->clock_starts.push_back(speed);
        return 0;
    };
    game_clock.stop = [] { current->clock_stops++; };
    game_clock.wait = [](int ms) {
        // Calling an empty std::function throws, and tests need not set on_wait.
        if (current->on_wait)
            current->on_wait(ms);
    };
    init_player();
}

void GameTest::TearDown()
{
    release_world();
    release_buffers();
    destroy_bitmap(screen);
    screen = saved_screen_;
    exit_logfac();
    scratch_.reset();
    clear_keys();
    mouse_b = 0;
    end_draws();
    current = nullptr;
}

// mkdtemp writes the unique tail into `pattern` itself. On failure path_ stays empty, which tells
// the destructor to remove nothing.
scratch_dir::scratch_dir(const std::string &prefix) : owner_(getpid())
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot make " << pattern << ": " << strerror(errno);
    else
        path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    if (path_.empty() || getpid() != owner_)
        return;
    std::error_code ignored;  // a test that has already failed needs no second complaint
    std::filesystem::remove_all(path_, ignored);
}

void GameTest::build_railroad(unsigned seed)
{
    // The five pictures the railroad loads, made from the test pictures, so that
    // the real loading runs.
    const std::string dir = scratch_->path();
    // Saved on the first call only, while the sprites are still the plain test pictures; later
    // calls load the same files again.
    if (!rail_pictures_saved_) {
        static const char *names[4] = {DASH_PICTURE, SLASH_PICTURE, ANTISLASH_PICTURE, PIPE_PICTURE};
        for (int i = 0; i < 4; i++)
            save_bmp(scratch_->file(names[i]).c_str(), part_sprites[i], nullptr);
        save_bmp(scratch_->file(TRAIN_PICTURE).c_str(), train, nullptr);
        rail_pictures_saved_ = true;
    }
    for (BITMAP *&b : part_sprites) {
        destroy_bitmap(b);
        b = nullptr;
    }
    destroy_bitmap(train);
    train = nullptr;
    char cwd[4096];
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The seed fixes the layout only while no draws are scripted, since a script answers rand()
    // without it.
    srand(seed);
    init_railroad();
    ASSERT_EQ(chdir(cwd), 0);
}

rail_template template_of(char kind)
{
    for (const rail_template &t : RAIL_TEMPLATES)
        if (t.kind == kind)
            return t;
    return {kind, RAIL_STEP, 0};
}

// Each kind's step is added once before its part is placed and once after, so the gap between
// neighbours is the sum of both their steps. For "--" the parts land at x = 4000 and 4000 + 2 *
// RAIL_STEP. train_pos ends at what the last add_railroad_part returned.
void GameTest::build_track(const std::string &kinds)
{
    int x = 4000 - RAIL_STEP, y = 30000;  // so that a first '-' lands on (4000, 30000)
    for (char k : kinds) {
        const rail_template step = template_of(k);
        x += step.step_x;
        y += step.step_y;
        railroad = add_railroad_part(railroad, k, x, y);
        x += step.step_x;
        y += step.step_y;
    }
    train_pos = railroad;
}

std::vector<std::string> GameTest::log_lines()
{
    // Flushes every open output stream, so lines still buffered reach the file before it is read.
    fflush(nullptr);
    std::ifstream in(log_path_);
    std::vector<std::string> lines;
    std::string line;
    size_t n = 0;
    // The file is read from its start each time and lines already handed out are skipped: with 3
    // seen and 5 in the file, the last 2 are returned and log_seen_ becomes 5.
    while (std::getline(in, line))
        if (n++ >= log_seen_)
            lines.push_back(line);
    log_seen_ = n;
    return lines;
}

namespace {

// The object copy_parts draws into. There is one slot, so only one window_double may live at a
// time.
window_double *flipped_to = nullptr;

}  // namespace

window_double::window_double(int w, int h, rgb start) : picture_(create_bitmap(w, h)), saved_(game_screen.show_parts)
{
    clear_to_color(picture_, colour(start));
    flipped_to = this;
    game_screen.show_parts = copy_parts;
}

window_double::~window_double()
{
    game_screen.show_parts = saved_;
    flipped_to = nullptr;
    destroy_bitmap(picture_);
}

// Clears the box as well, so read sent_box first; the picture keeps its contents.
int window_double::take_pixels_sent()
{
    box_ = {0, 0, 0, 0};
    return std::exchange(pixels_sent_, 0);
}

bool window_double::copy_parts(BITMAP *page, const std::vector<window_part> &parts)
{
    window_double &self = *flipped_to;
    for (const window_part &p : parts) {
        blit(page, self.picture_, p.left, p.top, p.left, p.top, p.right - p.left, p.bottom - p.top);
        // A count of 0 marks the first part since the last take, which replaces the zero box
        // instead of being joined to it. Parts (0, 0, 10, 10) and (20, 5, 30, 15) give the box (0,
        // 0, 30, 15) but 200 pixels; overlapping parts count twice.
        self.box_ = self.pixels_sent_ == 0 ? p
                                           : window_part{std::min(self.box_.left, p.left), std::min(self.box_.top, p.top),
                                                         std::max(self.box_.right, p.right),
                                                         std::max(self.box_.bottom, p.bottom)};
        self.pixels_sent_ += (p.right - p.left) * (p.bottom - p.top);
    }
    return true;
}

// Scans row by row over the size of `a`, comparing packed values; the channels are worked out only
// for the message.
std::string first_difference(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y)) {
                const rgb p = pixel(a, x, y), q = pixel(b, x, y);
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): (" + std::to_string(p.r) + ", " +
                       std::to_string(p.g) + ", " + std::to_string(p.b) + ") against (" + std::to_string(q.r) +
                       ", " + std::to_string(q.g) + ", " + std::to_string(q.b) + ")";
            }
    return "";
}
