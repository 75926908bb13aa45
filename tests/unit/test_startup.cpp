// test_startup.cpp - the command line, the player's starting state and picture,
// and freeing a world that was only partly built.
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string USAGE =
    "Commandline options available :\n\tplease take a look at the sourcecode, file main\n";

// Levels sent through the log after the options are read, to see which of them
// the standard-output rules now let through.
const std::vector<int> PROBE_LEVELS = {0, 1, 2, 3, 7};

std::string probe_line(int level)
{
    static const char *prefixes[] = {"[EE]", "[++]", "[II]", "[DD]"};
    const char *prefix = level < 4 ? prefixes[level] : "[unknown]";
    return std::string(prefix) + "  probe " + std::to_string(level) + "\n";
}

// A writable argv, as the parser may reorder it; the strings live as long as it does.
class command_line {
public:
    explicit command_line(const std::vector<std::string> &args)
    {
        words_.push_back("gvx");
        words_.insert(words_.end(), args.begin(), args.end());
        for (std::string &w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return argv_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char *> argv_;
};

struct options_case {
    const char *name;
    std::vector<std::string> args;
    int page_flip_before;
    int status;
    int page_flip_after;
    std::vector<int> stdout_levels;  // probe levels that reach standard output once each
};

// The log as start-up leaves it before the options: notices and errors to
// standard output.
class Options : public ::testing::TestWithParam<options_case> {
protected:
    void SetUp() override
    {
        init_logfac();
        add_rule({LOG_NOTICE, 0, DEST_STDOUT, 0});
    }
    void TearDown() override { exit_logfac(); }

    // Runs read_options, keeping what it writes on standard error.
    int read(const std::vector<std::string> &args, std::string *err)
    {
        lines_.emplace_back(args);
        command_line &cl = lines_.back();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = read_options(cl.argc(), cl.argv());
        *err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return status;
    }

    std::string probe_stdout()
    {
        testing::internal::CaptureStdout();
        for (int level : PROBE_LEVELS)
            log_msg(level, "probe %d", level);
        return testing::internal::GetCapturedStdout();
    }

    static std::string expected_stdout(const std::vector<int> &levels)
    {
        std::string out;
        for (int level : levels)
            out += probe_line(level);
        return out;
    }

    std::vector<command_line> lines_;
};

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST_P(Options, StatusPageFlipAndLogRules)
{
    const options_case &c = GetParam();
    page_flip = c.page_flip_before;
    std::string err;
    EXPECT_EQ(read(c.args, &err), c.status);
    EXPECT_EQ(page_flip, c.page_flip_after);
    if (c.status == EXIT_USAGE) {
        // The parser's own complaint, if any, comes first; the usage text closes it.
        EXPECT_TRUE(ends_with(err, USAGE)) << err;
    } else {
        EXPECT_EQ(err, "");
    }
    if (c.status == 0) {
        EXPECT_EQ(probe_stdout(), expected_stdout(c.stdout_levels));
    }
}

const std::vector<int> NOTICES = {0, 1};
const std::vector<int> INFO = {0, 1, 2};
const std::vector<int> DEBUG = {0, 1, 2, 3};
const std::vector<int> EVERY = {0, 1, 2, 3, 7};

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options,
    ::testing::Values(
        options_case{"Nothing", {}, 1, 0, 1, NOTICES},
        options_case{"ShortHelp", {"-h"}, 1, EXIT_USAGE, 1, {}},
        options_case{"LongHelp", {"--help"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortLevel", {"-l", "3"}, 1, 0, 1, DEBUG},
        options_case{"ShortLevelJoined", {"-l3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevel", {"--debuglevel", "3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevelWithEquals", {"--debuglevel=3"}, 1, 0, 1, DEBUG},
        options_case{"LevelTwo", {"-l", "2"}, 1, 0, 1, INFO},
        options_case{"LevelRepeated", {"-l", "2", "-l", "3", "--debuglevel", "1"}, 1, 0, 1, DEBUG},
        options_case{"LevelMinusOneIsEveryLevel", {"-l", "-1"}, 1, 0, 1, EVERY},
        options_case{"LevelKeepsItsLow16Bits", {"-l", "65538"}, 1, 0, 1, INFO},
        options_case{"LevelWithoutDigitsIsZero", {"-l", "abc"}, 1, 0, 1, NOTICES},
        options_case{"LevelMissing", {"-l"}, 1, EXIT_USAGE, 1, {}},
        options_case{"LongLevelMissing", {"--debuglevel"}, 1, EXIT_USAGE, 1, {}},
        options_case{"NoPageFlip", {"--no-page-flip"}, 1, 0, 0, NOTICES},
        options_case{"DoPageFlip", {"--do-page-flip"}, 0, 0, 1, NOTICES},
        options_case{"LastPageOptionWinsOn", {"--no-page-flip", "--do-page-flip"}, 1, 0, 1, NOTICES},
        options_case{"LastPageOptionWinsOff", {"--do-page-flip", "--no-page-flip"}, 1, 0, 0, NOTICES},
        options_case{"PageOptionAbbreviated", {"--no"}, 1, 0, 0, NOTICES},
        options_case{"PageOptionTakesNoArgument", {"--no-page-flip=1"}, 1, EXIT_USAGE, 1, {}},
        options_case{"AmbiguousAbbreviation", {"--d"}, 1, EXIT_USAGE, 1, {}},
        options_case{"GfxModeNextWord", {"--select-gfx-mode", "x"}, 1, 0, 1, NOTICES},
        options_case{"GfxModeWithEquals", {"--select-gfx-mode=x"}, 0, 0, 0, NOTICES},
        options_case{"GfxModeMissing", {"--select-gfx-mode"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortSIsUnknown", {"-s"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortSWithArgumentIsUnknown", {"-s", "x"}, 1, EXIT_USAGE, 1, {}},
        options_case{"UnknownLong", {"--fullscreen"}, 1, EXIT_USAGE, 1, {}},
        options_case{"UnknownShort", {"-x"}, 1, EXIT_USAGE, 1, {}},
        options_case{"StrayWordsIgnored", {"play", "-l", "3", "now", "--no-page-flip"}, 1, 0, 0, DEBUG},
        options_case{"AfterDoubleDashNothingIsAnOption", {"--", "-h", "--no-page-flip"}, 1, 0, 1,
                     NOTICES}),
    [](const ::testing::TestParamInfo<options_case> &info) { return std::string(info.param.name); });

TEST_F(Options, HelpWritesTheUsageTextAlone)
{
    for (const char *word : {"-h", "--help"}) {
        SCOPED_TRACE(word);
        std::string err;
        EXPECT_EQ(read({word}, &err), EXIT_USAGE);
        EXPECT_EQ(err, USAGE);
    }
}

TEST_F(Options, EveryCallReadsItsCommandLineAfresh)
{
    page_flip = 1;
    std::string err;
    // Stopped in the middle of "-hl3": a second reading must not carry on with "l3".
    EXPECT_EQ(read({"-hl3"}, &err), EXIT_USAGE);
    EXPECT_EQ(read({"--no-page-flip"}, &err), 0);
    EXPECT_EQ(page_flip, 0);
    EXPECT_EQ(probe_stdout(), expected_stdout(NOTICES));

    EXPECT_EQ(read({"-l", "2", "--do-page-flip"}, &err), 0);
    EXPECT_EQ(page_flip, 1);
    EXPECT_EQ(read({"--debuglevel=3"}, &err), 0);
    EXPECT_EQ(probe_stdout(), expected_stdout(DEBUG));
}

// Start-up stops at the help option, or at a rejected one, before any graphics
// mode is set, and the lines logged until then are in the log file.
TEST(StartupDeathTest, OptionsEndStartUpWithTheLogWritten)
{
    for (const char *option : {"--help", "-s"}) {
        SCOPED_TRACE(option);
        char path[] = "/tmp/gvx-startup-XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        const std::string dir = path;
        const std::string log = dir + "/game_log.txt";
        const std::string out = dir + "/stdout.txt";
        command_line cl({option});
        EXPECT_EXIT(
            {
                // Headless whatever the test's environment: no display, no sound.
                unsetenv("DISPLAY");
                if (chdir(dir.c_str()) != 0 || freopen(out.c_str(), "w", stdout) == nullptr)
                    exit(9);
                startup(cl.argc(), cl.argv());
                exit(0);
            },
            ::testing::ExitedWithCode(EXIT_USAGE), ::testing::ContainsRegex(USAGE + "$"));

        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        const std::vector<std::string> notices = {
            "[++]  Using log file game_log.txt",
            std::string("[++]  Using ") + allegro_id,
            "[++]  Welcome to my Morvask entry !",
        };
        std::vector<std::string> expected = notices;
        expected.push_back("[II]  Setting up signal handler");
        expected.push_back("[II]  Parsing commandline");
        EXPECT_EQ(lines, expected);

        // Standard output has the notices only.
        std::ifstream so(out);
        std::vector<std::string> out_lines;
        for (std::string line; std::getline(so, line);)
            out_lines.push_back(line);
        EXPECT_EQ(out_lines, notices);

        unlink(log.c_str());
        unlink(out.c_str());
        rmdir(dir.c_str());
    }
}

// ---- the player ----

namespace {

constexpr rgb WHITE = {255, 255, 255};
constexpr rgb MAGENTA = {255, 0, 255};

// The 8 x 8 cell of the picture that column `col`, row `row` of the art is drawn
// in holds exactly the library font's glyph for the character there, in white on
// the mask; a space, or a place past the row's end, leaves the cell all mask.
void expect_cell(BITMAP *sprite, int col, int row, char ch)
{
    BITMAP *glyph = create_bitmap(8, 8);
    clear_to_color(glyph, colour(MAGENTA));
    if (ch != '\0') {
        const char text[2] = {ch, '\0'};
        textout_ex(glyph, font, text, 0, 0, colour(WHITE), -1);
    }
    int wrong = 0, white = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const int want = getpixel(glyph, x, y);
            white += want == colour(WHITE);
            wrong += getpixel(sprite, 8 * col + x, 8 * row + y) != want;
        }
    destroy_bitmap(glyph);
    EXPECT_EQ(wrong, 0) << "cell " << col << "," << row << " '" << ch << "'";
    if (ch != '\0' && ch != ' ') {
        EXPECT_GT(white, 0) << "the font draws nothing for '" << ch << "'";
    }
}

void expect_sprite_shows(BITMAP *sprite, const char (&art)[ART_ROWS][ART_ROW_LEN])
{
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->w, 48);
    EXPECT_EQ(sprite->h, 48);
    EXPECT_EQ(bitmap_color_depth(sprite), 16);
    for (int row = 0; row < 6; row++)
        for (int col = 0; col < 6; col++) {
            const bool inside = row < ART_ROWS && col < 5;
            expect_cell(sprite, col, row, inside ? art[row][col] : '\0');
        }
}

}  // namespace

TEST_F(GameTest, InitPlayerGivesTheStartingState)
{
    destroy_bitmap(player.sprite);
    player.sprite = nullptr;
    player.x = player.y = -1;
    player.weapon = 2;
    memset(player.art, '#', sizeof player.art);
    crosshair = {1, 1};
    current_year = 1999;
    screen_offset = {0, 0};
    life = 3;
    defuse_time = 40;
    beam.ttl = 5;
    difficulty_level = 3;

    EXPECT_EQ(init_player(), 0);

    EXPECT_EQ(player.x, 4000);
    EXPECT_EQ(player.y, 30000);
    EXPECT_EQ(player.weapon, 1);
    const char *rows[ART_ROWS] = {"   /\\", "|   |", "|---|", "| O |", " --- "};
    for (int r = 0; r < ART_ROWS; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(memcmp(player.art[r], rows[r], ART_ROW_LEN), 0) << player.art[r];
    }
    EXPECT_EQ(crosshair.x, 20);
    EXPECT_EQ(crosshair.y, -50);
    EXPECT_EQ(current_year, 0);
    EXPECT_EQ(screen_offset.x, 3800);
    EXPECT_EQ(screen_offset.y, 29800);
    EXPECT_EQ(life, 100);
    EXPECT_EQ(defuse_time, -1);
    EXPECT_EQ(beam.ttl, -1);
    EXPECT_EQ(difficulty_level, 1);
    ASSERT_NE(player.sprite, nullptr);
}

TEST_F(GameTest, PlayerPictureIsMadeFromTheArt)
{
    {
        SCOPED_TRACE("the player's own art");
        const char art[ART_ROWS][ART_ROW_LEN] = {"   /\\", "|   |", "|---|", "| O |", " --- "};
        expect_sprite_shows(player.sprite, art);
        for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}})
            EXPECT_TRUE(is_colour(player.sprite, x, y, MAGENTA)) << x << "," << y;
    }
    {
        SCOPED_TRACE("other art");
        const char art[ART_ROWS][ART_ROW_LEN] = {"X", "", "  #", "", "    Y"};
        memcpy(player.art, art, sizeof art);
        destroy_bitmap(player.sprite);
        EXPECT_EQ(render_player(), 0);
        expect_sprite_shows(player.sprite, art);
    }
}

TEST_F(GameTest, ReleaseWorldFreesAHalfBuiltWorldAndEmptiesItsHeads)
{
    // As if start-up had stopped part way: a short track, no templates, a few
    // enemies and a bomb, no characters, and some pictures never made.
    build_track("-/-\\");
    first_enemy = add_enemy(first_enemy, 4100, 30000, enemy_spr, 64);
    first_enemy = add_enemy(first_enemy, 4200, 30000, enemy_spr, 64);
    first_bomb = last_bomb = add_enemy(nullptr, 4300, 30000, bomb_spr, 32);
    destroy_bitmap(train);
    train = nullptr;
    destroy_bitmap(part_sprites[2]);
    part_sprites[2] = nullptr;
    destroy_bitmap(bombexp_spr);
    bombexp_spr = nullptr;
    page_flip = 1;
    vscreen[1] = create_bitmap(800, 600);

    release_world();

    EXPECT_EQ(railroad, nullptr);
    EXPECT_EQ(rail_pieces, nullptr);
    EXPECT_EQ(train_pos, nullptr);
    EXPECT_EQ(first_enemy, nullptr);
    EXPECT_EQ(first_bomb, nullptr);
    EXPECT_EQ(last_bomb, nullptr);
    EXPECT_EQ(first_garbage, nullptr);
    EXPECT_EQ(vscreen[0], nullptr);
    EXPECT_EQ(vscreen[1], nullptr);
    EXPECT_EQ(player.sprite, nullptr);
    EXPECT_EQ(train, nullptr);
    for (BITMAP *p : part_sprites)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(bground, nullptr);
    EXPECT_EQ(enemy_spr, nullptr);
    EXPECT_EQ(bomb_spr, nullptr);
    EXPECT_EQ(bombexp_spr, nullptr);

    // Nothing is left to free: the fixture's own call afterwards must be harmless.
}
