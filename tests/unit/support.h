// support.h - a headless world for the unit tests: the library without a system
// driver, memory buffers in place of the screen, plain pictures, a clock the test
// drives itself, and the log written to a file the test can read.
#pragma once

#include "display.h"
#include "flows.h"
#include "game.h"
#include "gvx.h"
#include "help.h"
#include "init.h"
#include "logfac.h"
#include "main.h"
#include "picture_names.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Colours the test pictures are filled with, so a pixel tells which was drawn.
struct rgb {
    int r, g, b;
};
constexpr rgb BGROUND_RGB = {0, 0, 96};
constexpr rgb ENEMY_RGB = {0, 200, 0};
constexpr rgb BOMB_RGB = {200, 200, 0};
constexpr rgb EXPLOSION_RGB = {255, 128, 0};
constexpr rgb PART_RGB[4] = {{200, 0, 0}, {0, 0, 200}, {0, 200, 200}, {200, 0, 200}};
constexpr rgb TRAIN_RGB = {255, 255, 255};

// Plain colours, as makecol takes them.
constexpr rgb BLACK = {0, 0, 0}, WHITE = {255, 255, 255}, GREY = {127, 127, 127};
constexpr rgb DARK_GREY = {63, 63, 63};
constexpr rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255};
constexpr rgb CYAN = {0, 255, 255}, YELLOW = {255, 255, 0}, MAGENTA = {255, 0, 255};

int colour(rgb c);
// The pixel's colour as 8-bit channels read back from a 16-bit picture.
rgb pixel(BITMAP *b, int x, int y);
// True when the pixel is the 16-bit colour makecol(c) gives.
bool is_colour(BITMAP *b, int x, int y, rgb c);
// Whether every pixel of the box from (x1, y1) to (x2, y2), edges included, is `c`.
bool region_is(BITMAP *b, int x1, int y1, int x2, int y2, rgb c);
// Whether any pixel of that box is `c`.
bool region_has(BITMAP *b, int x1, int y1, int x2, int y2, rgb c);
// Whether the 8 x 8 font's glyphs of `s` stand at (x, y) in `ink`; when `ground` is
// given, the rest of each character cell must hold it. Pixels off the bitmap are
// skipped, but a text wholly off it fails.
::testing::AssertionResult shows_text(BITMAP *b, int x, int y, const std::string &s, rgb ink,
                                      std::optional<rgb> ground);
// The nodes of a NULL-ended list from its head, in order.
template <typename Node>
std::vector<Node *> nodes(Node *head)
{
    std::vector<Node *> v;
    for (; head != nullptr; head = head->next)
        v.push_back(head);
    return v;
}

template <typename Node>
int list_length(const Node *head)
{
    int n = 0;
    for (; head != nullptr; head = head->next)
        n++;
    return n;
}

// A directory of the test's own under /tmp, named `prefix` and a unique tail,
// removed with all it holds when the object goes, also after a failed assertion.
// Only the process that made it removes it: a death test's forked child, ending
// with exit(), leaves its parent's directory alone.
class scratch_dir {
public:
    explicit scratch_dir(const std::string &prefix);
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    const std::string &path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    pid_t owner_;
};

// How many of the lines are `wanted`.
int count_lines(const std::vector<std::string> &lines, const std::string &wanted);

// The game's random draws, scripted: until end_draws, rand() hands out `values` in
// turn, and a draw past the last fails the test. The rules fix the number and
// order of the draws, so a test states each one. Unscripted, rand() is the C
// library's own generator, seeded by srand as always.
void script_draws(std::vector<int> values);
// The scripted values the game has taken so far.
int draws_taken();
void end_draws();

// The game's own template of a rail kind: the step its walk takes. A kind the game
// has no template of steps as '-' does.
rail_template template_of(char kind);

// The X server's window that page flipping sends the changed parts to, kept in
// memory while the object lives: each flip copies the parts it is handed from the
// page turned to. The window starts as `start` shows.
class window_double {
public:
    window_double(int w, int h, rgb start);
    ~window_double();
    window_double(const window_double &) = delete;
    window_double &operator=(const window_double &) = delete;

    BITMAP *picture() const { return picture_; }
    // The box that holds every part sent since the last take (all zero when none
    // was), and the pixels sent.
    window_part sent_box() const { return box_; }
    int take_pixels_sent();

private:
    static bool copy_parts(BITMAP *page, const std::vector<window_part> &parts);
    BITMAP *picture_;
    window_part box_ = {0, 0, 0, 0};
    int pixels_sent_ = 0;
    bool (*saved_)(BITMAP *, const std::vector<window_part> &);
};

// The first pixel at which two pictures of one size differ, as "(x, y)", or ""
// when they are the same.
std::string first_difference(BITMAP *a, BITMAP *b);

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays the real 202-part track with its bombs from a seed.
    void build_railroad(unsigned seed);
    // A track of the given kinds laid from (4000, 30000) by the walk's placement rule.
    void build_track(const std::string &kinds);
    // The log lines of levels up to `level` written since SetUp (or the last call).
    std::vector<std::string> log_lines();

    // Called on every rest of the game's waits with the milliseconds asked for;
    // tests script the keys from here.
    std::function<void(int)> on_wait;
    std::vector<int> clock_starts;  // speeds the clock was started with
    int clock_stops = 0;

    BITMAP *back() { return vscreen[0]; }

private:
    // The test's log file and the railroad's pictures.
    std::optional<scratch_dir> scratch_;
    bool rail_pictures_saved_ = false;
    std::string log_path_;
    size_t log_seen_ = 0;
    BITMAP *saved_screen_ = nullptr;
};
