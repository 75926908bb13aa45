// main.cpp - start-up, the command line, the driver loop and shutdown.
#include "main.h"

#include "desktop.h"
#include "display.h"
#include "game.h"
#include "init.h"
#include "logfac.h"
#include "resting.h"
#include "showing.h"
#include "xlink.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int page_flip = 1;
unsigned int RESOL_X, RESOL_Y;
BITMAP *vscreen[2];

namespace {

constexpr const char *LOG_FILE = "game_log.txt";
constexpr unsigned int RESOLUTION_W = 800, RESOLUTION_H = 600;
constexpr int COLOR_DEPTH = 16;

constexpr int SCALE_OPTION = 256;  // past every character: --scale has no short form

constexpr option long_options[] = {
    {"no-page-flip", no_argument, &page_flip, 0},
    {"do-page-flip", no_argument, &page_flip, 1},
    {"help", no_argument, nullptr, 'h'},
    {"debuglevel", required_argument, nullptr, 'l'},
    {"select-gfx-mode", required_argument, nullptr, 's'},
    {"windowed", no_argument, &screen_request, GFX_AUTODETECT_WINDOWED},
    {"fullscreen", no_argument, &screen_request, GFX_AUTODETECT_FULLSCREEN},
    {"scale", required_argument, nullptr, SCALE_OPTION},
    {nullptr, 0, nullptr, 0},
};

// Set when the library could not start on X and runs without a display.
bool started_headless = false;

void init_library()
{
    set_uformat(U_ASCII);
    name_the_window();
    keep_signals_through_library_shutdown();
    // Without a display the real system driver cannot start, and every later call of
    // the library would crash; the driver-less system lets start-up reach its end.
    if (allegro_init() != 0) {
        started_headless = true;
        install_allegro(SYSTEM_NONE, &errno, atexit);
        return;
    }
    watch_x_connection();  // after the library's start: its XInitThreads must be the first call to Xlib
    install_keyboard();
    // The game plays no sound: the library's silent drivers leave the sound system
    // unprobed, with nothing said about a missing sound card and no device held.
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    install_mouse();
    set_window_title(WINDOW_TITLE);
    find_managed_window();
    describe_the_window();  // before the mode is set: the window shows with all of it
}

void init_log()
{
    init_logfac();
    const bool opened = open_newlog(LOG_FILE) >= 0;
    add_rule({LOG_NOTICE, DEST_STDOUT});
    add_rule({LOG_INFO, DEST_LOGFILE});
    if (opened)
        log_msg(LOG_NOTICE, "Using log file %s", LOG_FILE);
    else
        log_msg(LOG_NOTICE, "Not using log file %s: %s", LOG_FILE, log_open_fault());
    log_msg(LOG_NOTICE, "Using %s", allegro_id);
    log_msg(LOG_NOTICE, "Welcome to my Morvask entry !");
    log_msg(LOG_INFO, "Setting up signal handler");
}

// The low 16 bits of the number, whatever its size; text without digits gives 0.
uint16_t parse_level(const char *text)
{
    const long value = strtol(text, nullptr, 10);
    return static_cast<uint16_t>(static_cast<unsigned long>(value));
}

// A whole number from 1 to MAX_SCALE, nothing after it; 0 for anything else.
int parse_scale(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > MAX_SCALE)
        return 0;
    return static_cast<int>(value);
}

// Set when the library's safe driver holds the screen: it may give no room for two
// video pages, and the game then plays with one memory back buffer instead.
bool safe_driver = false;

// A signal recorded while start-up ran is acted on before start-up gives up, so that
// whoever sent it sees the emergency exit's trace and status, not the failure's.
[[noreturn]] void end_startup(int status)
{
    run_pending_signal();
    exit(status);
}

// Two video pages need a virtual screen twice the screen's height: with a virtual
// screen of the screen's size only one page fits and page flipping could never start.
int request_mode(int driver, int w, int h)
{
    const int virtual_h = page_flip ? 2 * h : 0;
    return game_screen.set_mode(driver, w, h, 0, virtual_h);
}

int request_mode(int driver)
{
    return request_mode(driver, static_cast<int>(RESOL_X), static_cast<int>(RESOL_Y));
}

// The safe driver sets its mode without the virtual height asked for: the driver it
// picked is asked once more, with that height. A driver that refuses gets its plain
// mode back, and the buffers then make do with memory.
int request_safe_mode()
{
    if (request_mode(GFX_SAFE) != 0)
        return -1;
    safe_driver = true;
    if (!page_flip || request_mode(game_screen.driver_id()) == 0)
        return 0;
    return game_screen.set_mode(GFX_SAFE, RESOL_X, RESOL_Y, 0, 0);
}

// The box waits for the player to close it: a signal recorded meanwhile waits too,
// instead of ending the game under the box and leaving the box on the display.
[[noreturn]] void no_graphics_mode()
{
    game_screen.set_mode(GFX_TEXT, 0, 0, 0, 0);
    hold_emergency_deadline(true);
    run_pending_signal();  // one that came before: the box is not shown
    allegro_message("Error setting graphics mode\n%s\n", allegro_error);
    hold_emergency_deadline(false);
    end_startup(EXIT_NO_GRAPHICS);
}

// The library says nothing when the screen it set has no room for the pages; the
// player is told their size and the screen's.
std::string pages_fault()
{
    if (allegro_error[0] != '\0')
        return allegro_error;
    char fault[160];
    snprintf(fault, sizeof fault, "no room for two pages of %ix%i on the screen of %ix%i", page_width(),
             page_height(), SCREEN_W, SCREEN_H);
    return fault;
}

}  // namespace

void set_graphics_mode()
{
    log_msg(LOG_NOTICE, "Starting game");
    log_msg(LOG_INFO, "Requesting graphics mode");
    RESOL_X = RESOLUTION_W;
    RESOL_Y = RESOLUTION_H;
    safe_driver = false;
    set_color_depth(COLOR_DEPTH);
    const screen_plan plan = plan_the_screen(static_cast<int>(RESOL_X), static_cast<int>(RESOL_Y));
    bool set = false, planned = false;
    {
        const window_map_guard guard;
        planned = set = request_mode(plan.driver, plan.w, plan.h) == 0;
        if (!set) {
            log_msg(LOG_INFO, "set_gfx_mode(%s, %i, %i, 0, 0) failed, using another driver.",
                    screen_request_name(plan.driver), plan.w, plan.h);
            forget_full_screen();
            if (started_headless)
                explain_missing_display();  // before the library's own words about the safe driver
            set = request_safe_mode() == 0;
        }
        if (guard.kept_hidden())
            log_msg(LOG_NOTICE, "The window manager keeps the game's window hidden (on another workspace, or "
                                "iconified): playing on there");
        if (guard.repeats() > 0)
            log_msg(LOG_DEBUG, "The window manager did not show the window at first; asked %i more time(s)",
                    guard.repeats());
    }
    if (!set)
        no_graphics_mode();
    if (planned)
        place_frame(plan.w, plan.h, plan.scale);
    else
        place_frame(static_cast<int>(RESOL_X), static_cast<int>(RESOL_Y), 1);
}

void create_buffers()
{
    log_msg(LOG_INFO, "Setting up subbitmaps");
    if (page_flip) {
        vscreen[0] = game_screen.create_page(page_width(), page_height());
        vscreen[1] = game_screen.create_page(page_width(), page_height());
        if (vscreen[0] != nullptr && vscreen[1] != nullptr) {
            create_frame_buffer();
            return;
        }
        if (!safe_driver) {
            log_msg(LOG_ERROR, "Error creating video bitmaps for page flipping : %s", pages_fault().c_str());
            end_startup(EXIT_NO_BUFFERS);
        }
        log_msg(LOG_INFO, "No two video pages with the safe driver, using one memory back buffer.");
        for (BITMAP *&page : vscreen)
            destroy_picture(page);
        page_flip = 0;
    }
    vscreen[1] = nullptr;
    vscreen[0] = create_bitmap(RESOL_X, RESOL_Y);
    if (vscreen[0] == nullptr) {
        log_msg(LOG_ERROR, "Error creating backbuffer : %s", allegro_error);
        end_startup(EXIT_NO_BUFFERS);
    }
    create_frame_buffer();
}

void release_buffers()
{
    destroy_frame_buffer();
    destroy_picture(vscreen[0]);
    if (page_flip)
        destroy_picture(vscreen[1]);
}

void end_startup_in_mode(int status)
{
    // First: a change of mode frees the video pages under our feet.
    release_world();
    release_buffers();
    game_screen.set_mode(GFX_TEXT, 0, 0, 0, 0);
    run_pending_signal();
    exit_logfac();
    exit(status);
}

namespace {

// Without its timer the game would wait for ever on a black screen for a tick that
// never comes. The library makes a thread for the timer, which a limit on the
// user's processes or on the address space can refuse.
void start_game_clock()
{
    if (game_clock.start(CLOCK_START_SPEED) == 0)
        return;
    log_msg(LOG_ERROR, "Cannot start the game timer: the library could not make its thread "
                       "(too many processes, or too little memory)");
    end_startup_in_mode(EXIT_NO_CLOCK);
}

}  // namespace

int usage()
{
    fprintf(stderr, "Commandline options available :\n\tplease take a look at the sourcecode, file main\n"
                    "\t--windowed          play in a window, the picture as large as the desktop allows\n"
                    "\t--fullscreen        play full screen, in a borderless window over the monitor\n"
                    "\t--scale N           show the picture N times its size, N from 1 to %i\n"
                    "\t--no-page-flip      draw every frame in one memory buffer\n"
                    "\t--do-page-flip      draw into two video pages in turn, the default\n"
                    "\t-l, --debuglevel N  also write the log's lines up to level N on standard output\n"
                    "\t-h, --help          this text\n",
            MAX_SCALE);
    return 0;
}

int read_options(int argc, char **argv)
{
    log_msg(LOG_INFO, "Parsing commandline");
    // The parser's complaints name the command as the player types it, whatever
    // path the game was started by.
    static std::string command_name = PROGRAM_NAME;
    if (argc > 0)
        argv[0] = command_name.data();
    optind = 0;  // start afresh, so that the options can be read more than once
    int index = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "hl:", long_options, &index)) != -1) {
        switch (opt) {
        case 'h':
        case '?':
            usage();
            return EXIT_USAGE;
        case 'l':
            add_rule({parse_level(optarg), DEST_STDOUT});
            break;
        case SCALE_OPTION:
            scale_request = parse_scale(optarg);
            if (scale_request == 0) {
                fprintf(stderr, "%s: --scale takes a whole number from 1 to %i\n", argv[0], MAX_SCALE);
                usage();
                return EXIT_USAGE;
            }
            break;
        default: break;  // the page and screen options stored their flag; -s is ignored
        }
    }
    return 0;
}

void startup(int argc, char **argv)
{
    init_library();
    init_log();
    install_signal_handlers();
    if (read_options(argc, argv) != 0)
        end_startup(EXIT_USAGE);
    set_graphics_mode();
    watch_the_desktop();
    create_buffers();
    page_num = 0;
    log_msg(LOG_INFO, "Initializing data");
    empty_lists();
    load_shared_pictures();
    srand(static_cast<unsigned>(time(nullptr)));
    init_player();
    init_railroad();
    log_msg(LOG_INFO, "Setting up game timer");
    GAME_PAUSED = 0;
    start_game_clock();
}

void teardown()
{
    // The player's end came first: should the X server go away under the shutdown
    // that follows, the game has still ended as asked.
    settle_exit_status(0);
    log_msg(LOG_NOTICE, "Cleaning up memory");
    release_world();
    release_buffers();
    run_pending_signal();  // the loop's last look may have come just before the signal
    exit_logfac();
    exit(0);
}

void driver_loop()
{
    // The ticks read the input the game needs: the library's thread need not also
    // poll for it every millisecond.
    quiet_library_input();
    while (true) {
        run_pending_signal();
        if (!game_running)
            return;
        bound_owed_ticks();
        main_loop();
        if (cyclecount & 1)
            display_all();
        cyclecount++;
        run_game_cycle.fetch_sub(1);
        while (run_game_cycle.load() == 0)
            game_wait_for_tick();
    }
}
