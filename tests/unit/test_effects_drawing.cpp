// The weapons' marks on the screen, read back pixel by pixel: the crosshair with
// its ready square and thrower strokes, the beam's line, and the thrown characters.
#include "support.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr rgb BEAM_RGB = {127, 0, 0};
constexpr rgb UNTOUCHED = BGROUND_RGB;  // what the buffer is cleared to before drawing

struct xy {
    int x, y;
};

std::vector<xy> pixels_of(BITMAP *b, rgb c)
{
    std::vector<xy> found;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (is_colour(b, x, y, c))
                found.push_back({x, y});
    return found;
}

}  // namespace

class EffectsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        clear_to_color(back(), colour(UNTOUCHED));
    }

    // Puts the player at a screen position; the camera stays where it started.
    void player_on_screen(int x, int y)
    {
        player.x = screen_offset.x + x;
        player.y = screen_offset.y + y;
    }
};

TEST_F(EffectsTest, CrosshairShowsTheWeaponAndTheBeamsReadiness)
{
    // The player on screen at (200, 200) with the crosshair at its start (20, -50):
    // the cross centres on (220, 150).
    struct look {
        const char *name;
        int8_t weapon;
        int16_t reload, ammo;
        bool square, strokes;
    };
    const std::vector<look> looks = {
        {"beam ready", WEAPON_BEAM, 0, 0, true, false},
        {"beam reloading", WEAPON_BEAM, 1, 50, false, false},
        {"thrower empty", WEAPON_THROWER, 0, 0, true, true},
        {"thrower, beam reloading", WEAPON_THROWER, 160, 50, true, true},
    };
    const rgb arm[3] = {{255, 0, 0}, {255, 50, 0}, {255, 75, 0}};
    const rgb orange = {255, 127, 0}, yellow = {255, 255, 0};
    const int cx = 220, cy = 150;
    player_on_screen(200, 200);
    ASSERT_EQ(crosshair.x, 20);
    ASSERT_EQ(crosshair.y, -50);
    for (const look &l : looks) {
        SCOPED_TRACE(l.name);
        clear_to_color(back(), colour(UNTOUCHED));
        player.weapon = l.weapon;
        beam.reload = l.reload;
        asciigarbage.ammo = l.ammo;
        EXPECT_EQ(display_crosshair(), 0);

        int expected_marks = 12;
        for (int d = 1; d <= 3; d++) {
            SCOPED_TRACE(d);
            EXPECT_TRUE(is_colour(back(), cx - d, cy, arm[d - 1]));
            EXPECT_TRUE(is_colour(back(), cx + d, cy, arm[d - 1]));
            EXPECT_TRUE(is_colour(back(), cx, cy - d, arm[d - 1]));
            EXPECT_TRUE(is_colour(back(), cx, cy + d, arm[d - 1]));
        }
        EXPECT_TRUE(is_colour(back(), cx, cy, UNTOUCHED)) << "the aim point itself";

        // The square's outline spans 216..224 by 146..154.
        const rgb edge = l.square ? orange : UNTOUCHED;
        for (int i = -4; i <= 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(is_colour(back(), cx + i, cy - 4, edge));
            EXPECT_TRUE(is_colour(back(), cx + i, cy + 4, edge));
            EXPECT_TRUE(is_colour(back(), cx - 4, cy + i, edge));
            EXPECT_TRUE(is_colour(back(), cx + 4, cy + i, edge));
        }
        expected_marks += l.square ? 32 : 0;

        // Two-pixel strokes off each corner, reaching (214, 144) and (226, 156).
        const rgb stroke = l.strokes ? yellow : UNTOUCHED;
        for (int d : {5, 6})
            for (xy corner : {xy{-1, -1}, xy{1, 1}, xy{-1, 1}, xy{1, -1}}) {
                SCOPED_TRACE(testing::Message() << d << " out towards (" << corner.x << ", " << corner.y << ")");
                EXPECT_TRUE(is_colour(back(), cx + d * corner.x, cy + d * corner.y, stroke));
            }
        expected_marks += l.strokes ? 8 : 0;

        int marks = 0;
        for (int y = 0; y < back()->h; y++)
            for (int x = 0; x < back()->w; x++)
                marks += !is_colour(back(), x, y, UNTOUCHED);
        EXPECT_EQ(marks, expected_marks) << "nothing drawn but the crosshair";
    }
}

TEST_F(EffectsTest, BeamRunsEightHundredPixelsAcrossThroughTheAimPoint)
{
    // Sloping lines, each column (or, when steep, each row) holding one pixel
    // within half a pixel of the line from the firing position through the aim.
    struct beam_case {
        const char *name;
        xy from;        // screen position of the player when firing
        point aim;      // crosshair when firing
        int first, last;  // the range of the major axis that is on screen
        bool steep;
    };
    const std::vector<beam_case> cases = {
        {"right and down", {200, 200}, {100, 50}, 200, 799, false},
        {"left and down", {600, 200}, {-100, 50}, 0, 600, false},
        {"right and steeply up", {200, 560}, {20, -50}, 0, 560, true},
        {"left and steeply up", {700, 560}, {-20, -50}, 0, 560, true},
    };
    for (const beam_case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(back(), colour(UNTOUCHED));
        player_on_screen(c.from.x, c.from.y);
        crosshair = c.aim;
        fire_beam();
        // The line stays where it was fired from.
        player.x += 50;
        player.y -= 30;
        EXPECT_EQ(display_beam(), 0);

        const double slope = static_cast<double>(c.aim.y) / c.aim.x;
        const std::vector<xy> drawn = pixels_of(back(), BEAM_RGB);
        for (const xy &p : drawn) {
            if (c.steep) {
                const double ideal_x = c.from.x + (p.y - c.from.y) / slope;
                ASSERT_LE(std::fabs(p.x - ideal_x), 0.5 + 1e-9) << p.x << ", " << p.y;
            } else {
                const double ideal_y = c.from.y + (p.x - c.from.x) * slope;
                ASSERT_LE(std::fabs(p.y - ideal_y), 0.5 + 1e-9) << p.x << ", " << p.y;
            }
            // Only on the crosshair's side of the player.
            EXPECT_TRUE(c.aim.x > 0 ? p.x >= c.from.x : p.x <= c.from.x) << p.x << ", " << p.y;
        }
        EXPECT_EQ(drawn.size(), static_cast<size_t>(c.last - c.first + 1)) << "one pixel per step, none missing";
    }
}

TEST_F(EffectsTest, BeamEndIsTruncated)
{
    // 800 x slope added to the origin's row and cut toward zero: the far end's row
    // is the one drawn last.
    struct end_case {
        const char *name;
        xy from;
        point aim;
        xy end, not_end;
    };
    const std::vector<end_case> cases = {
        // 100 + 266.67 -> 366
        {"right", {-100, 100}, {3, 1}, {700, 366}, {700, 367}},
        // 560 - 533.33 -> 26
        {"left", {900, 560}, {-3, -2}, {100, 26}, {100, 27}},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(back(), colour(UNTOUCHED));
        player_on_screen(c.from.x, c.from.y);
        crosshair = c.aim;
        fire_beam();
        display_beam();
        EXPECT_TRUE(is_colour(back(), c.end.x, c.end.y, BEAM_RGB));
        EXPECT_FALSE(is_colour(back(), c.not_end.x, c.not_end.y, BEAM_RGB));
        for (const xy &p : pixels_of(back(), BEAM_RGB))
            ASSERT_TRUE(c.aim.x > 0 ? p.x <= c.end.x : p.x >= c.end.x) << "beyond the end at " << p.x;
    }
}

TEST_F(EffectsTest, BeamAimedStraightUpOrDownIsAColumn)
{
    // The crosshair straight above or below the player, or on the player himself
    // (which fires downward), gives a line straight along the column.
    struct column_case {
        const char *name;
        point aim;
        int from_y, top, bottom;
    };
    const std::vector<column_case> cases = {
        {"up", {0, -50}, 560, 0, 560},
        {"down", {0, 50}, 100, 100, 599},
        {"on the player", {0, 0}, 100, 100, 599},
    };
    for (const column_case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(back(), colour(UNTOUCHED));
        player_on_screen(300, c.from_y);
        crosshair = c.aim;
        fire_beam();
        EXPECT_EQ(display_beam(), 0);
        const std::vector<xy> drawn = pixels_of(back(), BEAM_RGB);
        EXPECT_EQ(drawn.size(), static_cast<size_t>(c.bottom - c.top + 1));
        for (const xy &p : drawn) {
            ASSERT_EQ(p.x, 300);
            ASSERT_GE(p.y, c.top);
            ASSERT_LE(p.y, c.bottom);
        }
    }
}

TEST_F(EffectsTest, ThrownCharactersAreWhiteOnBlackAtTheirPosition)
{
    struct thrown {
        char glyph;
        xy at;  // screen position
        int ttl;
    };
    const std::vector<thrown> list = {{'A', {300, 250}, 1}, {'#', {400, 300}, 240}, {'Z', {350, 200}, 0}};
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto *g = static_cast<garbage *>(calloc(1, sizeof(garbage)));
        g->glyph = it->glyph;
        g->x = screen_offset.x + it->at.x;
        g->y = screen_offset.y + it->at.y;
        g->ttl = it->ttl;
        g->next = first_garbage;
        first_garbage = g;
    }
    EXPECT_EQ(display_garbage(), 0);

    BITMAP *shape = create_bitmap(8, 8);
    for (const thrown &t : list) {
        SCOPED_TRACE(t.glyph);
        // The character's shape in the built-in font, as a mask.
        clear_to_color(shape, 0);
        char s[2] = {t.glyph, 0};
        textout_ex(shape, font, s, 0, 0, 1, -1);
        int lit = 0;
        for (int y = -1; y <= 8; y++)
            for (int x = -1; x <= 8; x++) {
                const bool in_cell = x >= 0 && x < 8 && y >= 0 && y < 8;
                rgb want = UNTOUCHED;
                if (in_cell && t.ttl > 0) {
                    const bool on = getpixel(shape, x, y) != 0;
                    lit += on;
                    want = on ? rgb{255, 255, 255} : rgb{0, 0, 0};
                }
                EXPECT_TRUE(is_colour(back(), t.at.x + x, t.at.y + y, want)) << x << ", " << y;
            }
        if (t.ttl > 0) {
            EXPECT_GT(lit, 0);
        }
    }
    destroy_bitmap(shape);
}
