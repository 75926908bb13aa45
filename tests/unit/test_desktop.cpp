// test_desktop.cpp - what the desktop asks of the game: the screen options, the
// ESC that closes the help, a focus loss and the close button, each recorded as
// the library's thread does and acted on at the game's next look at the input.
#include "support.h"

#include "desktop.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string FOCUS_LINE = "[II]  The game's window lost the focus";
const std::string CLOSE_LINE = "[II]  The window manager asked to close the game's window";
const std::string PAUSED = "[++]  Game paused";
const std::string RESUMED = "[++]  Game resumed";

// A game in play whose keys are scripted from its waits; each wait records the
// screen that was up.
class DesktopTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        saved_take_key_ = help_take_key;
        help_take_key = [] { return 0; };
        on_wait = [this](int) {
            screens.push_back(GAME_PAUSED);
            if (script)
                script(static_cast<int>(screens.size()));
            // A screen that should not be up is left by a closing key pressed
            // and let go in turn, so that a fault fails instead of hanging.
            if (screens.size() > 200) {
                for (int k : {KEY_P, KEY_F1, KEY_ESC})
                    key[k] = 0;
                key[GAME_PAUSED & PAUSE_HELP ? KEY_F1 : KEY_P] = screens.size() % 2;
            }
        };
    }
    void TearDown() override
    {
        help_take_key = saved_take_key_;
        for (int k : {KEY_P, KEY_F1, KEY_ESC})
            key[k] = 0;
        GameTest::TearDown();
    }

    // The lines of the flows and of the desktop's reports, in order.
    std::vector<std::string> flow_lines()
    {
        std::vector<std::string> out;
        for (const std::string &line : log_lines())
            if (line == FOCUS_LINE || line == CLOSE_LINE || line == PAUSED || line == RESUMED)
                out.push_back(line);
        return out;
    }

    int waits_under(int paused) const
    {
        int n = 0;
        for (int p : screens)
            n += p == paused;
        return n;
    }

    std::function<void(int)> script;  // called with the count of waits so far
    std::vector<int> screens;

private:
    int (*saved_take_key_)() = nullptr;
};

constexpr int PAUSE_UP = PAUSE_STOPPED | PAUSE_SCREEN;
constexpr int HELP_UP = PAUSE_STOPPED | PAUSE_HELP;

TEST_F(DesktopTest, EscapeThatClosesTheHelpIsLetGoBeforePlayGoesOn)
{
    // ESC pressed on the help and held for 30 waits, 300 ms of the game's rests.
    key[KEY_F1] = 1;
    int help_passes = 0;
    int resumed_waits_with_escape = 0;
    script = [&](int n) {
        if (n == 2)
            key[KEY_F1] = 0;
        if (screens.back() == HELP_UP && ++help_passes == 3)
            key[KEY_ESC] = 1;
        if (screens.back() == 0 && key[KEY_ESC] && ++resumed_waits_with_escape == 30)
            key[KEY_ESC] = 0;
    };
    get_input();
    EXPECT_EQ(resumed_waits_with_escape, 30) << "play went on with ESC still held";
    EXPECT_FALSE(key[KEY_ESC]);
    EXPECT_EQ(game_running, 1);
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_starts, (std::vector<int>{CLOCK_RESUME_SPEED})) << "the clock runs while ESC is held";
    // The next tick's look at the keys finds nothing to end the game.
    get_input();
    EXPECT_EQ(game_running, 1);
    EXPECT_EQ(flow_lines(), (std::vector<std::string>{PAUSED, RESUMED}));
}

TEST_F(DesktopTest, EscapeOnThePauseScreenStillEndsTheGameAtOnce)
{
    key[KEY_P] = 1;
    script = [&](int n) {
        if (n == 2)
            key[KEY_P] = 0;
        if (n == 4)
            key[KEY_ESC] = 1;  // held on: the game does not wait for it
    };
    get_input();
    EXPECT_EQ(game_running, 0);
    EXPECT_EQ(waits_under(0), 0);
    EXPECT_EQ(flow_lines(), (std::vector<std::string>{PAUSED, RESUMED}));
}

TEST_F(DesktopTest, FocusLostInPlayOpensThePauseAtTheNextLookAtTheInput)
{
    window_switched_out();
    EXPECT_TRUE(screens.empty()) << "the report alone opens nothing";
    script = [&](int n) {
        if (n == 5)
            key[KEY_P] = 1;  // the player comes back and presses P
        if (n == 8)
            key[KEY_P] = 0;
    };
    get_input();
    // Five frames before P, the pass that sees it; two rests until P is let go.
    EXPECT_EQ(waits_under(PAUSE_UP), 6) << "the pause stays up until P";
    EXPECT_EQ(waits_under(0), 2) << "then waits for P to be let go";
    EXPECT_EQ(game_running, 1);
    EXPECT_EQ(clock_stops, 1);
    EXPECT_EQ(clock_starts, (std::vector<int>{CLOCK_RESUME_SPEED}));
    EXPECT_EQ(flow_lines(), (std::vector<std::string>{FOCUS_LINE, PAUSED, RESUMED}));
    // One loss, one pause.
    screens.clear();
    get_input();
    EXPECT_TRUE(screens.empty());
}

TEST_F(DesktopTest, FocusGivenBackBeforePlayLooksPausesNothing)
{
    window_switched_out();
    window_switched_in();
    get_input();
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(clock_stops, 0);
    EXPECT_TRUE(flow_lines().empty());
    // A loss that stays is a loss, however often the focus came and went before it.
    window_switched_in();
    window_switched_out();
    script = [&](int n) { key[KEY_P] = n >= 3 && n < 5; };
    get_input();
    EXPECT_EQ(flow_lines(), (std::vector<std::string>{FOCUS_LINE, PAUSED, RESUMED}));
}

TEST_F(DesktopTest, FocusLostWhileAScreenIsUpChangesNothing)
{
    struct screen_case {
        const char *name;
        int opening_key;
        int screen;
    };
    for (const screen_case &c : {screen_case{"pause", KEY_P, PAUSE_UP}, screen_case{"help", KEY_F1, HELP_UP}}) {
        SCOPED_TRACE(c.name);
        screens.clear();
        log_lines();
        key[c.opening_key] = 1;
        script = [&](int n) {
            if (n == 2)
                key[c.opening_key] = 0;
            if (n == 4)
                window_switched_out();
            if (n == 6)
                key[c.opening_key] = 1;  // closes the screen, long after the focus went
            if (n == 8)
                key[c.opening_key] = 0;
        };
        get_input();
        EXPECT_EQ(waits_under(c.screen), 7) << "up until the closing key, not the focus";
        screens.clear();
        script = nullptr;
        get_input();
        EXPECT_TRUE(screens.empty()) << "a focus lost under a screen paused play afterwards";
        EXPECT_EQ(game_running, 1);
        EXPECT_EQ(flow_lines(), (std::vector<std::string>{PAUSED, RESUMED}));
    }
}

// The close button ends the game from wherever the player is; the report is
// never taken back, so each case runs in a process of its own.
struct close_case {
    const char *name;
    int opening_key;  // 0: in play
    int life;         // 0: the game is lost at the end of the tick
    std::vector<std::string> lines;
};

class CloseButton : public DesktopTest, public ::testing::WithParamInterface<close_case> {};

TEST_P(CloseButton, EndsTheGameAtTheNextLookAtTheInput)
{
    const close_case &c = GetParam();
    build_track("---");
    current_year = 900;
    cyclecount = 2;
    if (c.opening_key != 0)
        key[c.opening_key] = 1;
    life = c.life;
    script = [&](int n) {
        if (n == 2 && c.opening_key != 0)
            key[c.opening_key] = 0;
        if (n == 5)
            window_close_button();
    };
    if (c.opening_key == 0 && c.life > 0)
        window_close_button();
    main_loop();
    EXPECT_EQ(game_running, 0);
    EXPECT_LE(screens.size(), 6u) << "the screen went within a wait of the request";
    EXPECT_EQ(GAME_PAUSED, 0);
    EXPECT_EQ(flow_lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CloseButton,
    ::testing::Values(close_case{"InPlay", 0, 50, {CLOSE_LINE}},
                      close_case{"OnThePause", KEY_P, 50, {PAUSED, CLOSE_LINE, RESUMED}},
                      close_case{"OnTheHelp", KEY_F1, 50, {PAUSED, CLOSE_LINE, RESUMED}},
                      close_case{"OnTheLoserScreen", 0, 0, {PAUSED, CLOSE_LINE, RESUMED}}),
    [](const ::testing::TestParamInfo<close_case> &info) { return std::string(info.param.name); });

struct screen_option_case {
    const char *name;
    std::vector<std::string> args;
    int request;  // what the options store
    int driver;   // the driver the mode is asked of
    const char *failure;  // the log line when that driver cannot set the mode
};

class ScreenOptions : public GameTest, public ::testing::WithParamInterface<screen_option_case> {};

int drivers_asked[4];
int asks = 0;

TEST_P(ScreenOptions, AskTheirDriverFirstAndNameItWhenItFails)
{
    const screen_option_case &c = GetParam();
    std::vector<std::string> words = {"gvx"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ASSERT_EQ(read_options(static_cast<int>(words.size()), argv.data()), 0);
    EXPECT_EQ(screen_request, c.request);

    const screen_controls saved = game_screen;
    game_screen.set_mode = [](int driver, int, int, int, int) {
        drivers_asked[asks++] = driver;
        return driver == GFX_SAFE ? 0 : -1;
    };
    game_screen.driver_id = [] { return static_cast<int>(GFX_XWINDOWS); };
    log_lines();
    set_graphics_mode();
    game_screen = saved;
    ASSERT_GE(asks, 2);
    EXPECT_EQ(drivers_asked[0], c.driver);
    EXPECT_EQ(drivers_asked[1], GFX_SAFE);
    const std::vector<std::string> lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.failure)), lines.end());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ScreenOptions,
    ::testing::Values(
        screen_option_case{"None", {}, GFX_AUTODETECT, GFX_AUTODETECT,
                           "[II]  set_gfx_mode(GFX_AUTODETECT, 800, 600, 0, 0) failed, using another driver."},
        screen_option_case{"Windowed", {"--windowed"}, GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_WINDOWED,
                           "[II]  set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) failed, using another driver."},
        // A full screen is a window over the monitor, 800 x 600 where no monitor is measured.
        screen_option_case{"Fullscreen", {"--fullscreen"}, GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED,
                           "[II]  set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) failed, using another driver."},
        // Headless, no work area limits the scale asked: the window is asked at it.
        screen_option_case{"Scale", {"--scale", "2"}, GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED,
                           "[II]  set_gfx_mode(GFX_AUTODETECT_WINDOWED, 1600, 1200, 0, 0) failed, using another driver."},
        screen_option_case{"LastOneWins", {"--fullscreen", "--no-page-flip", "--windowed"}, GFX_AUTODETECT_WINDOWED,
                           GFX_AUTODETECT_WINDOWED,
                           "[II]  set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) failed, using another driver."},
        screen_option_case{"LastOneWinsTheOtherWay", {"--windowed", "--fullscreen"}, GFX_AUTODETECT_FULLSCREEN,
                           GFX_AUTODETECT_WINDOWED,
                           "[II]  set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) failed, using another driver."}),
    [](const ::testing::TestParamInfo<screen_option_case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- the window manager's messages ----

constexpr protocol_atoms ATOMS = {101, 102, 103};  // WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_PING

TEST(ClientMessages, OnlyTheProtocolsOwnMessagesAskAnything)
{
    struct message_case {
        const char *what;
        unsigned long type;
        int format;
        long first;
        client_message kind;
    };
    const std::vector<message_case> cases = {
        {"the close request", 101, 32, 102, client_message::close},
        {"a ping", 101, 32, 103, client_message::ping},
        {"another protocol", 101, 32, 555, client_message::other},
        {"the close atom in a made-up type", 999, 32, 102, client_message::other},
        {"the close atom in a drag-and-drop message", 104, 32, 102, client_message::other},
        {"the close request in 8-bit data", 101, 8, 102, client_message::other},
        {"the close request in 16-bit data", 101, 16, 102, client_message::other},
        {"a ping in 8-bit data", 101, 8, 103, client_message::other},
    };
    for (const message_case &c : cases)
        EXPECT_EQ(classify_client_message(c.type, c.format, c.first, ATOMS), c.kind) << c.what;
}

std::vector<wm_ping> answered;

// A game in play whose pings go to a list of the test's own.
class PingTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        answered.clear();
        saved_send_ = send_ping_answer;
        send_ping_answer = [](const wm_ping &ping) { answered.push_back(ping); };
    }
    void TearDown() override
    {
        send_ping_answer = saved_send_;
        DesktopTest::TearDown();
    }

    static wm_ping ping(long stamp) { return {7, {103, stamp, 7, 0, 0}}; }

private:
    void (*saved_send_)(const wm_ping &) = nullptr;
};

std::vector<long> stamps()
{
    std::vector<long> out;
    for (const wm_ping &p : answered)
        out.push_back(p.data[1]);
    return out;
}

TEST_F(PingTest, APingWaitsForPlaysNextLookAndIsAnsweredOnce)
{
    ping_received(ping(1));
    ping_received(ping(2));
    EXPECT_TRUE(answered.empty()) << "answered where it was read, not by the game";
    get_input();
    EXPECT_EQ(stamps(), (std::vector<long>{1, 2}));
    EXPECT_EQ(answered[0].data[0], 103) << "the ping goes back as it came";
    EXPECT_EQ(answered[0].data[2], 7);
    get_input();
    EXPECT_EQ(answered.size(), 2u);
}

TEST_F(PingTest, PingsAreAnsweredOnThePauseAndTheHelpAsTheyWait)
{
    for (int opening : {KEY_P, KEY_F1}) {
        SCOPED_TRACE(opening == KEY_P ? "pause" : "help");
        answered.clear();
        screens.clear();
        key[opening] = 1;
        int answered_on_screen = -1;
        script = [&](int n) {
            if (n == 2)
                key[opening] = 0;
            if (n == 4)
                ping_received(ping(40 + n));
            if (n == 6 && GAME_PAUSED != 0)
                answered_on_screen = static_cast<int>(answered.size());
            if (n == 8)
                key[opening] = 1;
            if (n == 10)
                key[opening] = 0;
        };
        get_input();
        EXPECT_EQ(answered_on_screen, 1) << "the ping waited for play to go on";
        EXPECT_EQ(stamps(), (std::vector<long>{44}));
    }
}

}  // namespace
