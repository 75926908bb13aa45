// help.cpp - the help screen: its panel and the word-wrapped, justified layout
// of its pages.
#include "help.h"

#include "display.h"
#include "gvx.h"

#include <algorithm>
#include <iterator>
#include <string>

short help_page_num;

namespace {

constexpr int LINE_BUFFER = 90;
constexpr int LINE_LIMIT = 80;     // a line is cut after 81 characters at most...
constexpr int BREAK_AFTER = 70;    // ...or at the first space past position 70
constexpr int JUSTIFY_SLACK = 80;  // px of added space beyond which a line stays ragged
constexpr int LINE_HEIGHT = 10;

// The panel's edges as fractions of the screen's width and height.
constexpr double PANEL_LEFT = 0.08, PANEL_RIGHT = 0.92, PANEL_TOP = 0.1, PANEL_BOTTOM = 0.9;
constexpr double CENTRE = 0.5;
constexpr double TAB_ROW_LEFT = 0.1;  // of the width: the tabs are placed from here
constexpr int TEXT_INSET = 40;        // px between the panel's sides and the text, and under the text
constexpr int TEXT_TOP = 100;         // px from the panel's top to the first line

// The lines the panel holds on the 600-row screen, from row 160 while above row 500;
// the longest page, the rules, takes 15.
constexpr int PAGE_LINES_MAX = 34;
static_assert(PAGE_LINES_MAX * LINE_HEIGHT ==
              (static_cast<int>(PANEL_BOTTOM * 600) - TEXT_INSET) - (static_cast<int>(PANEL_TOP * 600) + TEXT_TOP));

constexpr const char *PAGE_TEXTS[HELP_PAGES] = {
    "   Story\n \n This game is called GVX : Gravolux.\n You, the player, are assigned to protect the humankind during its trip from year 0 to nowadays.\n Humans need your protection because their train is likely to be attacked.As you know, life isn't always easy, and you'll have to cope with 2006 years of matters.\n \n Good luck !",
    "   Rules\n \n Escort the train from year 0 to year 2006. Remain close to the train and help the humankind survive. Every bomb you haven't defused, every problem you haven't killed, will make the humans lose fatepoints. No fatepoint equals death. Death equals game over.\n \n\n \n You can defuse bombs, and use three weapons to kill enemies of the humankind. The ASCII Garbagethrower is the most powerful weapon but also the slowest.A lot of people love the Eradicator Beam for its ability of immediate cleaning over long ranges.Do not forget your standard gun which will always be available when the two others are reloading (weapon autoswitch). Use it by clicking directly on a monster.",
    "   Input\n \n Move with the arrow keys.\n Aim and kill monsters with the left button.\n Take the ASCII Garbagethrower with the right button. Once empty, you will automagically switch back to the Eradicator Beam.\nDefuse bombs by keeping space or right shift pressed for a while when standing close to them.\n  There is a delay to defuse bombs, but fortunately you can't fail at it.\n You can change the difficulty level with backspace.\n Use P to pause.\n Leave humankind to its pitiful fate with ESC.",
    "   Misc\n \n  The train of humankind goes on the rails of time. You are viewing the help screen.\nThe player and train are ASCII-art, along with this:\n   _  _\n  / \\/ \\\n  \\    /\n   \\  /\n    \\/\n \n (thinking of someone)\n Pelk and I have girlfriends both named Veradine.",
    "   Credits\n \n Game, code and tests: the GVX developers.\n Graphics: every picture was drawn for this game, in ASCII art, by the GVX developers.\n Thanks to everyone who played it and told us what broke.\n Code borrowed from other programs: none, every line was written for GVX.\n Bomb picture: drawn for GVX as well, taken from no other game.\n \n GVX is free software under the MIT licence: see the file LICENSE that comes with it.",
};

const char *const TAB_LABELS[HELP_PAGES] = {"1 plot", "2 rules", "3 controls", "4 misc", "5 credits"};
constexpr int TAB_X[HELP_PAGES] = {140, 233, 335, 457, 550};

int at(double fraction_of, unsigned int size, double offset = 0.0)
{
    return static_cast<int>(fraction_of * static_cast<double>(size) + offset);
}

// ---- layout: plain character work, so that the pages can be laid out while the game is built ----

constexpr size_t text_length(const char *s)
{
    return std::char_traits<char>::length(s);
}

// The scan for a line's length starts at `remaining`, while the copy starts one
// character later when `remaining` begins with a space.
constexpr int line_length(const char *remaining)
{
    const size_t available = text_length(remaining);
    int n = 0;
    while (n <= LINE_LIMIT && static_cast<size_t>(n) < available) {
        n++;
        if (n > BREAK_AFTER && remaining[n] == ' ')
            break;
        if (remaining[n] == '\n')
            break;
    }
    return n;
}

// Lays out the next line into `buffer` and moves `remaining` past it; returns
// true when this was the message's last line.
constexpr bool take_line(const char *&remaining, char (&buffer)[LINE_BUFFER])
{
    for (char &c : buffer)
        c = '\0';
    const int n = line_length(remaining);
    const char *s = remaining[0] == ' ' ? remaining + 1 : remaining;
    const size_t left = text_length(s);
    const bool last = left <= static_cast<size_t>(n);
    const size_t copied = last ? left : static_cast<size_t>(n);  // at most 81 of the 90: the rest stays NUL
    for (size_t i = 0; i < copied; i++)
        buffer[i] = s[i] == '\n' || s[i] == '\t' ? ' ' : s[i];
    if (!last)
        remaining = s + n;
    return last;
}

// A text's lines, ready to be handed to the justified text call on every frame.
struct page_layout {
    int count;
    bool whole;  // the text ended within PAGE_LINES_MAX lines
    char lines[PAGE_LINES_MAX][LINE_BUFFER];
};

// The text's lines, as many as the panel holds on the 600-row screen: the rest
// would be drawn below it.
constexpr page_layout lay_out_page(const char *text)
{
    page_layout page{};
    const char *remaining = text;
    bool last = false;
    while (!last && page.count < PAGE_LINES_MAX)
        last = take_line(remaining, page.lines[page.count++]);
    page.whole = last;
    return page;
}

// The help pages are laid out once, when the game is built, so that a frame of
// the help screen allocates and copies nothing.
constexpr page_layout PAGE_LAYOUTS[HELP_PAGES] = {
    lay_out_page(PAGE_TEXTS[0]), lay_out_page(PAGE_TEXTS[1]), lay_out_page(PAGE_TEXTS[2]),
    lay_out_page(PAGE_TEXTS[3]), lay_out_page(PAGE_TEXTS[4]),
};
static_assert(std::all_of(std::begin(PAGE_LAYOUTS), std::end(PAGE_LAYOUTS),
                          [](const page_layout &page) { return page.whole; }),
              "every help page fits in the panel");

std::vector<std::string> lines_of(const page_layout &page)
{
    return std::vector<std::string>(std::begin(page.lines), std::begin(page.lines) + page.count);
}

// ---- drawing the text ----

// Where the lines go: between x1 and x2, from row `top` down while above `bottom`.
struct text_area {
    int x1, x2, top;
    double bottom;
};

text_area message_area()
{
    return {at(PANEL_LEFT, RESOL_X, TEXT_INSET), at(PANEL_RIGHT, RESOL_X, -TEXT_INSET),
            at(PANEL_TOP, RESOL_Y, TEXT_TOP), PANEL_BOTTOM * static_cast<double>(RESOL_Y) - TEXT_INSET};
}

void draw_line(const text_area &area, const char *line, int y)
{
    textout_justify_ex(frame_buffer(), font, line, area.x1, area.x2, y, JUSTIFY_SLACK, makecol(0, 0, 0), -1);
}

void draw_page(const page_layout &page)
{
    const text_area area = message_area();
    int y = area.top;
    for (int i = 0; i < page.count && y < area.bottom; i++, y += LINE_HEIGHT)
        draw_line(area, page.lines[i], y);
}

}  // namespace

const char *help_page_text(int page)
{
    return page >= 1 && page <= HELP_PAGES ? PAGE_TEXTS[page - 1] : nullptr;
}

std::vector<std::string> help_page_layout(int page)
{
    if (page < 1 || page > HELP_PAGES)
        return {};
    return lines_of(PAGE_LAYOUTS[page - 1]);
}

std::vector<std::string> help_layout(const char *message)
{
    return lines_of(lay_out_page(message));
}

void draw_message(const char *message)
{
    draw_page(lay_out_page(message));
}

void display_help_screen()
{
    const int left = at(PANEL_LEFT, RESOL_X), top = at(PANEL_TOP, RESOL_Y);
    const int right = at(PANEL_RIGHT, RESOL_X), bottom = at(PANEL_BOTTOM, RESOL_Y);
    rectfill(frame_buffer(), left, top, right, bottom, makecol(127, 127, 127));
    rect(frame_buffer(), left, top, right, bottom, makecol(0, 0, 255));
    textprintf_centre_ex(frame_buffer(), font, at(CENTRE, RESOL_X), at(PANEL_TOP, RESOL_Y, 8), makecol(255, 0, 0), -1,
                         "HELP");
    const int tab_y = at(PANEL_TOP, RESOL_Y, 40);
    textprintf_ex(frame_buffer(), font, at(TAB_ROW_LEFT, RESOL_X, 40), tab_y, makecol(10, 70, 10), -1, "Summary");
    for (int page = 1; page <= HELP_PAGES; page++) {
        const int colour = page == help_page_num ? makecol(31, 31, 31) : makecol(95, 95, 95);
        textprintf_ex(frame_buffer(), font, at(TAB_ROW_LEFT, RESOL_X, TAB_X[page - 1]), tab_y, colour, -1, "%s",
                      TAB_LABELS[page - 1]);
    }
    rect(frame_buffer(), at(TAB_ROW_LEFT, RESOL_X, 35), at(PANEL_TOP, RESOL_Y, 30), at(TAB_ROW_LEFT, RESOL_X, 630),
         at(PANEL_TOP, RESOL_Y, 50), makecol(192, 192, 192));
    if (help_page_num >= 1 && help_page_num <= HELP_PAGES)
        draw_page(PAGE_LAYOUTS[help_page_num - 1]);
    textprintf_ex(frame_buffer(), font, at(PANEL_RIGHT, RESOL_X, -80), at(PANEL_BOTTOM, RESOL_Y, -25),
                  makecol(31, 31, 31), -1, "Page: %i/%i", help_page_num, HELP_PAGES);
    textprintf_centre_ex(frame_buffer(), font, at(CENTRE, RESOL_X), at(PANEL_BOTTOM, RESOL_Y, -12), makecol(63, 63, 63),
                         -1, "'f1' to resume");
}
