// The status panel at the bottom of the screen, read back pixel by pixel.
#include "support.h"

#include <cstring>
#include <optional>

namespace {

// Chosen to match none of the panel's inks nor its black, so a region that still reads as this
// colour proves the panel painted nothing there.
constexpr rgb BACKDROP = {40, 80, 120};  // what lies under the panel before it is drawn

// Each test sets the game's globals, calls draw() and then reads the pixels of back(); a value a
// test leaves alone is the one the game starts with.
class HudTest : public GameTest {
protected:
    // Draws the panel alone over the backdrop.
    void draw()
    {
        // The loops draw several cases in one test, so the buffer is wiped each time. Otherwise
        // the last letters of "Eradicator Beam" would still stand after the shorter "standard gun"
        // of the next case.
        clear_to_color(back(), colour(BACKDROP));
        display_hud();
    }
};

TEST_F(HudTest, StartOfGameShowsFrameLabelsAndStartValues)
{
    draw();
    BITMAP *b = back();
    // The frame: four corners and six rows of bars on each side, no top or bottom line.
    EXPECT_TRUE(shows_text(b, 0, 536, "/", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 792, 536, "\\", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 0, 592, "\\", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 792, 592, "/", WHITE, BACKDROP));
    // Six rows, 544 to 584 in steps of 8, fill the gap between the corner characters at 536 and
    // 592.
    for (int y = 544; y <= 584; y += 8) {
        SCOPED_TRACE(y);
        // Characters are 8 px wide, so a bar at -3 loses its first three columns off the left
        // edge, and the one at 794 its last two off the right.
        EXPECT_TRUE(shows_text(b, -3, y, "|", WHITE, std::nullopt));
        EXPECT_TRUE(shows_text(b, 794, y, "|", WHITE, std::nullopt));
    }
    EXPECT_TRUE(region_is(b, 20, 536, 779, 543, BACKDROP)) << "no top line";
    EXPECT_TRUE(region_is(b, 20, 592, 779, 599, BACKDROP)) << "no bottom line";
    EXPECT_TRUE(region_is(b, 0, 0, 799, 535, BACKDROP)) << "the panel stays in the bottom 64 rows";

    // Left block, on black.
    EXPECT_TRUE(shows_text(b, 12, 544, "Year", WHITE, BLACK));
    EXPECT_TRUE(shows_text(b, 52, 544, "0", RED, BLACK));
    EXPECT_TRUE(shows_text(b, 12, 554, "Fate points", WHITE, BLACK));
    EXPECT_TRUE(shows_text(b, 108, 554, "100", CYAN, BLACK));
    // The single digit covers columns 52 to 59, so the backdrop must begin at 60; likewise "100"
    // from 108 ends at 131.
    EXPECT_TRUE(region_is(b, 60, 544, 100, 551, BACKDROP)) << "nothing after the year";
    EXPECT_TRUE(region_is(b, 132, 554, 170, 561, BACKDROP)) << "nothing after the fate points";
    EXPECT_TRUE(shows_text(b, 12, 580, "Difficulty:", WHITE, BLACK));
    EXPECT_TRUE(shows_text(b, 108, 580, "medium", (rgb{255, 127, 255}), BLACK));

    // No defusal going on.
    EXPECT_TRUE(region_is(b, 250, 546, 510, 561, BACKDROP));

    // The selected weapon and the right block.
    EXPECT_TRUE(shows_text(b, 250, 580, "Weapon:", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 314, 580, "Eradicator Beam", YELLOW, BACKDROP));
    EXPECT_TRUE(shows_text(b, 520, 544, "Standard gun :", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 720, 544, "ready", GREEN, BACKDROP));
    EXPECT_TRUE(shows_text(b, 520, 554, "Eradicator Beam :", WHITE, BACKDROP));
    EXPECT_TRUE(shows_text(b, 720, 554, "ready", GREEN, BACKDROP));
    EXPECT_TRUE(shows_text(b, 520, 564, "ASCII Garbagethrower :", WHITE, BACKDROP));
    // The label's 22 characters end at column 695, so this region takes in the whole place of the
    // gauge or the word "reloading".
    EXPECT_TRUE(region_is(b, 700, 564, 791, 575, BACKDROP)) << "empty thrower out of cooldown shows nothing";
}

TEST_F(HudTest, YearAndFatePointsFollowTheGame)
{
    current_year = 2005;
    life = -3;
    draw();
    EXPECT_TRUE(shows_text(back(), 52, 544, "2005", RED, BLACK));
    EXPECT_TRUE(shows_text(back(), 108, 554, "-3", CYAN, BLACK));
}

TEST_F(HudTest, DifficultyNameAndColour)
{
    // Levels 4 and -1 lie just outside the four named ones and expect no name at all, rather than
    // the nearest one.
    struct level_case {
        int level;
        const char *name;  // nullptr: the label stands alone
        rgb ink;
    };
    const std::vector<level_case> cases = {
        {0, "easy", {255, 192, 255}},
        {1, "medium", {255, 127, 255}},
        {2, "hard", {255, 63, 127}},
        {3, "insane", {255, 0, 0}},
        {4, nullptr, {}},
        {-1, nullptr, {}},
    };
    for (const level_case &c : cases) {
        SCOPED_TRACE(c.level);
        difficulty_level = c.level;
        draw();
        EXPECT_TRUE(shows_text(back(), 12, 580, "Difficulty:", WHITE, BLACK));
        if (c.name != nullptr) {
            EXPECT_TRUE(shows_text(back(), 108, 580, c.name, c.ink, BLACK));
        } else {
            EXPECT_TRUE(region_is(back(), 100, 576, 240, 591, BACKDROP));
        }
    }
}

TEST_F(HudTest, DefusalTextAndBarShrinkFromGreenToRed)
{
    // Both formulas multiply before they divide and drop the fraction. With 1 tick left, 79 * 100
    // / 80 is 98, so the fill ends at 402, and the shade is 79 * 255 / 80 = 251 red and 255 / 80 =
    // 3 green.
    struct defusal_case {
        int ticks_left;
        int fill_right;  // last column of the filled bar
        rgb shade;
    };
    // fill_right = 500 - (80 - t) * 100 / 80; shade = ((80 - t) * 255 / 80, t * 255 / 80, 0)
    const std::vector<defusal_case> cases = {
        {80, 500, {0, 255, 0}},
        {40, 450, {127, 127, 0}},
        {1, 402, {251, 3, 0}},
    };
    for (const defusal_case &c : cases) {
        SCOPED_TRACE(c.ticks_left);
        defuse_time = c.ticks_left;
        draw();
        BITMAP *b = back();
        EXPECT_TRUE(shows_text(b, 250, 548, "Defusing bomb ... ", c.shade, BACKDROP));
        // The fill reaches from column 400 to fill_right, rows 546 to 561.
        for (int y : {546, 553, 561}) {
            EXPECT_TRUE(is_colour(b, 400, y, c.shade)) << y;
            EXPECT_TRUE(is_colour(b, c.fill_right, y, c.shade)) << y;
        }
        // One column to the left and one row above and below must be untouched, which pins the
        // bar's edges exactly.
        EXPECT_TRUE(region_is(b, 399, 546, 399, 561, BACKDROP));
        EXPECT_TRUE(region_is(b, 400, 545, 500, 545, BACKDROP));
        EXPECT_TRUE(region_is(b, 400, 562, 500, 562, BACKDROP));
        // Past the fill only the outline: its top, bottom and right edge.
        if (c.fill_right < 500) {
            EXPECT_TRUE(region_is(b, c.fill_right + 1, 547, 499, 560, BACKDROP));
            // Column 499 is past the fill in both shorter cases, so colour here can only come from
            // the outline.
            EXPECT_TRUE(is_colour(b, 499, 546, c.shade));
            EXPECT_TRUE(is_colour(b, 499, 561, c.shade));
            EXPECT_TRUE(is_colour(b, 500, 553, c.shade));
        }
        EXPECT_TRUE(region_is(b, 501, 546, 510, 561, BACKDROP));
    }
}

TEST_F(HudTest, ThrowerGaugeShrinksFromGreenToRed)
{
    // The same truncating arithmetic as the defusal bar: 1 round gives 68 / 50 = 1, so the fill
    // still spans columns 721 and 722, and 25 rounds give 34, ending at 755.
    struct gauge_case {
        int ammo;
        int fill_right;  // 721 + ammo * 68 / 50
        rgb shade;       // ((50 - ammo) * 255 / 50, ammo * 255 / 50, 0)
    };
    const std::vector<gauge_case> cases = {
        {50, 789, {0, 255, 0}},
        {25, 755, {127, 127, 0}},
        {1, 722, {249, 5, 0}},
    };
    for (const gauge_case &c : cases) {
        SCOPED_TRACE(c.ammo);
        asciigarbage.ammo = static_cast<int16_t>(c.ammo);
        draw();
        BITMAP *b = back();
        // Grey outline from (720, 564) to (790, 574).
        for (int y : {564, 569, 574}) {
            // Unlike the defusal bar, whose outline takes the shade of its fill, this outline
            // stays grey at every ammo count.
            EXPECT_TRUE(is_colour(b, 720, y, GREY)) << y;
            EXPECT_TRUE(is_colour(b, 790, y, GREY)) << y;
        }
        EXPECT_TRUE(is_colour(b, 755, 564, GREY));
        EXPECT_TRUE(is_colour(b, 755, 574, GREY));
        // Fill from (721, 565) to (fill_right, 573).
        for (int y : {565, 569, 573}) {
            EXPECT_TRUE(is_colour(b, 721, y, c.shade)) << y;
            EXPECT_TRUE(is_colour(b, c.fill_right, y, c.shade)) << y;
        }
        // A full gauge ends at 789, right against the outline at 790, and leaves no gap to check.
        if (c.fill_right < 789) {
            EXPECT_TRUE(region_is(b, c.fill_right + 1, 565, 789, 573, BACKDROP));
        }
        EXPECT_TRUE(region_is(b, 791, 564, 791, 574, BACKDROP));
    }
}

TEST_F(HudTest, EmptyThrowerInCooldownReadsReloading)
{
    // Both values matter: with ammo left the gauge is drawn, and with no ammo and no cooldown the
    // place stays blank.
    asciigarbage.ammo = 0;
    asciigarbage.cooldown = 80;
    draw();
    EXPECT_TRUE(shows_text(back(), 720, 564, "reloading", RED, BACKDROP));
    // The word takes rows 564 to 571, while a gauge would reach down to 574, so its lower edge
    // would show up here.
    EXPECT_TRUE(region_is(back(), 720, 572, 791, 575, BACKDROP)) << "no gauge under the word";
}

TEST_F(HudTest, SelectedWeaponNameAndBeamState)
{
    // A beam that is reloading, even with 1 left, gives way to the standard gun in the weapon line
    // although player.weapon still selects it. The thrower keeps its name whatever the beam does.
    struct weapon_case {
        int8_t weapon;
        int reload;
        const char *shown;
        const char *beam_state;
        rgb beam_ink;
    };
    const std::vector<weapon_case> cases = {
        {WEAPON_BEAM, 0, "Eradicator Beam", "ready", GREEN},
        {WEAPON_BEAM, 160, "standard gun", "reloading", RED},
        {WEAPON_BEAM, 1, "standard gun", "reloading", RED},
        {WEAPON_THROWER, 0, "ASCII Garbagethrower", "ready", GREEN},
        {WEAPON_THROWER, 160, "ASCII Garbagethrower", "reloading", RED},
    };
    for (const weapon_case &c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " / reload " + std::to_string(c.reload));
        player.weapon = c.weapon;
        beam.reload = c.reload;
        draw();
        // First column after the name: 12 characters of "standard gun" give 314 + 96 = 410. Even
        // for the longest name, ending at 474, the 40 px checked stop short of the right block at
        // 520.
        const int end = 314 + 8 * static_cast<int>(strlen(c.shown));
        EXPECT_TRUE(shows_text(back(), 314, 580, c.shown, YELLOW, BACKDROP));
        EXPECT_TRUE(region_is(back(), end, 580, end + 40, 587, BACKDROP)) << "nothing after the name";
        EXPECT_TRUE(shows_text(back(), 720, 554, c.beam_state, c.beam_ink, BACKDROP));
        EXPECT_TRUE(shows_text(back(), 720, 544, "ready", GREEN, BACKDROP)) << "the gun is always ready";
    }
}

}  // namespace
