// test_startup.cpp - the command line, the player's starting state and picture,
// and freeing a world that was only partly built.
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using StartingStateTest = GameTest;

namespace {

const std::string USAGE =
    "Commandline options available :\n\tplease take a look at the sourcecode, file main\n"
    "\t--windowed          play in a window, the picture as large as the desktop allows\n"
    "\t--fullscreen        play full screen, in a borderless window over the monitor\n"
    "\t--scale N           show the picture N times its size, N from 1 to 16\n"
    "\t--no-page-flip      draw every frame in one memory buffer\n"
    "\t--do-page-flip      draw into two video pages in turn, the default\n"
    "\t-l, --debuglevel N  also write the log's lines up to level N on standard output\n"
    "\t-h, --help          this text\n";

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

// Each row is known by its name, in ctest's list as in gtest's.
void PrintTo(const options_case &c, std::ostream *os)
{
    *os << c.name;
}

// The log as start-up leaves it before the options: notices and errors to
// standard output.
class Options : public ::testing::TestWithParam<options_case> {
protected:
    void SetUp() override
    {
        init_logfac();
        add_rule({LOG_NOTICE, DEST_STDOUT});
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
        options_case{"LongHelpAbbreviated", {"--h"}, 1, EXIT_USAGE, 1, {}},
        options_case{"HelpAfterAStrayWord", {"foo", "-h"}, 1, EXIT_USAGE, 1, {}},
        options_case{"HelpAfterALevel", {"-l", "3", "--help"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortLevel", {"-l", "3"}, 1, 0, 1, DEBUG},
        options_case{"ShortLevelJoined", {"-l3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevel", {"--debuglevel", "3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevelWithEquals", {"--debuglevel=3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevelAbbreviated", {"--de=3"}, 1, 0, 1, DEBUG},
        options_case{"LongLevelEmptyIsZero", {"--debuglevel="}, 1, 0, 1, NOTICES},
        options_case{"LevelTwo", {"-l", "2"}, 1, 0, 1, INFO},
        options_case{"LevelRepeated", {"-l", "2", "-l", "3", "--debuglevel", "1"}, 1, 0, 1, DEBUG},
        options_case{"LevelMinusOneIsEveryLevel", {"-l", "-1"}, 1, 0, 1, EVERY},
        options_case{"LevelKeepsItsLow16Bits", {"-l", "65538"}, 1, 0, 1, INFO},
        // 99999999999 is 0x174876E7FF: level 0xE7FF.
        options_case{"LevelPastTheLongKeepsItsLow16Bits", {"-l", "99999999999"}, 1, 0, 1, EVERY},
        options_case{"LevelWithoutDigitsIsZero", {"-l", "abc"}, 1, 0, 1, NOTICES},
        options_case{"LevelMissing", {"-l"}, 1, EXIT_USAGE, 1, {}},
        options_case{"LongLevelMissing", {"--debuglevel"}, 1, EXIT_USAGE, 1, {}},
        options_case{"NoPageFlip", {"--no-page-flip"}, 1, 0, 0, NOTICES},
        options_case{"DoPageFlip", {"--do-page-flip"}, 0, 0, 1, NOTICES},
        options_case{"LastPageOptionWinsOn", {"--no-page-flip", "--do-page-flip"}, 1, 0, 1, NOTICES},
        options_case{"LastPageOptionWinsOff", {"--do-page-flip", "--no-page-flip"}, 1, 0, 0, NOTICES},
        options_case{"PageOptionAbbreviated", {"--no"}, 1, 0, 0, NOTICES},
        options_case{"DoIsOnlyThePageOption", {"--do"}, 0, 0, 1, NOTICES},
        options_case{"PageOptionTakesNoArgument", {"--no-page-flip=1"}, 1, EXIT_USAGE, 1, {}},
        options_case{"AmbiguousAbbreviation", {"--d"}, 1, EXIT_USAGE, 1, {}},
        options_case{"GfxModeNextWord", {"--select-gfx-mode", "x"}, 1, 0, 1, NOTICES},
        options_case{"GfxModeWithEquals", {"--select-gfx-mode=x"}, 0, 0, 0, NOTICES},
        options_case{"GfxModeMissing", {"--select-gfx-mode"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortSIsUnknown", {"-s"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ShortSWithArgumentIsUnknown", {"-s", "x"}, 1, EXIT_USAGE, 1, {}},
        options_case{"UnknownLong", {"--borderless"}, 1, EXIT_USAGE, 1, {}},
        options_case{"UnknownShort", {"-x"}, 1, EXIT_USAGE, 1, {}},
        options_case{"Scale", {"--scale", "2"}, 1, 0, 1, NOTICES},
        options_case{"ScaleWithEquals", {"--scale=16"}, 1, 0, 1, NOTICES},
        options_case{"ScaleMissing", {"--scale"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ScaleZero", {"--scale", "0"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ScaleNegative", {"--scale", "-2"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ScaleTooLarge", {"--scale", "17"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ScaleNotAWholeNumber", {"--scale", "2x"}, 1, EXIT_USAGE, 1, {}},
        options_case{"ScaleEmpty", {"--scale="}, 1, EXIT_USAGE, 1, {}},
        options_case{"StrayWordsIgnored", {"play", "-l", "3", "now", "--no-page-flip"}, 1, 0, 0, DEBUG},
        options_case{"AfterDoubleDashNothingIsAnOption", {"--", "-h", "--no-page-flip"}, 1, 0, 1,
                     NOTICES}),
    ::testing::PrintToStringParamName());

TEST_F(Options, HelpWritesTheUsageTextAlone)
{
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--h"}, {"foo", "-h"}, {"-l", "3", "--help"}}) {
        SCOPED_TRACE(args.back());
        std::string err;
        EXPECT_EQ(read(args, &err), EXIT_USAGE);
        EXPECT_EQ(err, USAGE);
    }
}

// A rejected option is named by the parser's own complaint, under the command's
// name, before the usage text.
TEST_F(Options, ARejectedOptionIsNamedBeforeTheUsage)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> rejected = {
        {{"-l"}, "gvx: option requires an argument -- 'l'\n"},
        {{"--debuglevel"}, "gvx: option '--debuglevel' requires an argument\n"},
        {{"--select-gfx-mode"}, "gvx: option '--select-gfx-mode' requires an argument\n"},
        {{"--bogus"}, "gvx: unrecognized option '--bogus'\n"},
        {{"-x"}, "gvx: invalid option -- 'x'\n"},
        {{"-s", "X"}, "gvx: invalid option -- 's'\n"},
        {{"--no-page-flip=1"}, "gvx: option '--no-page-flip' doesn't allow an argument\n"},
    };
    for (const auto &[args, complaint] : rejected) {
        SCOPED_TRACE(args.front());
        std::string err;
        EXPECT_EQ(read(args, &err), EXIT_USAGE);
        EXPECT_EQ(err, complaint + USAGE);
    }
    // The ambiguous prefix's complaint lists the options it may stand for, in the
    // library's own order.
    std::string err;
    EXPECT_EQ(read({"--d"}, &err), EXIT_USAGE);
    EXPECT_EQ(err.rfind("gvx: option '--d' is ambiguous; possibilities:", 0), 0u) << err;
    EXPECT_TRUE(ends_with(err, USAGE)) << err;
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
        const scratch_dir scratch("gvx-startup");
        const std::string &dir = scratch.path();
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
    }
}

// ---- the player ----

namespace {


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

TEST_F(StartingStateTest, InitPlayerGivesTheStartingState)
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

TEST_F(StartingStateTest, PlayerPictureIsMadeFromTheArt)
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

TEST_F(StartingStateTest, ReleaseWorldFreesAHalfBuiltWorldAndEmptiesItsHeads)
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
    release_buffers();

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

// ---- the screen, the clock and every way start-up and teardown end ----

namespace {

// The library as a table row describes it. The safe driver sets its mode without the
// virtual height asked for, so it leaves room for one page only; another driver
// gives a page for every screen height of virtual screen, up to `video_pages`.
struct fake_library {
    bool autodetect_sets;
    bool safe_sets;
    bool picked_sets_again;  // the driver the safe one picked, asked with its own id
    int video_pages;         // pages the video memory holds
    bool clock_starts = true;  // the timer's thread can be made
};

constexpr int PICKED = AL_ID('P', 'I', 'C', 'K');  // the driver behind either request

fake_library library;
std::string requests;  // every mode asked for, as "driver virtual-height"
int room = 0;          // pages the current mode's virtual screen holds
int pages_made = 0;
std::vector<int> clock_speeds;

const char *driver_name(int driver)
{
    switch (driver) {
    case GFX_AUTODETECT: return "AUTODETECT";
    case GFX_SAFE: return "SAFE";
    case GFX_TEXT: return "TEXT";
    case PICKED: return "PICKED";
    default: return "OTHER";
    }
}

int fake_set_mode(int driver, int w, int h, int, int virtual_h)
{
    requests += std::string(requests.empty() ? "" : ", ") + driver_name(driver) + " " +
                std::to_string(virtual_h);
    const bool sets = driver == GFX_AUTODETECT ? library.autodetect_sets
                      : driver == GFX_SAFE     ? library.safe_sets
                      : driver == PICKED       ? library.picked_sets_again
                                               : driver == GFX_TEXT;
    if (!sets || (driver != GFX_TEXT && (w != 800 || h != 600)))
        return -1;
    room = driver == GFX_TEXT ? 0 : driver == GFX_SAFE ? 1 : std::max(virtual_h, h) / h;
    pages_made = 0;
    return 0;
}

BITMAP *fake_create_page(int w, int h)
{
    if (pages_made >= std::min(room, library.video_pages)) {
        snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "Not enough video memory");
        return nullptr;
    }
    pages_made++;
    return create_bitmap(w, h);
}

enum class signal_at { none, start_up, teardown };

struct startup_case {
    const char *name;
    std::vector<std::string> args;
    fake_library lib;
    const char *missing_picture;  // removed from the working directory, or nullptr
    signal_at sigterm;            // when a SIGTERM from outside is recorded
    bool teardown;                // the child goes on to teardown after start-up
    int status;
    std::string requests;                // the modes asked for, in order
    std::vector<std::string> mode_log;   // log lines after "Requesting graphics mode"
    int page_flip;                       // after start-up, when it returns
};

// Each row is known by its name, in ctest's list as in gtest's.
void PrintTo(const startup_case &c, std::ostream *os)
{
    *os << c.name;
}

const std::string TERM_TRACE = "Got signal " + std::to_string(SIGTERM) +
                               ", quitting !\nallegro_exit()..OK\n exit_logfac()..OK\n"
                               "Emergency exit procedure ended, now exit(-1)\n";
const std::string AUTODETECT_FAILED =
    "[II]  set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0) failed, using another driver.";
const std::string SUBBITMAPS = "[II]  Setting up subbitmaps";
const std::string MEMORY_FALLBACK =
    "[II]  No two video pages with the safe driver, using one memory back buffer.";
const std::string NO_PAGES =
    "[EE]  Error creating video bitmaps for page flipping : Not enough video memory";
const std::string DATA = "[II]  Initializing data";
const std::string NO_CLOCK =
    "[EE]  Cannot start the game timer: the library could not make its thread (too many "
    "processes, or too little memory)";
constexpr const char *DIR_VARIABLE = "GVX_STARTUP_TEST_DIR";

// What a start-up that returned leaves: the modes asked for, the buffers (two video
// pages, or the back buffer alone), the clock's speeds.
std::string summary(int flip, const std::string &asked, bool two_pages, bool back_buffer,
                    const std::vector<int> &speeds)
{
    std::string clock;
    for (int speed : speeds)
        clock += " " + std::to_string(speed);
    return "modes [" + asked + "] flip " + std::to_string(flip) + (two_pages ? " two pages" : "") +
           (back_buffer ? " a back buffer" : "") + " clock" + clock + "\n";
}

void save_picture(const std::string &path, int w, int h)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, colour(MAGENTA));
    rectfill(b, 1, 1, w / 2, h / 2, colour(WHITE));
    save_bitmap(path.c_str(), b, nullptr);
    destroy_bitmap(b);
}

// The death tests here re-run the test program from the start (the "threadsafe"
// style), so that start-up finds every global as the program begins, page_flip
// included; the child finds the working directory its parent made through the
// environment.
class StartupPaths : public ::testing::TestWithParam<startup_case> {
protected:
    void SetUp() override
    {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char *given = getenv(DIR_VARIABLE)) {
            dir_ = given;
        } else {
            made_.emplace("gvx-startup-paths");
            dir_ = made_->path();
            setenv(DIR_VARIABLE, dir_.c_str(), 1);
            for (const char *name : PICTURE_NAMES)
                save_picture(dir_ + "/" + name, 64, 64);
        }
    }
    void TearDown() override
    {
        GTEST_FLAG_SET(death_test_style, style_);
        unsetenv(DIR_VARIABLE);
    }

    std::vector<std::string> log_lines()
    {
        std::ifstream in(dir_ + "/game_log.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::optional<scratch_dir> made_;  // in the parent only: the child is handed dir_
    std::string dir_;
    std::string style_;
};

// Runs in the child: start-up headless on the fake library, and teardown if asked.
[[noreturn]] void run_startup(const startup_case &c, const std::string &dir)
{
    unsetenv("DISPLAY");
    if (chdir(dir.c_str()) != 0 || freopen("stdout.txt", "w", stdout) == nullptr)
        exit(9);
    if (c.missing_picture != nullptr)
        unlink(c.missing_picture);
    library = c.lib;
    game_screen = {fake_set_mode, [] { return PICKED; }, fake_create_page, game_screen.show_parts};
    game_clock = {[](int speed) {
                      clock_speeds.push_back(speed);
                      return library.clock_starts ? 0 : -1;
                  },
                  [] {}, [](int) {}};
    command_line cl(c.args);
    if (c.sigterm == signal_at::start_up) {
        install_signal_handlers();  // as start-up arms them, before anything can fail
        raise(SIGTERM);
    }
    startup(cl.argc(), cl.argv());
    const bool video = pages_made > 0 && vscreen[1] != nullptr;
    fprintf(stderr, "%s",
            summary(page_flip, requests, video, vscreen[0] != nullptr && vscreen[1] == nullptr,
                    clock_speeds)
                .c_str());
    if (!c.teardown)
        exit(0);
    if (c.sigterm == signal_at::teardown)
        raise(SIGTERM);
    teardown();
}

// Standard error holds `shown`, and ends with the trace of a SIGTERM exactly when
// one was sent.
class stderr_shows : public ::testing::MatcherInterface<const std::string &> {
public:
    stderr_shows(std::string shown, bool traced) : shown_(std::move(shown)), traced_(traced) {}
    bool MatchAndExplain(const std::string &err, ::testing::MatchResultListener *) const override
    {
        const bool trace_last = ends_with(err, TERM_TRACE);
        const bool any_trace = err.find("Got signal") != std::string::npos;
        return err.find(shown_) != std::string::npos && (traced_ ? trace_last : !any_trace);
    }
    void DescribeTo(std::ostream *os) const override
    {
        *os << "holds \"" << shown_ << "\" and " << (traced_ ? "ends with" : "lacks")
            << " the SIGTERM trace";
    }

private:
    std::string shown_;
    bool traced_;
};

}  // namespace

TEST_P(StartupPaths, EndsWithItsStatusAndASignalsTrace)
{
    const startup_case &c = GetParam();
    const bool signalled = c.sigterm != signal_at::none;
    const bool returns = c.status == 0 && c.sigterm != signal_at::start_up;
    // The clock starts once, at 80 ticks a second.
    const std::string shown = returns ? summary(c.page_flip, c.requests, c.page_flip == 1,
                                                c.page_flip == 0, {CLOCK_START_SPEED})
                                      : "";
    EXPECT_EXIT(run_startup(c, dir_), ::testing::ExitedWithCode(signalled ? 255 : c.status),
                ::testing::Matcher<const std::string &>(new stderr_shows(shown, signalled)));

    // The log file was written out on every road, the handler's included.
    const std::vector<std::string> lines = log_lines();
    auto from = std::find(lines.begin(), lines.end(), "[II]  Requesting graphics mode");
    auto to = std::find(lines.begin(), lines.end(), DATA);
    std::vector<std::string> mode_log;
    if (from != lines.end())
        mode_log.assign(from + 1, to);
    EXPECT_EQ(mode_log, c.mode_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() == "[++]  Cleaning up memory", c.teardown) << lines.back();
    EXPECT_EQ(lines.back() == NO_CLOCK, !c.lib.clock_starts) << lines.back();
}

const fake_library AUTODETECT_WORKS = {true, true, true, 2};
const fake_library SAFE_ONLY = {false, true, true, 2};
const std::string ASKED_SAFE = "AUTODETECT 1200, SAFE 1200, PICKED 1200";

INSTANTIATE_TEST_SUITE_P(
    StartUpAndTeardown, StartupPaths,
    ::testing::Values(
        // Page flipping is on unless an option turns it off.
        startup_case{"Autodetected", {}, AUTODETECT_WORKS, nullptr, signal_at::none, false, 0,
                     "AUTODETECT 1200", {SUBBITMAPS}, 1},
        startup_case{"AutodetectedNoPageFlip", {"--no-page-flip"}, AUTODETECT_WORKS, nullptr,
                     signal_at::none, false, 0, "AUTODETECT 0", {SUBBITMAPS}, 0},
        startup_case{"SafeDriverAskedAgainGivesTwoPages", {}, SAFE_ONLY, nullptr, signal_at::none,
                     false, 0, ASKED_SAFE, {AUTODETECT_FAILED, SUBBITMAPS}, 1},
        startup_case{"SafeDriverRefusesTheRoom", {}, {false, true, false, 2}, nullptr,
                     signal_at::none, false, 0, ASKED_SAFE + ", SAFE 0",
                     {AUTODETECT_FAILED, SUBBITMAPS, MEMORY_FALLBACK}, 0},
        startup_case{"SafeDriverHasOnePageOfVideoMemory", {}, {false, true, true, 1}, nullptr,
                     signal_at::none, false, 0, ASKED_SAFE,
                     {AUTODETECT_FAILED, SUBBITMAPS, MEMORY_FALLBACK}, 0},
        startup_case{"SafeDriverHasNoVideoMemory", {}, {false, true, true, 0}, nullptr,
                     signal_at::none, false, 0, ASKED_SAFE,
                     {AUTODETECT_FAILED, SUBBITMAPS, MEMORY_FALLBACK}, 0},
        startup_case{"SafeDriverNoPageFlip", {"--no-page-flip"}, SAFE_ONLY, nullptr,
                     signal_at::none, false, 0, "AUTODETECT 0, SAFE 0",
                     {AUTODETECT_FAILED, SUBBITMAPS}, 0},
        // Every exit, first without a signal, then with one recorded on the way.
        startup_case{"NoGraphicsMode", {}, {false, false, false, 2}, nullptr, signal_at::none,
                     false, 1, "", {AUTODETECT_FAILED}, 0},
        startup_case{"NoGraphicsModeSignalled", {}, {false, false, false, 2}, nullptr,
                     signal_at::start_up, false, 1, "", {AUTODETECT_FAILED}, 0},
        startup_case{"NoVideoPages", {}, {true, true, true, 0}, nullptr, signal_at::none, false,
                     255, "", {SUBBITMAPS, NO_PAGES}, 0},
        startup_case{"NoVideoPagesSignalled", {}, {true, true, true, 0}, nullptr,
                     signal_at::start_up, false, 255, "", {SUBBITMAPS, NO_PAGES}, 0},
        startup_case{"PictureMissing", {}, AUTODETECT_WORKS, "bomb.bmp", signal_at::none, false,
                     2, "", {SUBBITMAPS}, 0},
        startup_case{"PictureMissingSignalled", {}, AUTODETECT_WORKS, "bomb.bmp",
                     signal_at::start_up, false, 2, "", {SUBBITMAPS}, 0},
        startup_case{"NoClock", {}, {true, true, true, 2, false}, nullptr, signal_at::none,
                     false, 4, "", {SUBBITMAPS}, 0},
        startup_case{"NoClockSignalled", {}, {true, true, true, 2, false}, nullptr,
                     signal_at::start_up, false, 4, "", {SUBBITMAPS}, 0},
        startup_case{"Help", {"-h"}, AUTODETECT_WORKS, nullptr, signal_at::none, false, 5, "", {},
                     0},
        startup_case{"HelpSignalled", {"-h"}, AUTODETECT_WORKS, nullptr, signal_at::start_up,
                     false, 5, "", {}, 0},
        startup_case{"Teardown", {}, AUTODETECT_WORKS, nullptr, signal_at::none, true, 0,
                     "AUTODETECT 1200", {SUBBITMAPS}, 1},
        startup_case{"TeardownSignalled", {}, AUTODETECT_WORKS, nullptr, signal_at::teardown,
                     true, 0, "AUTODETECT 1200", {SUBBITMAPS}, 1}),
    ::testing::PrintToStringParamName());
