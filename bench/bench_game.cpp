// bench_game.cpp - what a game tick and a frame cost as the enemies grow, headless:
// the library without a system driver, memory buffers for the screen, the game's
// own pictures, and the clock replaced by functions that do nothing.
//
// After the run a table gives each cost as a share of the time one tick may take
// at 80 ticks a second (12.5 ms), a tick standing for itself plus half a frame,
// since a frame is drawn after every other tick. The tick is measured twice: as
// the game makes it, and as it was when every point the beam and the characters
// test was a scan of the whole enemy list, kept here to measure against.
#include "display.h"
#include "game.h"
#include "gvx.h"
#include "init.h"
#include "main.h"
#include "picture_names.h"
#include "logfac.h"
#include "showing.h"

#include <allegro.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double TICK_BUDGET_US = 1e6 / 80;  // one tick at 80 ticks a second
constexpr int LOADS[] = {0, 100, 1000, 10000};
constexpr int CHARACTERS = 50;  // a full thrower in flight
constexpr int TRAIN_PART = 100;  // the train is about halfway along, near year 1000
constexpr int YEAR = 1001;
constexpr int WINDOW_PARTS = 23;  // rail parts drawn around the train
constexpr int TILE = 64;

// Where the world stands when each measured tick starts.
struct home {
    rail_part *part;
    point tpos;
    int train_angle;
    point player;
    point screen_offset;
    point crosshair;
};

home start;
std::vector<point> enemy_layout;   // corners of the enemies of the largest load
std::vector<garbage> thrown;       // the characters in flight, as laid out once
std::vector<enemy> bombs;          // the track's bombs, tail first, as scattered
std::string log_path;

int no_clock_start(int) { return 0; }
void no_clock_stop() {}
void no_clock_wait(int) {}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "gvx_bench: %s\n", what);
    exit(1);
}

BITMAP *load_picture(const char *name)
{
    BITMAP *b = load_bitmap(name, nullptr);
    if (b == nullptr)
        fail(name);
    return b;
}

// The game's start-up without the screen: buffers, pictures, player, railroad, and
// the log rules of a real game writing to a file of its own.
void build_world()
{
    screen = create_bitmap(800, 600);
    vscreen[0] = create_bitmap(800, 600);
    vscreen[1] = nullptr;
    page_flip = 0;
    page_num = 0;
    RESOL_X = 800;
    RESOL_Y = 600;

    char path[] = "/tmp/gvx-bench-log-XXXXXX";
    const int fd = mkstemp(path);
    if (fd == -1)
        fail("cannot make the log file");
    close(fd);
    log_path = path;
    init_logfac();
    open_newlog(log_path.c_str());
    add_rule({LOG_NOTICE, 0, DEST_STDOUT, 0});
    add_rule({LOG_INFO, 0, DEST_LOGFILE, 0});

    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(GVX_PICTURE_DIR) != 0)
        fail("cannot enter the picture directory " GVX_PICTURE_DIR);
    set_color_conversion(COLORCONV_MOST | COLORCONV_KEEP_TRANS);
    bground = load_picture(GROUND_PICTURE);
    enemy_spr = load_picture(ENEMY_PICTURE);
    bomb_spr = load_picture("bomb.bmp");
    bombexp_spr = load_picture("explosion.bmp");
    srand(7);
    init_player();
    init_railroad();
    if (chdir(cwd) != 0)
        fail("cannot return to the working directory");
    if (bitmap_color_depth(bground) != 16 || bitmap_color_depth(train) != 16)
        fail("the pictures did not load in 16-bit colour");

    game_clock = {no_clock_start, no_clock_stop, no_clock_wait};
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
    mouse_b = 0;

    for (const enemy *b = last_bomb; b != nullptr; b = b->prev)
        bombs.push_back(*b);

    // Let one tick of 400 put the train on its part, as the game does.
    rail_part *before = railroad;
    for (int i = 1; i < TRAIN_PART && before->next != nullptr; i++)
        before = before->next;
    train_pos = before;
    cyclecount = 0;
    train_advance();
    start.part = train_pos;
    start.tpos = tpos;
    start.train_angle = train_angle;
    start.player = {tpos.x - 100, tpos.y - 60};
    start.screen_offset = {tpos.x - 400, tpos.y - 268};
    start.crosshair = {150, 40};  // the beam sweeps right through the enemies' ring

    // Enemies where the game spawns them: within a screen of the train, outside
    // the box kept clear around it.
    srand(11);
    const int w = 800, h = 600;
    while (enemy_layout.size() < 10000) {
        const int x = start.tpos.x - w + rand() % (2 * w);
        const int y = start.tpos.y - h + rand() % (2 * h);
        if (std::abs(x - start.tpos.x) <= 399 && std::abs(y - start.tpos.y) <= 299)
            continue;
        enemy_layout.push_back({x, y});
    }

    // Fifty characters thrown three ticks apart, each as far along as its age.
    player.x = start.player.x;
    player.y = start.player.y;
    for (int i = 0; i < CHARACTERS; i++) {
        garbage *g = add_garbage(nullptr, start.crosshair.x, start.crosshair.y);
        const int age = 3 * i;
        g->x += static_cast<int>(std::lround(g->vx * static_cast<float>(age)));
        g->y += static_cast<int>(std::lround(g->vy * static_cast<float>(age)));
        g->ttl -= age;
        g->next = nullptr;
        thrown.push_back(*g);
        free(g);
    }
}

void free_lists()
{
    free_enemies(first_enemy);
    first_enemy = nullptr;
    free_enemies(first_bomb);
    first_bomb = last_bomb = nullptr;
    free_garbage(first_garbage);
    first_garbage = nullptr;
}

// add_enemy without its log line, which would flood the log at every lay-out.
enemy *add_node(enemy *head, int x, int y, BITMAP *sprite, int16_t size)
{
    auto *e = static_cast<enemy *>(calloc(1, sizeof(enemy)));
    *e = {x, y, sprite, size, head, nullptr};
    if (head != nullptr)
        head->prev = e;
    return e;
}

// Puts the world back where every measured tick starts: `enemies` enemies, a
// beam that walks this tick, the characters in flight, the train on its part and
// the year far from 2006, so that nothing piles up or runs out between ticks.
void lay_load(int enemies, long iteration)
{
    free_lists();
    for (int i = enemies - 1; i >= 0; i--)
        first_enemy = add_node(first_enemy, enemy_layout[i].x, enemy_layout[i].y, enemy_spr, ENEMY_SIZE);
    // The bombs as scattered, since a blast changes them and a check clears them.
    for (const enemy &b : bombs) {
        first_bomb = add_node(first_bomb, b.x, b.y, b.sprite, b.size);
        if (last_bomb == nullptr)
            last_bomb = first_bomb;
    }
    for (auto it = thrown.rbegin(); it != thrown.rend(); ++it) {
        auto *g = static_cast<garbage *>(calloc(1, sizeof(garbage)));
        *g = *it;
        g->next = first_garbage;
        first_garbage = g;
    }
    // Every phase of the cadences comes round: 400 ticks hold them all.
    cyclecount = TRAIN_PART * TICKS_PER_PART + 1 + static_cast<int>(iteration % TICKS_PER_PART);
    current_year = YEAR;
    life = 1000000;  // arrivals and blasts never end the game here
    train_pos = start.part;
    tpos = start.tpos;
    train_angle = start.train_angle;
    player.x = start.player.x;
    player.y = start.player.y;
    player.weapon = WEAPON_BEAM;
    screen_offset = start.screen_offset;
    crosshair = start.crosshair;
    beam = {player.x, player.y, 20, static_cast<float>(crosshair.y) / static_cast<float>(crosshair.x), 0.0f, 0.0f,
            100};
    asciigarbage = {25, 0, 0};
    last_mouse_b = 0;
    defuse_time = -1;
    GAME_PAUSED = 0;
    game_running = 1;
}

// ---- the tick as it was: a scan of the whole list at every tested point ----
// enemy_under_cursor is still that scan; these are the beam's walk and the
// characters' flight as they used it, point after point, and the tick around them.

constexpr int REFILL_TICKS = 15;
constexpr int GARBAGE_HIT_TICKS = 10;
constexpr int BOMB_CHECK_TICKS = 50;

bool scan_and_kill(int x, int y)
{
    enemy *e = enemy_under_cursor(x, y);
    if (e == nullptr)
        return false;
    first_enemy = delete_enemy(e);
    return true;
}

void scanned_beam()
{
    if (beam.reload > 0)
        beam.reload--;
    if (beam.ttl == -1)
        return;
    beam.ttl = beam.ttl == 0 ? -1 : beam.ttl - 1;
    int x = beam.x, y = beam.y;
    const bool vertical = std::isnan(beam.slope) || std::isinf(beam.slope);
    const int vertical_step = std::isinf(beam.slope) && beam.slope < 0 ? -1 : 1;
    const int r = vertical ? 0 : static_cast<int>(std::nearbyint(beam.slope));
    for (int i = 0; i < BEAM_LENGTH; i++) {
        if (vertical)
            y += vertical_step;
        else
            beam_step(x, y, beam.frac, r);
        if (i & 1)
            scan_and_kill(x, y);
    }
}

void scanned_garbage()
{
    if (asciigarbage.cooldown != 0)
        asciigarbage.cooldown--;
    else if (asciigarbage.ammo < THROWER_CAPACITY && !asciigarbage.firing && cyclecount % REFILL_TICKS == 0)
        asciigarbage.ammo++;
    for (garbage *g = first_garbage; g != nullptr;) {
        garbage *next = g->next;
        if (g->ttl > 0) {
            g->ttl--;
            move_axis(g->x, g->frac_x, g->vx);
            move_axis(g->y, g->frac_y, g->vy);
            if (cyclecount % GARBAGE_HIT_TICKS == 0 && scan_and_kill(g->x, g->y))
                g->ttl = 0;
        }
        if (g->ttl == 0)
            first_garbage = delete_garbage(g);
        g = next;
    }
}

// main_loop with the two weapons above; its checks for defeat and victory never
// fire here, with the fate points and the year far from both.
void scanned_main_loop()
{
    train_advance();
    generate_enemies();
    if (cyclecount & 1)
        move_enemies();
    if (cyclecount % BOMB_CHECK_TICKS == 0)
        detonate_bombs();
    scanned_beam();
    scanned_garbage();
    ah_scroll_screen();
    get_input();
}

struct spot {
    int x, y;
    bool operator==(const spot &) const = default;
};

// The world a tick leaves, as far as the weapons touch it.
struct outcome {
    std::vector<spot> enemies;
    std::vector<spot> characters;
    int life;
    bool operator==(const outcome &) const = default;
};

outcome world_after(int enemies, long iteration, void (*tick)())
{
    constexpr unsigned SAME_DRAWS = 5;  // both ticks draw the same numbers
    lay_load(enemies, iteration);
    srand(SAME_DRAWS);
    tick();
    outcome o{{}, {}, life};
    for (const enemy *e = first_enemy; e != nullptr; e = e->next)
        o.enemies.push_back({e->x, e->y});
    for (const garbage *g = first_garbage; g != nullptr; g = g->next)
        o.characters.push_back({g->x, g->y});
    return o;
}

// Whether the tick as it was and the tick as it is leave the same world, at every
// load, on the ticks of a whole cadence of the characters' hits and the walking.
bool same_worlds()
{
    constexpr long PHASES = 2 * GARBAGE_HIT_TICKS;
    for (int n : LOADS)
        for (long i = 0; i < PHASES; i++)
            if (world_after(n, i, scanned_main_loop) != world_after(n, i, main_loop))
                return false;
    free_lists();
    return true;
}

template <void (*tick)()>
void measure_ticks(benchmark::State &state)
{
    const int enemies = static_cast<int>(state.range(0));
    long iteration = 0;
    for (auto _ : state) {
        lay_load(enemies, iteration++);
        const auto t0 = std::chrono::steady_clock::now();
        tick();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    free_lists();
}

void bm_tick(benchmark::State &state)
{
    measure_ticks<main_loop>(state);
}

void bm_tick_scanned(benchmark::State &state)
{
    measure_ticks<scanned_main_loop>(state);
}

void bm_frame(benchmark::State &state)
{
    lay_load(static_cast<int>(state.range(0)), 0);
    for (auto _ : state)
        display_all();
    free_lists();
}

// Which of part_sprites shows a rail part: '-', '/', '\\', then '|' and 'V' alike.
int picture_index(char kind)
{
    switch (kind) {
    case '-': return 0;
    case '/': return 1;
    case '\\': return 2;
    default: return 3;
    }
}

// What no frame can do without: the buffer cleared, the background tiles, the
// rail pictures of the window and the copy to the screen.
void draw_floor()
{
    BITMAP *b = vscreen[0];
    const rail_part *p = start.part;
    for (int i = 0; i < WINDOW_PARTS / 2 && p->prev != nullptr; i++)
        p = p->prev;
    clear_bitmap(b);
    for (int col = 0; col < 13; col++)
        for (int row = 0; row < 10; row++)
            blit(bground, b, 0, 0, -24 + TILE * col, -16 + TILE * row, TILE, TILE);
    for (int i = 0; i < WINDOW_PARTS && p != nullptr; i++, p = p->next)
        draw_sprite(b, part_sprites[picture_index(p->kind)], p->x - start.screen_offset.x,
                    p->y - start.screen_offset.y);
    blit(b, screen, 0, 0, 0, 0, 800, 600);
}

void bm_floor(benchmark::State &state)
{
    for (auto _ : state)
        draw_floor();
}

// The frame with no enemies against the floor, drawn in turns in one loop so that
// whatever else the machine is doing weighs on both alike.
void bm_frame_over_floor(benchmark::State &state)
{
    lay_load(0, 0);
    double floor_s = 0, frame_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        draw_floor();
        const auto t1 = std::chrono::steady_clock::now();
        display_all();
        const auto t2 = std::chrono::steady_clock::now();
        floor_s += std::chrono::duration<double>(t1 - t0).count();
        frame_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = frame_s / floor_s;
    free_lists();
}

// The enlarging step of a frame shown at scale 2, every row changed, as after a
// scroll of the camera: the frame's rows doubled into the enlarged picture and
// copied to a screen of 1600 x 1200.
void bm_enlarge_scale2(benchmark::State &state)
{
    lay_load(0, 0);
    display_all();
    const frame_place place = {0, 0, 1600, 1200};
    BITMAP *big = create_bitmap(place.w, place.h);
    BITMAP *big_screen = create_bitmap(place.w, place.h);
    for (auto _ : state) {
        enlarge_rows(vscreen[0], big, place, 0, 600);
        blit(big, big_screen, 0, 0, 0, 0, place.w, place.h);
    }
    destroy_bitmap(big_screen);
    destroy_bitmap(big);
    free_lists();
}

// The console output as usual, and every result kept for the table.
class keeping_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;  // "tick/100" and the like, microseconds
    std::map<std::string, double> ratios;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // A single run's figure, or the median of the repetitions when there are some.
            const bool least = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (r.error_occurred || !(least || r.run_type == Run::RT_Iteration))
                continue;
            std::string name = r.run_name.function_name.substr(3);  // without "bm_"
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            us[name] = r.GetAdjustedRealTime() * to_us(r.time_unit);
            const auto ratio = r.counters.find("ratio");
            if (ratio != r.counters.end())
                ratios[name] = ratio->second.value;
        }
    }

private:
    static double to_us(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMillisecond: return 1e3;
        case benchmark::kSecond: return 1e6;
        default: return 1.0;
        }
    }
};

double share(double us)
{
    return 100.0 * us / TICK_BUDGET_US;
}

void print_verdict(const char *what, double value, double limit, const char *unit)
{
    printf("  %-52s %9.2f %-3s (limit %.2f)  %s\n", what, value, unit, limit, value <= limit ? "met" : "MISSED");
}

void print_table(const std::map<std::string, double> &us, const std::map<std::string, double> &ratios, bool same)
{
    auto get = [&](const std::string &name) {
        const auto it = us.find(name);
        return it == us.end() ? NAN : it->second;
    };
    const auto frame = [&](int n) { return get("frame/" + std::to_string(n)); };
    const auto after = [&](int n) { return get("tick/" + std::to_string(n)) + frame(n) / 2; };
    const auto before = [&](int n) { return get("tick_scanned/" + std::to_string(n)) + frame(n) / 2; };

    printf("\nBudget: %.1f us a tick at 80 ticks a second; a tick's share counts half a frame.\n", TICK_BUDGET_US);
    printf("Before: every point the beam and the characters test scans the whole enemy list.\n");
    printf("After: the points of a walk or a hit tick are tested in one pass over the list.\n\n");
    printf("%8s %12s %12s | %-39s | %s\n", "", "", "", "before", "after");
    printf("%8s %12s %12s | %12s %16s %8s | %12s %16s %8s\n", "enemies", "frame us", "share", "tick us",
           "tick+frame/2 us", "share", "tick us", "tick+frame/2 us", "share");
    for (int n : LOADS) {
        const std::string arg = std::to_string(n);
        printf("%8d %12.2f %11.2f%% | %12.2f %16.2f %7.2f%% | %12.2f %16.2f %7.2f%%\n", n, frame(n),
               share(frame(n)), get("tick_scanned/" + arg), before(n), share(before(n)), get("tick/" + arg), after(n),
               share(after(n)));
    }
    const double floor = get("floor");
    printf("%8s %12.2f %11.2f%%\n", "floor", floor, share(floor));
    printf("%8s %12s %12s | %12s %15.2fx %8s | %12s %15.2fx %8s\n", "10k / 1k", "", "", "", before(10000) / before(1000),
           "", "", after(10000) / after(1000), "");

    printf("\nWith the beam walking and %d characters in flight:\n", CHARACTERS);
    printf("  %-52s %9s\n", "the tick before and after leave the same world", same ? "yes  met" : "no  MISSED");
    print_verdict("100 enemies: tick + half a frame, share of budget", share(after(100)), 5.0, "%");
    const auto paired = ratios.find("frame_over_floor");
    print_verdict("0 enemies: frame over the floor, drawn in turns",
                  paired == ratios.end() ? NAN : paired->second, 1.3, "x");
    print_verdict("1,000 enemies: tick + half a frame, share of budget", share(after(1000)), 5.0, "%");
    print_verdict("10,000 enemies: tick + half a frame, share of budget", share(after(10000)), 25.0, "%");
    print_verdict("growth from 1,000 to 10,000 enemies", after(10000) / after(1000), 10.0, "x");
    printf("\nShown at scale 2 (1600 x 1200), in memory; the copy to the X window comes on top:\n");
    printf("  %-52s %9.2f us\n", "enlarging a whole frame and copying it", get("enlarge_scale2"));
}

}  // namespace

// The machine is shared and its timings wander, never downwards: each figure is the
// least of five runs, each after a short warm-up.
constexpr int REPETITIONS = 5;
constexpr double WARM_UP_S = 0.1;

double least(const std::vector<double> &v)
{
    return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}

// One information line into the log file, as "Adding enemy" is written in play, and
// what keeping the file fresh adds to it. A bounded count, so that the file stays small.
constexpr int LOG_LINES = 200000;

void bm_log_line(benchmark::State &state)
{
    for (auto _ : state)
        log_msg(LOG_INFO, "Adding enemy");
}

benchmark::internal::Benchmark *repeated(benchmark::internal::Benchmark *b)
{
    return b->Unit(benchmark::kMicrosecond)
        ->Repetitions(REPETITIONS)
        ->ComputeStatistics("min", least)
        ->DisplayAggregatesOnly()
        ->MinWarmUpTime(WARM_UP_S);
}

BENCHMARK(bm_tick)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Apply([](auto *b) { repeated(b); });
BENCHMARK(bm_tick_scanned)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Apply([](auto *b) {
    repeated(b);
});
BENCHMARK(bm_frame)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Apply([](auto *b) { repeated(b); });
BENCHMARK(bm_floor)->Apply([](auto *b) { repeated(b); });
BENCHMARK(bm_frame_over_floor)->Apply([](auto *b) { repeated(b); });
BENCHMARK(bm_enlarge_scale2)->Apply([](auto *b) { repeated(b); });
BENCHMARK(bm_log_line)
    ->Iterations(LOG_LINES)
    ->Repetitions(REPETITIONS)
    ->ComputeStatistics("min", least)
    ->DisplayAggregatesOnly()
    ->Unit(benchmark::kNanosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fail("cannot start the library");
    set_color_depth(16);
    build_world();

    const bool same = same_worlds();
    keeping_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table(reporter.us, reporter.ratios, same);

    release_world();
    release_buffers();
    destroy_bitmap(screen);
    screen = nullptr;
    exit_logfac();
    unlink(log_path.c_str());
    return 0;
}
