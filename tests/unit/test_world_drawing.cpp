// Frames and the world in them, read back pixel by pixel from memory buffers: the
// layers of display_all in both buffer modes, the play-field clip, the tiled
// background, the railroad window, the train, enemies and bombs, and the player.
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using WorldDrawingTest = GameTest;

namespace {

constexpr rgb MARK_RGB = {90, 60, 30};     // a marked row, column or end of a test picture
constexpr rgb PLAYER_RGB = {40, 140, 240};  // a solid stand-in for the player's picture
constexpr rgb FILL_RGB = {10, 250, 130};    // what a buffer holds before a frame

BITMAP *solid(int w, int h, rgb c)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour(c));
    return b;
}

void replace(BITMAP *&slot, BITMAP *with)
{
    if (slot != nullptr)
        destroy_bitmap(slot);
    slot = with;
}

// Screen position to world position under the current camera.
int wx(int sx) { return sx + screen_offset.x; }
int wy(int sy) { return sy + screen_offset.y; }

void add_enemy_at_screen(int sx, int sy, BITMAP *sprite = enemy_spr)
{
    first_enemy = add_enemy(first_enemy, wx(sx), wy(sy), sprite, ENEMY_SIZE);
}

void add_bomb_at_screen(int sx, int sy, BITMAP *sprite = bomb_spr)
{
    first_bomb = add_enemy(first_bomb, wx(sx), wy(sy), sprite, BOMB_SIZE);
    if (last_bomb == nullptr)
        last_bomb = first_bomb;
}

bool same_pictures(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return false;
    return true;
}

}  // namespace

// ---- frame composition ----

// A world with one of everything at known screen places, the camera at the start.
class Frame : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // Player at screen (200, 200), a solid 48 x 48 over 176..223, unturned.
        replace(player.sprite, solid(48, 48, PLAYER_RGB));
        crosshair = {0, -40};  // aim point at (200, 160), above the player's square
        // A '-' part over 400..495 x 300..395, the train across its top (352..487 x
        // 302..337), an enemy over both and a bomb over the enemy.
        railroad = add_railroad_part(railroad, '-', wx(400), wy(300));
        tpos = {wx(420), wy(320)};
        add_enemy_at_screen(450, 330);
        add_bomb_at_screen(470, 370);
        // An enemy under the crosshair and the player's top rows.
        add_enemy_at_screen(170, 130);
        // An enemy reaching from the play field into the panel's band.
        add_enemy_at_screen(180, 500);
    }
};

TEST_F(Frame, LayersStackFromBackgroundToPlayer)
{
    clear_to_color(back(), colour(FILL_RGB));
    display_all();
    BITMAP *b = back();
    EXPECT_TRUE(is_colour(b, 50, 50, BGROUND_RGB));
    EXPECT_TRUE(is_colour(b, 410, 380, PART_RGB[0]));
    EXPECT_TRUE(is_colour(b, 420, 320, TRAIN_RGB)) << "train over the rail";
    EXPECT_TRUE(is_colour(b, 460, 333, ENEMY_RGB)) << "enemy over the train";
    EXPECT_TRUE(is_colour(b, 460, 360, ENEMY_RGB)) << "enemy over the rail";
    EXPECT_TRUE(is_colour(b, 480, 380, BOMB_RGB)) << "bomb over the enemy";
    EXPECT_TRUE(is_colour(b, 200, 161, {255, 0, 0})) << "crosshair over the enemy";
    EXPECT_TRUE(is_colour(b, 200, 180, PLAYER_RGB)) << "player over the enemy";
    EXPECT_TRUE(is_colour(b, 200, 205, PLAYER_RGB));
}

TEST_F(Frame, WorldStopsAtTheLastRowOfThePlayField)
{
    // The panel's band is filled beforehand: the clear must reach it too.
    clear_to_color(back(), colour(FILL_RGB));
    display_all();
    BITMAP *b = back();
    EXPECT_TRUE(region_is(b, 180, 500, 243, 535, ENEMY_RGB));
    EXPECT_TRUE(is_colour(b, 799, 535, BGROUND_RGB)) << "the play field has the full width";
    // Below row 535 nothing of the world; where the panel writes nothing it is black.
    EXPECT_FALSE(region_has(b, 0, 536, 799, 599, BGROUND_RGB));
    EXPECT_FALSE(region_has(b, 0, 536, 799, 599, ENEMY_RGB));
    EXPECT_TRUE(region_is(b, 170, 536, 240, 599, BLACK));
    // The panel itself draws in the band ("Year" at (12, 544)).
    EXPECT_TRUE(region_has(b, 12, 544, 43, 551, WHITE));
    int x1, y1, x2, y2;
    get_clip_rect(b, &x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 799);
    EXPECT_EQ(y2, 599);
}

TEST_F(Frame, BeamAndPauseBoxAppearOnlyWhenDue)
{
    // A beam fired to the right along the player's row, and the pause box.
    beam = {wx(200), wy(200), -1, 0.0f, 0.0f, 0.0f, 100};
    display_all();
    EXPECT_TRUE(is_colour(back(), 300, 200, BGROUND_RGB));
    EXPECT_TRUE(is_colour(back(), 162, 122, BGROUND_RGB));
    beam.ttl = 5;
    GAME_PAUSED = PAUSE_STOPPED | PAUSE_SCREEN;
    display_all();
    EXPECT_TRUE(is_colour(back(), 700, 200, {127, 0, 0})) << "the beam outside the box";
    EXPECT_TRUE(is_colour(back(), 162, 122, {127, 127, 127})) << "the box over the world";
    EXPECT_TRUE(is_colour(back(), 50, 50, BGROUND_RGB)) << "the world still drawn around it";
}

TEST_F(Frame, WeaponMarksLieOverTheWorldAndUnderThePlayer)
{
    // The aim point just inside the player's top edge: of the cross only the tip of
    // its upper arm, (200, 175), stands clear of him. The beam is in its last tick
    // (ttl 0, still drawn) and runs from (100, 165) one row down every ten columns,
    // so it meets that tip, passes under the player, and crosses a thrown '.' that
    // lies on a bomb.
    crosshair = {0, -22};
    beam = {wx(100), wy(165), 0, 0.1f, 0.0f, 0.0f, 100};
    add_bomb_at_screen(390, 185);
    auto *g = static_cast<garbage *>(calloc(1, sizeof(garbage)));
    *g = {wx(396), wy(192), 0.0f, 0.0f, 0.0f, 0.0f, '.', 5, nullptr};
    first_garbage = g;

    display_all();
    BITMAP *b = back();
    const rgb beam_rgb = {127, 0, 0};
    EXPECT_TRUE(is_colour(b, 150, 170, beam_rgb)) << "the beam over the background";
    EXPECT_TRUE(is_colour(b, 410, 196, beam_rgb)) << "the beam over the bomb";
    EXPECT_TRUE(is_colour(b, 397, 193, BLACK)) << "the character's cell over the bomb";
    EXPECT_TRUE(is_colour(b, 400, 195, beam_rgb)) << "the beam over the character";
    EXPECT_TRUE(is_colour(b, 200, 175, {255, 75, 0})) << "the crosshair over the beam";
    EXPECT_TRUE(is_colour(b, 199, 178, PLAYER_RGB)) << "the player over the crosshair";
    EXPECT_TRUE(is_colour(b, 220, 177, PLAYER_RGB)) << "the player over the beam";
}

TEST_F(Frame, SingleBufferCopiesEachFrameToTheScreen)
{
    clear_to_color(screen, colour(FILL_RGB));
    display_all();
    EXPECT_EQ(page_num, 0);
    EXPECT_TRUE(is_colour(screen, 480, 380, BOMB_RGB));
    EXPECT_TRUE(same_pictures(screen, back()));

    first_enemy->x += 100;  // the enemy at the panel's edge moves right
    display_all();
    EXPECT_EQ(page_num, 0);
    EXPECT_EQ(vscreen[1], nullptr);
    EXPECT_TRUE(is_colour(screen, 330, 520, ENEMY_RGB));
    EXPECT_TRUE(same_pictures(screen, back()));
}

TEST_F(Frame, PageFlippingDrawsIntoThePagesInTurn)
{
    page_flip = 1;
    vscreen[1] = solid(800, 600, FILL_RGB);  // freed by the teardown with page_flip set
    clear_to_color(vscreen[0], colour(FILL_RGB));
    clear_to_color(screen, colour(FILL_RGB));

    display_all();
    EXPECT_EQ(page_num, 1);
    EXPECT_TRUE(is_colour(vscreen[0], 200, 520, ENEMY_RGB));
    EXPECT_TRUE(region_is(vscreen[1], 0, 0, 799, 599, FILL_RGB)) << "the other page waits";

    first_enemy->x += 100;
    display_all();
    EXPECT_EQ(page_num, 0);
    EXPECT_TRUE(is_colour(vscreen[1], 330, 520, ENEMY_RGB));
    EXPECT_TRUE(is_colour(vscreen[1], 200, 520, BGROUND_RGB));
    EXPECT_TRUE(is_colour(vscreen[0], 200, 520, ENEMY_RGB)) << "the first frame is kept";
    EXPECT_TRUE(region_is(screen, 0, 0, 799, 599, FILL_RGB)) << "pages are shown, not copied";

    display_all();
    EXPECT_EQ(page_num, 1);
    EXPECT_TRUE(is_colour(vscreen[0], 330, 520, ENEMY_RGB));
}

// ---- background ----

// A tile whose top row and left column are marked, so each copy shows where it lies.
class Background : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        BITMAP *tile = solid(64, 64, BGROUND_RGB);
        hline(tile, 0, 0, 63, colour(MARK_RGB));
        vline(tile, 0, 0, 63, colour(MARK_RGB));
        replace(bground, tile);
    }
    // Screen columns (on row `y`) that show a tile's left column.
    std::vector<int> marked_columns(int y)
    {
        std::vector<int> out;
        for (int x = 0; x < 800; x++)
            if (is_colour(back(), x, y, MARK_RGB))
                out.push_back(x);
        return out;
    }
    std::vector<int> marked_rows(int x)
    {
        std::vector<int> out;
        for (int y = 0; y < 600; y++)
            if (is_colour(back(), x, y, MARK_RGB))
                out.push_back(y);
        return out;
    }
};

TEST_F(Background, TilesStartAtTheOffsetWithinEachScreenful)
{
    struct start {
        int offset_x, offset_y;
        int first_column, first_row;  // first tile edge on screen
        int columns, rows;            // tile copies that show
    };
    const std::vector<start> cases = {
        {3800, 29800, 40, 48, 13, 10},  // tiles from (-24, -16)
        {799, 0, 33, 0, 13, 10},        // columns at -31, 33, 97, ...
        {800, 0, 0, 0, 13, 10},         // the jump: 0, 64, 128, ...
        {0, 599, 0, 41, 13, 10},        // rows at -23, 41, ...
        {0, 600, 0, 0, 13, 10},
        {1650, 1250, 14, 14, 14, 11},   // tiles from (-50, -50)
    };
    for (const start &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset_x) + "," + std::to_string(c.offset_y));
        screen_offset = {c.offset_x, c.offset_y};
        clear_bitmap(back());
        display_background();
        std::vector<int> columns, rows;
        for (int x = c.first_column; x < 800; x += 64)
            columns.push_back(x);
        for (int y = c.first_row; y < 600; y += 64)
            rows.push_back(y);
        // Sample away from the marked lines of the other axis.
        EXPECT_EQ(marked_columns(c.first_row + 30), columns);
        EXPECT_EQ(marked_rows(c.first_column + 30), rows);
        // The partly shown first column and row are drawn, and so are the last.
        EXPECT_TRUE(is_colour(back(), 0, c.first_row + 30, c.first_column == 0 ? MARK_RGB : BGROUND_RGB));
        EXPECT_TRUE(is_colour(back(), c.first_column + 30, 0, c.first_row == 0 ? MARK_RGB : BGROUND_RGB));
        EXPECT_TRUE(is_colour(back(), 799, 599, BGROUND_RGB));
        const int shown_columns = static_cast<int>(columns.size()) + (c.first_column > 0 ? 1 : 0);
        const int shown_rows = static_cast<int>(rows.size()) + (c.first_row > 0 ? 1 : 0);
        EXPECT_EQ(shown_columns, c.columns);
        EXPECT_EQ(shown_rows, c.rows);
    }
}

// ---- railroad ----

// Small part pictures laid on a grid so every part of a long track is on screen at once.
class Railroad : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        for (int i = 0; i < 4; i++)
            replace(part_sprites[i], solid(8, 8, PART_RGB[i]));
        tpos = {wx(-1000), wy(-1000)};  // the train out of sight
    }
    static int grid_x(int k) { return 20 + (k % 20) * 38; }
    static int grid_y(int k) { return 20 + (k / 20) * 40; }
    void lay(const std::string &kinds)
    {
        for (size_t k = 0; k < kinds.size(); k++)
            railroad = add_railroad_part(railroad, kinds[k], wx(grid_x(k)), wy(grid_y(k)));
    }
    bool drawn(int k) { return !is_colour(back(), grid_x(k) + 4, grid_y(k) + 4, BLACK); }
};

TEST_F(Railroad, WindowFollowsTheYear)
{
    lay(std::string(70, '-'));
    struct window {
        int year, first, last;
    };
    const std::vector<window> cases = {{0, 0, 11}, {115, 1, 23}, {500, 39, 61}, {109, 0, 22}, {111, 1, 23}};
    for (const window &c : cases) {
        SCOPED_TRACE("year " + std::to_string(c.year));
        current_year = c.year;
        clear_bitmap(back());
        display_railroad();
        for (int k = 0; k < 70; k++)
            EXPECT_EQ(drawn(k), k >= c.first && k <= c.last) << "part " << k;
    }
}

TEST_F(Railroad, KindChoosesThePictureAndAnUnknownOneStillCounts)
{
    // The track's second piece is of no known kind: nothing is drawn for it, yet
    // it takes its ten years, so at year 0 the window still ends with piece 11.
    lay("-x/\\|V------------");
    clear_bitmap(back());
    display_railroad();
    struct look {
        int part;
        int picture;  // -1: nothing drawn
    };
    const std::vector<look> looks = {{0, 0}, {1, -1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {11, 0}};
    for (const look &l : looks) {
        SCOPED_TRACE(l.part);
        const int x = grid_x(l.part) + 4, y = grid_y(l.part) + 4;
        if (l.picture < 0)
            EXPECT_TRUE(is_colour(back(), x, y, BLACK));
        else
            EXPECT_TRUE(is_colour(back(), x, y, PART_RGB[l.picture]));
    }
    EXPECT_FALSE(drawn(12));
}

TEST_F(Railroad, ShortTrackIsDrawnToItsEndAndTheTrainStill)
{
    lay("-----");
    tpos = {wx(400), wy(400)};
    for (int year : {0, 300, 2006}) {
        SCOPED_TRACE(year);
        current_year = year;
        clear_bitmap(back());
        display_railroad();
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(drawn(k), year == 0) << "part " << k;
        EXPECT_TRUE(is_colour(back(), 400, 400, TRAIN_RGB));
    }
}

// A train picture whose front eighth is marked, so its heading shows.
class Train : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        BITMAP *t = solid(136, 36, TRAIN_RGB);
        rectfill(t, 120, 0, 135, 35, colour(MARK_RGB));
        replace(train, t);
        tpos = {wx(400), wy(300)};
    }
};

TEST_F(Train, TurnsAboutItsMiddleTowardsItsHeading)
{
    struct heading {
        int angle;   // of 256
        int fx, fy;  // where the front lies from the train's position
    };
    const std::vector<heading> cases = {
        {0, 60, 0}, {32, 42, 42}, {64, 0, 60}, {192, 0, -60}, {224, 42, -42},
    };
    for (const heading &h : cases) {
        SCOPED_TRACE(h.angle);
        train_angle = h.angle << 16;
        clear_bitmap(back());
        display_railroad();
        EXPECT_TRUE(is_colour(back(), 400 + h.fx, 300 + h.fy, MARK_RGB)) << "front";
        EXPECT_TRUE(is_colour(back(), 400 - h.fx, 300 - h.fy, TRAIN_RGB)) << "back";
        EXPECT_TRUE(is_colour(back(), 400, 300, TRAIN_RGB)) << "middle";
        // Across the heading the train is 36 px wide.
        const double len = std::hypot(h.fx, h.fy);
        const double ax = -h.fy / len, ay = h.fx / len;
        for (int side : {-1, 1}) {
            const int in_x = 400 + static_cast<int>(std::lround(side * 15 * ax));
            const int in_y = 300 + static_cast<int>(std::lround(side * 15 * ay));
            const int out_x = 400 + static_cast<int>(std::lround(side * 22 * ax));
            const int out_y = 300 + static_cast<int>(std::lround(side * 22 * ay));
            EXPECT_TRUE(is_colour(back(), in_x, in_y, TRAIN_RGB)) << "side " << side;
            EXPECT_TRUE(is_colour(back(), out_x, out_y, BLACK)) << "side " << side;
        }
    }
    // Unturned, the picture spans 68 px behind and 67 ahead of the train's position.
    train_angle = 0;
    clear_bitmap(back());
    display_railroad();
    EXPECT_TRUE(is_colour(back(), 400 - 68, 300, TRAIN_RGB));
    EXPECT_TRUE(is_colour(back(), 400 - 69, 300, BLACK));
    EXPECT_TRUE(is_colour(back(), 400 + 67, 300, MARK_RGB));
    EXPECT_TRUE(is_colour(back(), 400 + 68, 300, BLACK));
    EXPECT_TRUE(is_colour(back(), 400, 300 - 18, TRAIN_RGB));
    EXPECT_TRUE(is_colour(back(), 400, 300 - 19, BLACK));
    EXPECT_TRUE(is_colour(back(), 400, 300 + 17, TRAIN_RGB));
    EXPECT_TRUE(is_colour(back(), 400, 300 + 18, BLACK));
}

// ---- enemies and bombs ----

TEST_F(WorldDrawingTest, OlderNodesAreDrawnOverNewerAndBombsOverEnemies)
{
    BITMAP *old_look = solid(64, 64, MARK_RGB);
    BITMAP *old_bomb = solid(32, 32, PLAYER_RGB);
    add_enemy_at_screen(100, 100, old_look);
    add_enemy_at_screen(100, 100);  // newer, same place
    add_bomb_at_screen(300, 100, old_bomb);
    add_bomb_at_screen(300, 100);   // newer, same place
    add_bomb_at_screen(140, 140);   // over both enemies
    add_enemy_at_screen(150, 150);  // newest enemy, still under the bomb
    // An exploded bomb is drawn with its own picture at its place.
    add_bomb_at_screen(500, 300, bombexp_spr);
    clear_bitmap(back());
    display_enemies();
    EXPECT_TRUE(is_colour(back(), 110, 110, MARK_RGB)) << "the older enemy is seen";
    EXPECT_TRUE(is_colour(back(), 310, 110, PLAYER_RGB)) << "the older bomb is seen";
    EXPECT_TRUE(is_colour(back(), 150, 150, BOMB_RGB));
    EXPECT_TRUE(is_colour(back(), 180, 180, ENEMY_RGB));
    EXPECT_TRUE(is_colour(back(), 701, 501, EXPLOSION_RGB));
    EXPECT_TRUE(is_colour(back(), 702, 502, BLACK));
    free_enemies(first_enemy);
    free_enemies(first_bomb);
    first_enemy = first_bomb = last_bomb = nullptr;
    destroy_bitmap(old_look);
    destroy_bitmap(old_bomb);
}

// ---- the player ----

TEST_F(WorldDrawingTest, PlayerPictureHoldsFiveRowsOfWhiteArtOnMagenta)
{
    BITMAP *s = player.sprite;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 48);
    EXPECT_EQ(s->h, 48);
    EXPECT_TRUE(region_is(s, 40, 0, 47, 47, MAGENTA));
    EXPECT_TRUE(region_is(s, 0, 40, 47, 47, MAGENTA));
    EXPECT_TRUE(region_is(s, 0, 0, 23, 7, MAGENTA)) << "the roof's three leading spaces";
    for (int row = 0; row < 5; row++) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(region_has(s, 0, 8 * row, 39, 8 * row + 7, WHITE));
    }
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++)
            ASSERT_TRUE(is_colour(s, x, y, WHITE) || is_colour(s, x, y, MAGENTA)) << x << "," << y;
}

// A player picture with an 8 x 8 roof block at the top middle and magenta
// elsewhere, turned on a filled buffer.
class PlayerTurn : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        BITMAP *s = solid(48, 48, MAGENTA);
        rectfill(s, 20, 0, 27, 7, colour(MARK_RGB));
        replace(player.sprite, s);
        screen_offset = {player.x - 400, player.y - 300};  // the player at (400, 300)
    }
};

TEST_F(PlayerTurn, RoofFacesTheAimPoint)
{
    struct aim {
        int cx, cy;
        double degrees;  // clockwise from up
    };
    const std::vector<aim> cases = {
        {20, -50, std::atan2(20.0, 50.0) * 180 / std::numbers::pi},  // the start: about 21.8
        {0, -30, 0},
        {30, 0, 90},
        {0, 30, 180},
        {-30, 0, 270},
        {-40, -40, 315},
        {0, 0, 0},
    };
    for (const aim &a : cases) {
        SCOPED_TRACE(std::to_string(a.cx) + "," + std::to_string(a.cy));
        crosshair = {a.cx, a.cy};
        clear_to_color(back(), colour(FILL_RGB));
        display_player();
        const double t = a.degrees * std::numbers::pi / 180;
        const int rx = 400 + static_cast<int>(std::lround(20 * std::sin(t)));
        const int ry = 300 - static_cast<int>(std::lround(20 * std::cos(t)));
        EXPECT_TRUE(is_colour(back(), rx, ry, MARK_RGB)) << "roof at " << rx << "," << ry;
        // The opposite side and the turning point are magenta: the buffer shows through.
        EXPECT_TRUE(is_colour(back(), 800 - rx, 600 - ry, FILL_RGB));
        EXPECT_TRUE(is_colour(back(), 400, 300, FILL_RGB));
    }
}
