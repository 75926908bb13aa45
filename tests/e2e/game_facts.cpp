// game_facts.cpp - writes, as a Python module, what the end-to-end tests must know of
// the game to judge it from outside: its statuses, names and texts as its own code
// says or writes them, where its own drawing puts the stopped screens' boxes and
// the help's tabs, and the world's start. Run by the build: game_facts OUT.
#include <allegro.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "display.h"
#include "exit_status.h"
#include "flows.h"
#include "game.h"
#include "gvx.h"
#include "headless.h"
#include "help.h"
#include "init.h"
#include "logfac.h"
#include "main.h"
#include "pointer.h"

namespace {

// ---- what the game writes ----

// What `write` puts on the stream `fd` (1 or 2), run in a child of its own: some
// of the game's writers end the process.
std::string written(int fd, const std::function<void()> &write)
{
    int ends[2];
    if (pipe(ends) != 0)
        exit(1);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], fd);
        close(ends[0]);
        close(ends[1]);
        write();
        fflush(nullptr);
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return text;
}

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// Log lines at notice level and above, on standard output.
void log_notices()
{
    init_logfac();
    add_rule({LOG_NOTICE, DEST_STDOUT});
}

// ---- what the game draws ----

int width() { return static_cast<int>(RESOL_X); }
int height() { return static_cast<int>(RESOL_Y); }

struct box {
    int x0 = width(), y0 = height(), x1 = -1, y1 = -1;
    void take(int x, int y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// A copy of the stopped screens' layer alone, drawn over black.
BITMAP *stopped_screen(int paused, int page)
{
    BITMAP *frame = frame_buffer();
    clear_to_color(frame, makecol(0, 0, 0));
    GAME_PAUSED = paused;
    help_page_num = page;
    display_pause_screen();
    BITMAP *copy = create_bitmap(frame->w, frame->h);
    blit(frame, copy, 0, 0, 0, 0, frame->w, frame->h);
    return copy;
}

// The box whose outline is the first colour met on the black, read row by row
// from the top left: the outline's own corner.
box outline(BITMAP *b)
{
    const int black = makecol(0, 0, 0);
    int colour = black;
    for (int y = 0; y < height() && colour == black; y++)
        for (int x = 0; x < width() && colour == black; x++)
            colour = getpixel(b, x, y);
    box found;
    for (int y = 0; y < height(); y++)
        for (int x = 0; x < width(); x++)
            if (getpixel(b, x, y) == colour)
                found.take(x, y);
    return found;
}

// Where page `page`'s tab label stands: the topmost line of text among the pixels
// that only the help showing that page draws as it does, held against two others.
box tab_of(int page)
{
    BITMAP *shown = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, page);
    BITMAP *other = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, page % HELP_PAGES + 1);
    BITMAP *third = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, (page + 1) % HELP_PAGES + 1);
    std::vector<std::array<int, 2>> own;
    for (int y = 0; y < height(); y++)
        for (int x = 0; x < width(); x++)
            if (getpixel(shown, x, y) != getpixel(other, x, y) && getpixel(shown, x, y) != getpixel(third, x, y))
                own.push_back({x, y});
    destroy_bitmap(shown);
    destroy_bitmap(other);
    destroy_bitmap(third);
    box label;
    for (const auto &[x, y] : own)
        if (y < own.front()[1] + text_height(font))
            label.take(x, y);
    return label;
}

// A 16-bit pixel's colour as 8-bit channels.
std::array<int, 3> channels(int c)
{
    return {getr(c), getg(c), getb(c)};
}

// Where the panel's year stands: round the pixels that differ between the panel
// of year 0 and those of years that put ink in every place of the four digits.
box year_box()
{
    BITMAP *b = frame_buffer();
    BITMAP *first = create_bitmap(b->w, b->h);
    box ink;
    for (int year : {0, 1111, 1888, 2006, 2000, 1010}) {
        current_year = year;
        clear_to_color(b, makecol(0, 0, 0));
        display_hud();
        if (year == 0) {
            blit(b, first, 0, 0, 0, 0, b->w, b->h);
            continue;
        }
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++)
                if (getpixel(b, x, y) != getpixel(first, x, y))
                    ink.take(x, y);
    }
    destroy_bitmap(first);
    current_year = 0;
    return ink;
}

// ---- writing the module ----

std::string quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            q += '\\';
        if (c == '\n')
            q += "\\n";
        else
            q += c;
    }
    return q + "\"";
}

void line(FILE *out, const char *name, const std::string &value)
{
    fprintf(out, "%s = %s\n", name, value.c_str());
}

std::string pair(int a, int b)
{
    return "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

std::string corners(const box &b)
{
    return "(" + std::to_string(b.x0) + ", " + std::to_string(b.y0) + ", " + std::to_string(b.x1) + ", " +
           std::to_string(b.y1) + ")";
}

std::string rgb(const std::array<int, 3> &c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

void write_statuses(FILE *out)
{
    line(out, "EXIT_NO_GRAPHICS", std::to_string(EXIT_NO_GRAPHICS));
    line(out, "EXIT_NO_PICTURE", std::to_string(EXIT_NO_PICTURE));
    line(out, "EXIT_LOST_DISPLAY", std::to_string(EXIT_LOST_DISPLAY));
    line(out, "EXIT_NO_CLOCK", std::to_string(EXIT_NO_CLOCK));
    line(out, "EXIT_USAGE", std::to_string(EXIT_USAGE));
    line(out, "EXIT_NO_BUFFERS", std::to_string(EXIT_NO_BUFFERS));
    line(out, "EXIT_SIGNALLED", std::to_string(static_cast<unsigned char>(-1)));
}

void write_texts(FILE *out)
{
    line(out, "PROGRAM_NAME", quoted(PROGRAM_NAME));
    line(out, "X_READER_THREAD", quoted(X_READER_THREAD));
    const std::string usage_text = written(2, [] { usage(); });
    line(out, "USAGE_FIRST_LINE", quoted(first_line(usage_text)));
    line(out, "USAGE_LINES", std::to_string(std::count(usage_text.begin(), usage_text.end(), '\n')));
    line(out, "PAUSED_LINE", quoted(first_line(written(1, [] {
                                        log_notices();
                                        pause_game();
                                    }))));
    line(out, "RESUMED_LINE", quoted(first_line(written(1, [] {
                                         log_notices();
                                         resume_game();
                                     }))));
    line(out, "END_LINE", quoted(first_line(written(1, [] {
                                     log_notices();
                                     teardown();
                                 }))));
    fprintf(out, "TRACES = {\n");
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGHUP})
        fprintf(out, "    %d: %s,\n", sig, quoted(written(2, [sig] { signal_handler(sig); })).c_str());
    fprintf(out, "}\n");
}

void write_screens(FILE *out)
{
    BITMAP *paused = stopped_screen(PAUSE_STOPPED | PAUSE_SCREEN, 0);
    line(out, "PAUSE_BOX", corners(outline(paused)));
    destroy_bitmap(paused);
    BITMAP *help = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, 1);
    line(out, "HELP_PANEL", corners(outline(help)));
    std::string xs = "(";
    int y = 0;
    for (int page = 1; page <= HELP_PAGES; page++) {
        const box tab = tab_of(page);
        xs += std::to_string(tab.x0) + (page < HELP_PAGES ? ", " : ")");
        y = tab.y0;
    }
    line(out, "TAB_X", xs);
    line(out, "TAB_Y", std::to_string(y));
    // The first tab's ink, lit on its own page and not on another.
    const box first = tab_of(1);
    BITMAP *lit = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, 1);
    BITMAP *unlit = stopped_screen(PAUSE_STOPPED | PAUSE_HELP, 2);
    for (int x = first.x0; x <= first.x1; x++)
        if (getpixel(lit, x, first.y0) != getpixel(unlit, x, first.y0)) {
            line(out, "TAB_LIT", rgb(channels(getpixel(lit, x, first.y0))));
            line(out, "TAB_UNLIT", rgb(channels(getpixel(unlit, x, first.y0))));
            break;
        }
    destroy_bitmap(lit);
    destroy_bitmap(unlit);
    destroy_bitmap(help);
    line(out, "YEAR_BOX", corners(year_box()));
}

void write_start(FILE *out)
{
    init_player();
    line(out, "PLAYER_START", pair(player.x, player.y));
    line(out, "SCREEN_START", pair(screen_offset.x, screen_offset.y));
    line(out, "CROSSHAIR_START", pair(crosshair.x, crosshair.y));
    line(out, "TICKS_PER_YEAR", std::to_string(TICKS_PER_YEAR));
    line(out, "OWED_TICKS_BOUND", std::to_string(OWED_TICKS_BOUND));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.py\n", argv[0]);
        return 2;
    }
    start_headless();
    const std::string path = argv[1];
    FILE *out = fopen((path + ".part").c_str(), "w");
    if (out == nullptr)
        return 1;
    fprintf(out, "# The game's own facts for the end-to-end tests, written by game_facts.cpp.\n");
    write_statuses(out);
    write_texts(out);
    write_screens(out);
    write_start(out);
    if (fclose(out) != 0 || rename((path + ".part").c_str(), path.c_str()) != 0)
        return 1;
    return 0;
}
END_OF_MAIN()
