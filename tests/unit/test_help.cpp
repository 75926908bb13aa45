// The help screen: how its pages are cut into lines, how a line is spread over
// the panel, and the loop that turns the pages and leaves.
#include "support.h"

#include <cctype>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using HelpLayoutTest = GameTest;

namespace {

// The lines the screen draws: the pages as laid out when the game was built.
std::vector<std::string> page_lines(int page)
{
    return help_page_layout(page);
}

// ---- layout ----

TEST_F(HelpLayoutTest, PageOneIsLaidOutInTenLines)
{
    const std::vector<std::string> lines = page_lines(1);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "  Story ");
    EXPECT_EQ(lines[1], " ");
    EXPECT_EQ(lines[2], "This game is called GVX : Gravolux. ");
    // Broken at the first space at position 71 or later, which the line keeps.
    EXPECT_EQ(lines[3], "You, the player, are assigned to protect the humankind during its trip ");
    EXPECT_EQ(lines[4], "from year 0 to nowadays.");
    // The line before stopped short of its line feed, which now leads this one.
    EXPECT_EQ(lines[5].rfind("  Humans", 0), 0u) << lines[5];
    EXPECT_EQ(lines[9], "  Good luck !");
}

TEST_F(HelpLayoutTest, EveryPageFitsInThePanel)
{
    struct page_case {
        int page;
        size_t lines;
        const char *last;
    };
    const std::vector<page_case> cases = {
        {2, 15, "directly on a monster."},
        {3, 12, "Leave humankind to its pitiful fate with ESC."},
        {4, 13, "  Pelk and I have girlfriends both named Veradine."},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.page);
        const std::vector<std::string> lines = page_lines(c.page);
        EXPECT_EQ(lines.size(), c.lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last);
    }
    // The credits too run to their end, well inside the panel.
    const std::string credits = help_page_text(5);
    const std::vector<std::string> lines = page_lines(5);
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 34u);
    const std::string tail = credits.substr(credits.size() - lines.back().size());
    EXPECT_EQ(lines.back(), tail);
}

TEST_F(HelpLayoutTest, LineBreakingRules)
{
    struct layout_case {
        const char *name;
        std::string message;
        std::vector<std::string> lines;
    };
    const std::string a70(70, 'a'), a71(71, 'a');
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "x\n";
    std::vector<std::string> first_34(34, " x");
    first_34[0] = "x";
    const std::vector<layout_case> cases = {
        {"empty text draws one empty line", "", {""}},
        {"no space: cut after 81 characters", std::string(100, 'a'), {std::string(81, 'a'), std::string(19, 'a')}},
        {"space at position 71 breaks", a71 + " bbbbb", {a71, "bbbbb"}},
        {"space at position 70 does not", a70 + " " + std::string(20, 'b'),
         {a70 + " " + std::string(10, 'b'), std::string(10, 'b')}},
        {"tabs and line feeds become spaces", " a\tb\nc", {"a b ", "c"}},
        {"lines below row 500 are dropped", many, first_34},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(help_layout(c.message.c_str()), c.lines);
    }
}

TEST_F(HelpLayoutTest, CreditsNameTheTeamAndTheLicence)
{
    const std::string credits = help_page_text(5);
    EXPECT_EQ(credits.rfind("   Credits\n \n", 0), 0u) << "title line, then a line of one space";
    for (size_t at = credits.find('\n'); at != std::string::npos; at = credits.find('\n', at + 1))
        EXPECT_EQ(credits[at + 1], ' ') << "every line begins with a space, at " << at;
    EXPECT_NE(credits.find("GVX developers"), std::string::npos);
    EXPECT_NE(credits.find("MIT"), std::string::npos);
    // Where borrowed code and the bomb picture came from: nowhere, and it says so.
    EXPECT_NE(credits.find("other program"), std::string::npos);
    EXPECT_NE(credits.find("Bomb picture"), std::string::npos);
    // No one is named: the only capitalised words are these.
    const std::set<std::string> allowed = {"Credits", "Game", "Graphics", "Thanks", "GVX", "ASCII", "MIT",
                                           "LICENSE", "Code", "Bomb"};
    std::istringstream words(credits);
    std::string word;
    while (words >> word) {
        while (!word.empty() && !isalpha(static_cast<unsigned char>(word.back())))
            word.pop_back();
        if (!word.empty() && isupper(static_cast<unsigned char>(word[0]))) {
            EXPECT_TRUE(allowed.count(word)) << word;
        }
    }
    EXPECT_EQ(help_page_text(0), nullptr);
    EXPECT_EQ(help_page_text(6), nullptr);
    EXPECT_TRUE(page_lines(0).empty());
    EXPECT_TRUE(page_lines(6).empty());
}

// ---- justified drawing ----

// The first and last columns of the message's black pixels in rows y to y + 7;
// {-1, -1} when there are none.
std::pair<int, int> ink_span(BITMAP *b, int y)
{
    int first = -1, last = -1;
    for (int x = 0; x < b->w; x++)
        for (int dy = 0; dy < 8; dy++)
            if (is_colour(b, x, y + dy, {0, 0, 0})) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

TEST_F(HelpLayoutTest, AFullLineIsSpreadFrom104To696)
{
    clear_to_color(back(), colour(GREY));
    draw_message(help_page_text(1));
    // Sixth line, at y = 210: its 64 non-blank characters leave 80 px to share out
    // between the words, just enough to be spread to both margins.
    const auto [first, last] = ink_span(back(), 210);
    EXPECT_GE(first, 104);
    EXPECT_LE(first, 105) << "'Humans' starts at the left margin, the leading blanks dropped";
    EXPECT_LE(last, 696);
    EXPECT_GE(last, 689) << "'attacked.As' ends at the right margin";
    // Fourth line, at y = 190: 59 non-blank characters would leave 120 px to share,
    // more than 80, so it stays left-aligned and 'trip' ends in its 70th cell.
    const auto [first4, last4] = ink_span(back(), 190);
    EXPECT_GE(first4, 104);
    EXPECT_LE(first4, 105);
    EXPECT_GE(last4, 104 + 69 * 8);
    EXPECT_LT(last4, 104 + 70 * 8);
    // Nothing above the first line at y = 160.
    EXPECT_EQ(ink_span(back(), 150), std::make_pair(-1, -1));
}

// ---- every page against its fixture ----

// Where the rules put the text: between x 104 and 696, the first line at y 160,
// a line every 10 px; a line is spread over the width when that adds 80 px of
// space at most.
constexpr int TEXT_LEFT = 104, TEXT_RIGHT = 696, FIRST_LINE_Y = 160, LINE_STEP = 10, SLACK = 80;
constexpr rgb PANEL_GREY = GREY, INK = BLACK;

// The laid-out pages of fixtures/help_pages.txt, by page number. The build names
// the fixtures' directory: __FILE__ is relative under a distribution's
// -ffile-prefix-map, and the tests run from the build tree.
std::map<int, std::vector<std::string>> fixture_pages()
{
    const std::string path = std::string(GVX_FIXTURE_DIR) + "/help_pages.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::map<int, std::vector<std::string>> pages;
    int page = 0;
    std::string row;
    while (std::getline(in, row)) {
        if (row.rfind("page ", 0) == 0)
            page = std::stoi(row.substr(5));
        else if (row.size() >= 2 && row.front() == '|' && row.back() == '|')
            pages[page].push_back(row.substr(1, row.size() - 2));
    }
    return pages;
}

// The first pixel in which two pictures differ within the given rows and columns.
std::optional<std::pair<int, int>> first_difference(BITMAP *a, BITMAP *b, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return std::make_pair(x, y);
    return std::nullopt;
}

TEST_F(HelpLayoutTest, EveryPageShowsItsFixtureLines)
{
    const std::map<int, std::vector<std::string>> pages = fixture_pages();
    ASSERT_EQ(pages.size(), 5u);
    BITMAP *expected = create_bitmap(800, 600);
    for (const auto &[page, lines] : pages) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        EXPECT_EQ(page_lines(page), lines);
        // Any text is laid out as the pages are.
        EXPECT_EQ(help_layout(help_page_text(page)), lines);

        // The panel's text area, drawn by the game and drawn from the fixture.
        clear_to_color(back(), makecol(1, 2, 3));
        help_page_num = static_cast<short>(page);
        display_help_screen();
        clear_to_color(expected, colour(PANEL_GREY));
        for (size_t i = 0; i < lines.size(); i++)
            textout_justify_ex(expected, font, lines[i].c_str(), TEXT_LEFT, TEXT_RIGHT,
                               FIRST_LINE_Y + LINE_STEP * static_cast<int>(i), SLACK, colour(INK), -1);
        // Inside the frame, below the tab row and above the page counter.
        if (const auto at = first_difference(back(), expected, 65, 112, 735, 510)) {
            const int line = (at->second - FIRST_LINE_Y) / LINE_STEP;
            ADD_FAILURE() << "pixel (" << at->first << ", " << at->second << ") differs, in line " << line
                          << (line >= 0 && static_cast<size_t>(line) < lines.size() ? ": |" + lines[line] + "|"
                                                                                     : std::string(" (none)"));
        }
    }
    destroy_bitmap(expected);
}

// Where each piece of a line must stand, drawn left-aligned with plain text calls.
struct piece {
    std::string text;
    int x;
};

TEST_F(HelpLayoutTest, ALineIsSpreadOnlyWhenItAddsEightyPixelsAtMost)
{
    struct justify_case {
        const char *name;
        std::string message;
        std::vector<piece> pieces;
    };
    const std::string a32(32, 'a'), b32(32, 'b'), b31(31, 'b');
    const std::vector<justify_case> cases = {
        // 64 letters leave 592 - 512 = 80 px: the second word ends on x 696.
        {"80 px to share: spread", a32 + " " + b32, {{a32, TEXT_LEFT}, {b32, TEXT_RIGHT - 8 * 32}}},
        // 63 letters leave 88 px: too much, the line stays as it is.
        {"88 px to share: left as it is", a32 + " " + b31, {{a32 + " " + b31, TEXT_LEFT}}},
        {"one word: at the left edge", "cccccccccc", {{"cccccccccc", TEXT_LEFT}}},
        {"the leading space is dropped", " dd ee", {{"dd ee", TEXT_LEFT}}},
    };
    BITMAP *expected = create_bitmap(800, 600);
    for (const justify_case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(back(), colour(PANEL_GREY));
        draw_message(c.message.c_str());
        clear_to_color(expected, colour(PANEL_GREY));
        for (const piece &p : c.pieces)
            textout_ex(expected, font, p.text.c_str(), p.x, FIRST_LINE_Y, colour(INK), -1);
        if (const auto at = first_difference(back(), expected, 0, 0, 799, 599))
            ADD_FAILURE() << "pixel (" << at->first << ", " << at->second << ") differs";
    }
    destroy_bitmap(expected);
}

// ---- the loop ----

// Thrown by the stand-in rest and key buffer once the help loop has run on far
// past what any case needs: a loop that no longer ends fails at once.
struct runaway_loop {};
constexpr int LOOP_CALLS_MAX = 200;

class HelpLoopTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        self = this;
        GAME_PAUSED = PAUSE_STOPPED | PAUSE_HELP;
        help_take_key = [] {
            self->count_call();
            self->keys_asked++;
            if (self->keys.empty()) {
                if (self->esc_when_keys_run_out)
                    key[KEY_ESC] = 1;
                return 0;
            }
            const int k = self->keys.front();
            self->keys.pop_front();
            return k;
        };
        on_wait = [this](int ms) {
            count_call();
            waits.push_back(ms);
            if (ms == 50)
                pages_at_frames.push_back(shown_page());
            if (script)
                script(ms);
        };
    }
    void TearDown() override
    {
        help_take_key = saved_take_key;
        GameTest::TearDown();
    }

    // Runs the help screen as the help flow does.
    void run_help()
    {
        calls = 0;
        try {
            help_screen(display_all);
        } catch (const runaway_loop &) {
            ADD_FAILURE() << "the help screen did not end: " << waits.size() << " rests, " << keys_asked
                          << " keys asked for";
        }
    }

    int frames() const { return static_cast<int>(pages_at_frames.size()); }

    std::deque<int> keys;  // scancodes waiting in the buffer, one taken per pass
    bool esc_when_keys_run_out = true;
    int keys_asked = 0;
    std::function<void(int)> script;  // more key changes, on every wait
    std::vector<int> waits;
    std::vector<int> pages_at_frames;  // the page each pass's frame shows on the screen

private:
    void count_call()
    {
        if (++calls > LOOP_CALLS_MAX)
            throw runaway_loop{};
    }
    // The page the frame on the screen counts in "Page: n/5"; -1 for none of 0 to 5.
    static int shown_page()
    {
        for (int page = 0; page <= HELP_PAGES; page++)
            if (shows_text(screen, 656, 515, "Page: " + std::to_string(page) + "/5", {31, 31, 31}, PANEL_GREY))
                return page;
        return -1;
    }

    static inline HelpLoopTest *self = nullptr;
    int (*saved_take_key)() = help_take_key;
    int calls = 0;  // rests and keys asked for in this run
};

TEST_F(HelpLoopTest, ArrowsTurnPagesWithinOneToFive)
{
    struct turn_case {
        short start;
        std::vector<int> keys;
        short end;
        std::vector<int> shown;  // the page of every frame: one key taken per frame, then two to leave
    };
    const std::vector<turn_case> cases = {
        {1, {KEY_LEFT}, 1, {1, 1, 1}},
        {5, {KEY_RIGHT}, 5, {5, 5, 5}},
        {1, {KEY_RIGHT, KEY_RIGHT}, 3, {1, 2, 3, 3}},
        {4, {KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT, KEY_LEFT}, 1, {4, 3, 2, 1, 1, 1, 1}},
        {2, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, 4, {2, 3, 4, 5, 5, 5, 4, 4}},
        {3, {KEY_A, KEY_UP, KEY_SPACE}, 3, {3, 3, 3, 3, 3}},
        {0, {KEY_LEFT}, 1, {0, 1, 1}},
        {0, {KEY_RIGHT}, 2, {0, 2, 2}},
    };
    for (const turn_case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "from page " << c.start << ", " << c.keys.size() << " keys");
        key[KEY_ESC] = 0;
        help_page_num = c.start;
        keys.assign(c.keys.begin(), c.keys.end());
        pages_at_frames.clear();
        run_help();
        EXPECT_EQ(help_page_num, c.end);
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(pages_at_frames, c.shown);
    }
}

TEST_F(HelpLoopTest, TheLeavingPassStillTakesOneKey)
{
    help_page_num = 1;
    key[KEY_ESC] = 1;
    keys = {KEY_RIGHT, KEY_RIGHT};
    run_help();
    EXPECT_EQ(frames(), 1);
    EXPECT_EQ(keys_asked, 1);
    EXPECT_EQ(help_page_num, 2);
    EXPECT_EQ(keys.size(), 1u);
}

TEST_F(HelpLoopTest, FirstVisitDrawsPageZeroThenPageOne)
{
    ASSERT_EQ(help_page_num, 0);
    esc_when_keys_run_out = false;
    script = [this](int) {
        if (frames() == 3)
            key[KEY_ESC] = 1;
    };
    run_help();
    EXPECT_EQ(pages_at_frames, (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(HelpLoopTest, LeavesOnF1OrEscape)
{
    for (int leave_key : {KEY_F1, KEY_ESC}) {
        SCOPED_TRACE(leave_key);
        key[KEY_F1] = 0;
        key[KEY_ESC] = 0;
        waits.clear();
        pages_at_frames.clear();
        help_page_num = 3;
        esc_when_keys_run_out = false;
        script = [this, leave_key](int) {
            if (frames() == 2)
                key[leave_key] = 1;
        };
        run_help();
        EXPECT_EQ(frames(), 3) << "seen in the pass after it went down";
        EXPECT_EQ(help_page_num, 3);
    }
}

TEST_F(HelpLoopTest, TheF1ThatOpenedTheHelpMustBeReleasedFirst)
{
    help_page_num = 2;
    esc_when_keys_run_out = false;
    key[KEY_F1] = 1;
    int released_at = -1;
    script = [&](int) {
        if (waits.size() == 3) {
            key[KEY_F1] = 0;
            released_at = 3;
        }
        if (frames() == 2)
            key[KEY_F1] = 1;  // pressed again
    };
    run_help();
    ASSERT_EQ(released_at, 3);
    // Three short rests while the opening press is held, no frame among them.
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 3), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(frames(), 3);
    EXPECT_EQ(waits.size(), 6u);
}

TEST_F(HelpLoopTest, EscapeHeldClosesAtTheEndOfTheFirstPass)
{
    help_page_num = 4;
    key[KEY_ESC] = 1;
    run_help();
    EXPECT_EQ(waits, (std::vector<int>{50}));
    EXPECT_EQ(help_page_num, 4);
}

}  // namespace
