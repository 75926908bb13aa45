// bench_game.cpp - what a game tick and a frame cost as the enemies grow, headless:
// the library without a system driver, memory buffers for the screen, the game's
// own pictures, and the clock replaced by functions that do nothing.
//
// After the run a table gives each cost as a share of the time one tick may take
// at the clock's starting pace (12.5 ms), a tick standing for itself plus half a
// frame, since a frame is drawn after every other tick. What the tick does is the
// unit tests' to judge; this only measures it.
#include "display.h"
#include "game.h"
#include "gvx.h"
#include "headless.h"
#include "init.h"
#include "logfac.h"
#include "main.h"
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

// One tick at the clock's starting pace, in microseconds.
constexpr double TICK_BUDGET_US = 1e6 * CLOCK_START_SPEED / TIMERS_PER_SECOND;
constexpr int LOADS[] = {0, 100, 1000, 10000};
constexpr int MOST_ENEMIES = 10000;
constexpr int CHARACTERS = 50;  // a full thrower in flight
constexpr int TRAIN_PART = 100;  // the train is about halfway along, near year 1000
constexpr int YEAR = 1001;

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

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "gvx_bench: %s\n", what);
    exit(1);
}

// The game's start-up without the screen: the log rules of a real game writing
// to a file of its own, its mode (any mode asked for is set), its one memory
// buffer, its pictures, player and railroad.
void build_world()
{
    char path[] = "/tmp/gvx-bench-log-XXXXXX";
    const int fd = mkstemp(path);
    if (fd == -1)
        fail("cannot make the log file");
    close(fd);
    log_path = path;
    init_logfac();
    open_newlog(log_path.c_str());
    add_rule({LOG_NOTICE, DEST_STDOUT});
    add_rule({LOG_INFO, DEST_LOGFILE});

    start_headless();
    build_seeded_world(GVX_PICTURE_DIR, 7);
    if (bitmap_color_depth(bground) != 16 || bitmap_color_depth(train) != 16)
        fail("the pictures did not load in 16-bit colour");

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

    // Enemies where the game spawns them, by its own spawning near the year played.
    srand(11);
    current_year = YEAR;
    cyclecount = 1;
    for (int spawned = 0; spawned < MOST_ENEMIES;) {
        const enemy *head = first_enemy;
        generate_enemies();
        spawned += first_enemy != head;
    }
    for (const enemy *e = first_enemy; e != nullptr; e = e->next)
        enemy_layout.push_back({e->x, e->y});
    free_enemies(first_enemy);
    first_enemy = nullptr;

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
    fire_beam();
    asciigarbage = {25, 0, 0};
    last_mouse_b = 0;
    defuse_time = -1;
    GAME_PAUSED = 0;
    game_running = 1;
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

void bm_frame(benchmark::State &state)
{
    lay_load(static_cast<int>(state.range(0)), 0);
    for (auto _ : state)
        display_all();
    free_lists();
}

// What no frame can do without: the game's own background and railroad, and the
// copy to the screen.
void draw_floor()
{
    clear_bitmap(vscreen[0]);
    display_background();
    display_railroad();
    blit(vscreen[0], screen, 0, 0, 0, 0, RESOL_X, RESOL_Y);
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
    const int w = static_cast<int>(RESOL_X), h = static_cast<int>(RESOL_Y);
    const frame_place place = {0, 0, 2 * w, 2 * h};
    BITMAP *big = create_bitmap(place.w, place.h);
    BITMAP *big_screen = create_bitmap(place.w, place.h);
    for (auto _ : state) {
        enlarge_rows(vscreen[0], big, place, 0, h);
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

void print_table(const std::map<std::string, double> &us, const std::map<std::string, double> &ratios)
{
    auto get = [&](const std::string &name) {
        const auto it = us.find(name);
        return it == us.end() ? NAN : it->second;
    };
    const auto frame = [&](int n) { return get("frame/" + std::to_string(n)); };
    const auto after = [&](int n) { return get("tick/" + std::to_string(n)) + frame(n) / 2; };

    printf("\nBudget: %.1f us a tick at the clock's starting pace; a tick's share counts half a frame.\n\n",
           TICK_BUDGET_US);
    printf("%8s %12s %12s | %12s %16s %8s\n", "enemies", "frame us", "share", "tick us", "tick+frame/2 us", "share");
    for (int n : LOADS) {
        const std::string arg = std::to_string(n);
        printf("%8d %12.2f %11.2f%% | %12.2f %16.2f %7.2f%%\n", n, frame(n), share(frame(n)), get("tick/" + arg),
               after(n), share(after(n)));
    }
    const double floor = get("floor");
    printf("%8s %12.2f %11.2f%%\n", "floor", floor, share(floor));
    printf("%8s %12s %12s | %12s %15.2fx %8s\n", "10k / 1k", "", "", "", after(10000) / after(1000), "");

    printf("\nWith the beam walking and %d characters in flight:\n", CHARACTERS);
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
    build_world();

    keeping_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table(reporter.us, reporter.ratios);

    release_world();
    release_buffers();
    destroy_bitmap(screen);
    screen = nullptr;
    exit_logfac();
    unlink(log_path.c_str());
    return 0;
}
