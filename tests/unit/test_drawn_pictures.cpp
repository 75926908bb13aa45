// The nine picture files as the build draws them, passed by the picture checks and
// loaded the way the game loads them, and judged by their pixels against what the drawing relies on: the sizes,
// the transparent magenta, the train's heading and turning point, the explosion
// centred on its bomb, and the track running along each rail part's centre line
// and on into every neighbour the railroad can lay after it.
#include "picture_files.h"
#include "support.h"

#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct picture_deleter {
    void operator()(BITMAP *b) const { destroy_bitmap(b); }
};
using picture = std::unique_ptr<BITMAP, picture_deleter>;

// The build draws the pictures into the game's directory beside the directory of
// the test programs.
std::string game_dir()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "game";
    const std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/')) + "/../game";
}

// Through start-up's own loading: the picture checks pass every one of the nine.
picture load_picture_file(const char *name)
{
    const std::string path = game_dir() + "/" + name;
    const std::string fault = picture_fault(path.c_str());
    EXPECT_EQ(fault, "");
    return picture(fault.empty() ? load_picture(path.c_str()) : nullptr);
}

bool transparent(BITMAP *b, int x, int y)
{
    return getpixel(b, x, y) == bitmap_mask_color(b);
}

struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    double middle_x() const { return (left + right + 1) / 2.0; }
    double middle_y() const { return (top + bottom + 1) / 2.0; }
};

// The smallest box around the pixels that are drawn.
box drawn_box(BITMAP *b)
{
    box found;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (!transparent(b, x, y)) {
                found.left = std::min(found.left, x);
                found.right = std::max(found.right, x);
                found.top = std::min(found.top, y);
                found.bottom = std::max(found.bottom, y);
            }
    return found;
}

// ---- the rail parts, written out from the railroad's placement rule ----

struct rail_kind {
    char kind;
    const char *file;
    int step_x, step_y;
};

const rail_kind RAIL_KINDS[] = {
    {'|', "pipe.bmp", 0, -48},    {'/', "slash.bmp", 48, -48},    {'-', "dash.bmp", 48, 0},
    {'\\', "antislash.bmp", 48, 48}, {'V', "pipe.bmp", 0, 48},
};

const rail_kind &rail(char kind)
{
    for (const rail_kind &r : RAIL_KINDS)
        if (r.kind == kind)
            return r;
    ADD_FAILURE() << "no rail kind " << kind;
    return RAIL_KINDS[0];
}

struct segment {
    double x0, y0, x1, y1;
};

// A part's centre line in its cell: from (48, 48) less its step to (48, 48) plus it.
segment centre_line(const rail_kind &r, int corner_x = 0, int corner_y = 0)
{
    return {corner_x + 48.0 - r.step_x, corner_y + 48.0 - r.step_y, corner_x + 48.0 + r.step_x,
            corner_y + 48.0 + r.step_y};
}

// From the middle of the pixel (x, y) to the segment.
double distance(const segment &s, int x, int y)
{
    const double px = x + 0.5, py = y + 0.5;
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double t = ((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// A drawn pixel within `reach` of the point (x, y) of the grid, or (-1, -1).
std::pair<int, int> drawn_pixel_near(BITMAP *b, double x, double y, double reach)
{
    for (int py = static_cast<int>(y - reach) - 1; py <= y + reach; py++)
        for (int px = static_cast<int>(x - reach) - 1; px <= x + reach; px++)
            if (px >= 0 && py >= 0 && px < b->w && py < b->h && !transparent(b, px, py) &&
                std::hypot(px + 0.5 - x, py + 0.5 - y) <= reach)
                return {px, py};
    return {-1, -1};
}

bool drawn_near(BITMAP *b, double x, double y, double reach)
{
    return drawn_pixel_near(b, x, y, reach).first >= 0;
}

constexpr double LINE_REACH = 2.5;  // how far the rail may spread from its centre line
constexpr double JOIN_RADIUS = 7.0;   // the neighbourhood of a shared point that is judged

}  // namespace

TEST(PictureFiles, SizesAndTheTransparentMagenta)
{
    struct file_case {
        const char *name;
        int w, h;
        bool masked;
    };
    const file_case cases[] = {
        {"bground.tga", 64, 64, false}, {"enemy.bmp", 64, 64, true},
        {"bomb.bmp", 32, 32, true},     {"explosion.bmp", 202, 202, true},
        {"dash.bmp", 96, 96, true},     {"slash.bmp", 96, 96, true},
        {"antislash.bmp", 96, 96, true}, {"pipe.bmp", 96, 96, true},
        {"lomomo.bmp", 136, 36, true},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.name);
        const picture p = load_picture_file(c.name);
        ASSERT_NE(p, nullptr) << "looked in " << game_dir();
        EXPECT_EQ(p->w, c.w);
        EXPECT_EQ(p->h, c.h);
        int clear = 0;
        for (int y = 0; y < p->h; y++)
            for (int x = 0; x < p->w; x++)
                clear += transparent(p.get(), x, y);
        if (!c.masked) {
            EXPECT_EQ(clear, 0) << "the ground tile is copied without a mask";
            continue;
        }
        // Every sprite shows something and leaves magenta round it: at least one of
        // its corners is left out of the drawing.
        EXPECT_GT(clear, 0);
        EXPECT_LT(clear, p->w * p->h);
        const int last_x = p->w - 1, last_y = p->h - 1;
        EXPECT_TRUE(transparent(p.get(), 0, 0) || transparent(p.get(), last_x, 0) ||
                    transparent(p.get(), 0, last_y) || transparent(p.get(), last_x, last_y));
    }
}

TEST(PictureFiles, TheGroundIsQuietEnoughToPlayOver)
{
    // Enemies, bombs, the train and the player are drawn over the tile: every pixel
    // of it stays dark and close to the tile's own mean colour.
    const picture p = load_picture_file("bground.tga");
    ASSERT_NE(p, nullptr) << "looked in " << game_dir();
    double mean[3] = {};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const rgb c = pixel(p.get(), x, y);
            mean[0] += c.r / 4096.0;
            mean[1] += c.g / 4096.0;
            mean[2] += c.b / 4096.0;
        }
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const rgb c = pixel(p.get(), x, y);
            EXPECT_LE(std::max({c.r, c.g, c.b}), 96) << "at (" << x << ", " << y << ")";
            EXPECT_LE(std::fabs(c.r - mean[0]) + std::fabs(c.g - mean[1]) + std::fabs(c.b - mean[2]), 72)
                << "at (" << x << ", " << y << ")";
        }
}

TEST(PictureFiles, TheTrainHeadsTowardsPlusXAndTurnsAboutItsMiddle)
{
    const picture p = load_picture_file("lomomo.bmp");
    ASSERT_NE(p, nullptr) << "looked in " << game_dir();
    // The drawing is centred on the turning point (68, 18).
    const box drawn = drawn_box(p.get());
    EXPECT_NEAR(drawn.middle_x(), 68.0, 1.0);
    EXPECT_NEAR(drawn.middle_y(), 18.0, 1.0);
    // The locomotive, the only red vehicle, leads: all of it lies in the front,
    // +x half, and the two wagons trail behind it.
    int red = 0, red_behind = 0;
    for (int y = 0; y < p->h; y++)
        for (int x = 0; x < p->w; x++) {
            const rgb c = pixel(p.get(), x, y);
            if (!transparent(p.get(), x, y) && c.r >= 100 && c.r > 2 * c.g && c.r > 2 * c.b) {
                red++;
                red_behind += x < 68;
            }
        }
    EXPECT_GT(red, 200);
    EXPECT_EQ(red_behind, 0);
}

TEST(PictureFiles, TheExplosionIsCentredOnTheBomb)
{
    // An exploding bomb's corner moves 85 pixels up and left: the middle of the
    // 202 x 202 picture lies on the middle of the 32 x 32 bomb.
    const picture p = load_picture_file("explosion.bmp");
    ASSERT_NE(p, nullptr) << "looked in " << game_dir();
    const box drawn = drawn_box(p.get());
    EXPECT_NEAR(drawn.middle_x(), 101.0, 1.0);
    EXPECT_NEAR(drawn.middle_y(), 101.0, 1.0);
    EXPECT_GT(drawn.right - drawn.left, 150);
    // and the blast's weight lies there too, not only its outline
    double sum_x = 0, sum_y = 0;
    int count = 0;
    for (int y = 0; y < p->h; y++)
        for (int x = 0; x < p->w; x++)
            if (!transparent(p.get(), x, y)) {
                sum_x += x + 0.5;
                sum_y += y + 0.5;
                count++;
            }
    ASSERT_GT(count, 0);
    EXPECT_NEAR(sum_x / count, 101.0, 1.5);
    EXPECT_NEAR(sum_y / count, 101.0, 1.5);
}

TEST(PictureFiles, EachRailRunsAlongItsCentreLineFromEdgeToEdge)
{
    for (const rail_kind &r : RAIL_KINDS) {
        SCOPED_TRACE(std::string("kind ") + r.kind);
        const picture p = load_picture_file(r.file);
        ASSERT_NE(p, nullptr) << "looked in " << game_dir();
        const segment line = centre_line(r);
        // The line itself is drawn all along, up to both of its ends.
        int bare = 0;
        std::string first_bare;
        for (int i = 0; i <= 96; i++) {
            const double t = i / 96.0;
            const double x = line.x0 + t * (line.x1 - line.x0), y = line.y0 + t * (line.y1 - line.y0);
            if (!drawn_near(p.get(), x, y, 1.5) && bare++ == 0)
                first_bare = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
        EXPECT_EQ(bare, 0) << "the line is bare, first at " << first_bare;
        // Nothing else reaches the cell's edges: what is drawn on the border lies at
        // the two ends of the line, where the neighbours' lines come in. Sleepers
        // may reach across the line, nothing lies farther off it.
        int on_border = 0, far_off = 0;
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 96; x++) {
                if (transparent(p.get(), x, y))
                    continue;
                const double to_end = std::min(std::hypot(x + 0.5 - line.x0, y + 0.5 - line.y0),
                                               std::hypot(x + 0.5 - line.x1, y + 0.5 - line.y1));
                const bool border = x == 0 || y == 0 || x == 95 || y == 95;
                on_border += border && to_end > 4.5;
                far_off += distance(line, x, y) > 14.0;
            }
        EXPECT_EQ(on_border, 0) << "pixels on the border away from the line's ends";
        EXPECT_EQ(far_off, 0) << "pixels far off the line";
    }
}

namespace {

// Two parts as the railroad lays them, A then B, drawn into one picture.
struct laid_pair {
    picture world;
    int ax, ay, bx, by;          // corners of the two cells
    double join_x, join_y;       // A's exit, which is B's entry
    segment a_line, b_line;
};

laid_pair lay(char a, char b)
{
    const rail_kind &ra = rail(a), &rb = rail(b);
    laid_pair pair;
    pair.world = picture(create_bitmap(400, 400));
    clear_to_color(pair.world.get(), bitmap_mask_color(pair.world.get()));
    pair.ax = 150;
    pair.ay = 150;
    pair.bx = pair.ax + ra.step_x + rb.step_x;
    pair.by = pair.ay + ra.step_y + rb.step_y;
    pair.join_x = pair.ax + 48.0 + ra.step_x;
    pair.join_y = pair.ay + 48.0 + ra.step_y;
    pair.a_line = centre_line(ra, pair.ax, pair.ay);
    pair.b_line = centre_line(rb, pair.bx, pair.by);
    const picture pa = load_picture_file(ra.file), pb = load_picture_file(rb.file);
    if (pa && pb) {
        draw_sprite(pair.world.get(), pa.get(), pair.ax, pair.ay);
        draw_sprite(pair.world.get(), pb.get(), pair.bx, pair.by);
    }
    return pair;
}

bool inside(int x, int y, int left, int top)
{
    return x >= left && y >= top && x < left + 96 && y < top + 96;
}

// The drawn pixels 8-connected to (x, y) among those `keep` accepts.
template <typename Keep>
std::vector<std::pair<int, int>> connected(BITMAP *b, int x, int y, Keep keep)
{
    std::vector<char> seen(static_cast<size_t>(b->w * b->h), 0);
    std::vector<std::pair<int, int>> found, todo = {{x, y}};
    while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        if (px < 0 || py < 0 || px >= b->w || py >= b->h || seen[py * b->w + px] ||
            transparent(b, px, py) || !keep(px, py))
            continue;
        seen[py * b->w + px] = 1;
        found.push_back({px, py});
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                todo.push_back({px + dx, py + dy});
    }
    return found;
}

}  // namespace

TEST(PictureFiles, TheTrackJoinsAcrossEveryPairOfNeighbours)
{
    // Every pair the walk can lay: a shape repeated, or turned 45 degrees either way.
    const char *const pairs[] = {"||", "//", "--", "\\\\", "VV", "|/", "/|", "/-",
                                 "-/", "-\\", "\\-", "\\V", "V\\"};
    for (const char *pair_kinds : pairs) {
        SCOPED_TRACE(std::string("pair ") + pair_kinds);
        const laid_pair pair = lay(pair_kinds[0], pair_kinds[1]);
        BITMAP *w = pair.world.get();
        ASSERT_TRUE(drawn_near(w, pair.join_x, pair.join_y, 1.5)) << "nothing at the shared point";

        // Around the shared point the track is one thin line: every pixel drawn
        // there hugs the two centre lines, both parts draw up to the point, and what
        // they draw there hangs together.
        const auto near_join = [&](int x, int y) {
            return std::hypot(x + 0.5 - pair.join_x, y + 0.5 - pair.join_y) <= JOIN_RADIUS;
        };
        int drawn = 0, from_a = 0, from_b = 0, off_line = 0;
        int seed_x = -1, seed_y = -1;
        std::string first_off;
        for (int y = 0; y < w->h; y++)
            for (int x = 0; x < w->w; x++)
                if (near_join(x, y) && !transparent(w, x, y)) {
                    drawn++;
                    from_a += inside(x, y, pair.ax, pair.ay);
                    from_b += inside(x, y, pair.bx, pair.by);
                    seed_x = x;
                    seed_y = y;
                    if (std::min(distance(pair.a_line, x, y), distance(pair.b_line, x, y)) > LINE_REACH &&
                        off_line++ == 0)
                        first_off = "(" + std::to_string(x - pair.ax) + ", " + std::to_string(y - pair.ay) + ")";
                }
        EXPECT_EQ(off_line, 0) << "drawn off the line, first at " << first_off << " from A's corner";
        EXPECT_GT(from_a, 3);
        EXPECT_GT(from_b, 3);
        ASSERT_GE(seed_x, 0);
        EXPECT_EQ(connected(w, seed_x, seed_y, near_join).size(), static_cast<size_t>(drawn))
            << "the track breaks at the shared point";

        // And the whole track is one piece, from where A comes in to where B leaves.
        const auto anywhere = [](int, int) { return true; };
        const std::pair<int, int> start = drawn_pixel_near(w, pair.a_line.x0, pair.a_line.y0, 2.0);
        ASSERT_GE(start.first, 0) << "nothing where A comes in";
        int reached_b_exit = 0;
        for (const auto &[x, y] : connected(w, start.first, start.second, anywhere))
            reached_b_exit += std::hypot(x + 0.5 - pair.b_line.x1, y + 0.5 - pair.b_line.y1) <= 2.0;
        EXPECT_GT(reached_b_exit, 0) << "B's far end is not reached from A's near end";
    }
}
