// The railroad: the templates, the random walk that lays the 202 parts, the
// appends and their log lines, the loading of the rail pictures, and freeing.
#include "support.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// ---- which blocks were given back to the allocator ----
//
// Freeing is judged block by block, by address, so that it holds whatever the
// allocator keeps aside and whatever ran before in this process. Under the
// sanitizer a freed block is poisoned; otherwise this program puts its own
// malloc family in front of the C library's and notes every block freed.

namespace {

size_t frees_seen = 0;
bool noting_frees = false;

void start_noting_frees()
{
    frees_seen = 0;
    noting_frees = true;
}

// The number of blocks freed since start_noting_frees.
size_t stop_noting_frees()
{
    noting_frees = false;
    return frees_seen;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool FREES_COUNTED = false;  // the sanitizer's allocator is left alone

bool was_freed(uintptr_t block)
{
    return __asan_address_is_poisoned(reinterpret_cast<const void *>(block)) != 0;
}
#else
constexpr bool FREES_COUNTED = true;
constexpr size_t FREES_KEPT = 1024;
uintptr_t freed_blocks[FREES_KEPT];

bool was_freed(uintptr_t block)
{
    for (size_t i = 0; i < frees_seen && i < FREES_KEPT; i++)
        if (freed_blocks[i] == block)
            return true;
    return false;
}
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// The C library's allocator under its own names; the four below are the set it
// asks of a replacement, and they hand every call straight on.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

void *malloc(size_t size) noexcept
{
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) noexcept
{
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) noexcept
{
    return __libc_realloc(block, size);
}
void free(void *block) noexcept
{
    if (noting_frees && block != nullptr) {
        if (frees_seen < FREES_KEPT)
            freed_blocks[frees_seen] = reinterpret_cast<uintptr_t>(block);
        frees_seen++;
    }
    __libc_free(block);
}
}
#endif

namespace {

// The templates from straight up to straight down, with their steps.
struct shape {
    char kind;
    int dx, dy;
};
const shape SHAPES[5] = {{'|', 0, -48}, {'/', 48, -48}, {'-', 48, 0}, {'\\', 48, 48}, {'V', 0, 48}};

int shape_index(char kind)
{
    for (int i = 0; i < 5; i++)
        if (SHAPES[i].kind == kind)
            return i;
    return -1;
}

std::string adding(char kind)
{
    return std::string("[DD]  Adding ") + kind + " to railroad";
}

const std::string EMPTY_LINE = "[DD]  Railroad's empty : returning new_obj directly";

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

class RailroadTest : public GameTest {
protected:
    // Gives back what build_railroad made, so that another seed can be laid.
    void drop_railroad()
    {
        free_railroad(railroad);
        free_railroad(rail_pieces);
        railroad = rail_pieces = train_pos = nullptr;
        free_enemies(first_bomb);
        first_bomb = last_bomb = nullptr;
    }
};

}  // namespace

TEST_F(RailroadTest, TrackKeepsItsShapeOverManySeeds)
{
    bool seen[5] = {};
    for (unsigned seed = 1; seed <= 150; seed++) {
        SCOPED_TRACE(seed);
        build_railroad(seed);
        const std::vector<rail_part *> track = nodes(railroad);
        ASSERT_EQ(track.size(), 202u);
        EXPECT_EQ(train_pos, railroad);
        EXPECT_EQ(railroad->prev, nullptr);
        EXPECT_EQ(railroad->kind, '-');
        EXPECT_EQ(railroad->x, 4000);
        EXPECT_EQ(railroad->y, 30000);
        EXPECT_EQ(rail_screen_pos.x, 4048);
        EXPECT_EQ(rail_screen_pos.y, 30000);
        for (size_t i = 1; i < track.size(); i++) {
            const rail_part *a = track[i - 1], *b = track[i];
            const int ia = shape_index(a->kind), ib = shape_index(b->kind);
            ASSERT_NE(ib, -1) << "part " << i << " has kind " << b->kind;
            ASSERT_EQ(b->prev, a);
            // The track turns by 45 degrees at most, and parts meet end to end.
            EXPECT_LE(std::abs(ia - ib), 1) << "part " << i << ": " << a->kind << " then " << b->kind;
            EXPECT_EQ(b->x - a->x, SHAPES[ia].dx + SHAPES[ib].dx) << "part " << i;
            EXPECT_EQ(b->y - a->y, SHAPES[ia].dy + SHAPES[ib].dy) << "part " << i;
            EXPECT_GE(b->x, a->x) << "part " << i;
            seen[ib] = true;
        }
        drop_railroad();
    }
    // Enough seeds for the walk to have reached both ends of the templates.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(seen[i]) << SHAPES[i].kind << " never laid";
}

// Each part after the first takes a draw: with both low bits clear the shape
// repeats; otherwise a second draw turns it 45 degrees, towards '|' when odd and
// towards 'V' when even, and at either end of the templates back towards '-'
// whichever it is. The walk lays each part one step on from where the last one
// ended and ends one step beyond it.
TEST_F(RailroadTest, WalkTurnsRepeatsAndBouncesAsItsDrawsSay)
{
    std::vector<int> draws = {
        1, 0,  // '-' turns down to '\\'
        5, 2,  // down to 'V'
        3, 1,  // at 'V', up or down, back to '\\'
        4,     // repeats '\\'
        2, 1,  // up to '-'
        1, 1,  // up to '/'
        1, 1,  // up to '|'
        1, 0,  // at '|', back to '/'
    };
    const int walk_draws = static_cast<int>(draws.size()) + 193;
    draws.resize(walk_draws, 0);  // the other 193 parts repeat '/'
    draws.resize(walk_draws + 202, 1);  // no part takes a bomb
    script_draws(draws);
    build_railroad(0);
    EXPECT_EQ(draws_taken(), walk_draws + 202);
    EXPECT_EQ(first_bomb, nullptr);

    const std::vector<rail_part *> track = nodes(railroad);
    ASSERT_EQ(track.size(), 202u);
    struct laid {
        char kind;
        int x, y;
    };
    // From (4048, 30000), where the first part ends.
    const laid expected[] = {
        {'-', 4000, 30000},  {'\\', 4096, 30048}, {'V', 4144, 30144}, {'\\', 4192, 30240},
        {'\\', 4288, 30336}, {'-', 4384, 30384},  {'/', 4480, 30336}, {'|', 4528, 30240},
        {'/', 4576, 30144},  {'/', 4672, 30048},
    };
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(testing::Message() << "part " << i);
        EXPECT_EQ(track[i]->kind, expected[i].kind);
        EXPECT_EQ(track[i]->x, expected[i].x);
        EXPECT_EQ(track[i]->y, expected[i].y);
    }
    EXPECT_EQ(track.back()->kind, '/');
    EXPECT_EQ(track.back()->x, 4576 + 193 * 96);
    EXPECT_EQ(track.back()->y, 30144 - 193 * 96);
    drop_railroad();
}

TEST_F(RailroadTest, InitRailroadBuildsTemplatesTrackBombsThenReady)
{
    build_railroad(3);
    const std::vector<rail_part *> templates = nodes(rail_pieces);
    ASSERT_EQ(templates.size(), 5u);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(SHAPES[i].kind);
        EXPECT_EQ(templates[i]->kind, SHAPES[i].kind);
        EXPECT_EQ(templates[i]->x, SHAPES[i].dx);
        EXPECT_EQ(templates[i]->y, SHAPES[i].dy);
        EXPECT_EQ(templates[i]->prev, i == 0 ? nullptr : templates[i - 1]);
    }

    std::vector<std::string> expected;
    for (int i = 0; i < 5; i++) {
        expected.push_back(adding(SHAPES[i].kind));
        if (i == 0)
            expected.push_back(EMPTY_LINE);
    }
    const std::vector<rail_part *> track = nodes(railroad);
    for (size_t i = 0; i < track.size(); i++) {
        expected.push_back(adding(track[i]->kind));
        if (i == 0)
            expected.push_back(EMPTY_LINE);
    }
    for (enemy *b = first_bomb; b != nullptr; b = b->next)
        expected.push_back("[II]  Adding enemy");
    expected.push_back("[DD]  Railroad ready");
    EXPECT_EQ(log_lines(), expected);

    // Each picture comes from its own file: [0] dash, [1] slash, [2] antislash, [3] pipe.
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(part_sprites[i], nullptr);
        EXPECT_TRUE(is_colour(part_sprites[i], 48, 48, PART_RGB[i]));
    }
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->w, 136);
    EXPECT_EQ(train->h, 36);
    EXPECT_TRUE(is_colour(train, 68, 18, TRAIN_RGB));
}

TEST_F(RailroadTest, AddRailroadPartAppendsAtTheTail)
{
    rail_part *head = add_railroad_part(nullptr, '/', 10, -20);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->kind, '/');
    EXPECT_EQ(head->x, 10);
    EXPECT_EQ(head->y, -20);
    EXPECT_EQ(head->prev, nullptr);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{adding('/'), EMPTY_LINE}));

    EXPECT_EQ(add_railroad_part(head, 'V', 1, 2), head);
    EXPECT_EQ(add_railroad_part(head, '-', 3, 4), head);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{adding('V'), adding('-')}));
    const std::vector<rail_part *> list = nodes(head);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->kind, 'V');
    EXPECT_EQ(list[2]->kind, '-');
    EXPECT_EQ(list[2]->x, 3);
    EXPECT_EQ(list[2]->y, 4);
    EXPECT_EQ(list[1]->prev, list[0]);
    EXPECT_EQ(list[2]->prev, list[1]);
    railroad = head;  // freed with the world
}

TEST_F(RailroadTest, SearchForPartFindsTheFirstMatchOrNothing)
{
    EXPECT_EQ(search_for_part('-'), nullptr);  // no templates yet

    rail_pieces = add_railroad_part(rail_pieces, '|', 0, -48);
    rail_pieces = add_railroad_part(rail_pieces, '-', 48, 0);
    rail_pieces = add_railroad_part(rail_pieces, '-', 99, 99);
    rail_pieces = add_railroad_part(rail_pieces, 'V', 0, 48);
    const std::vector<rail_part *> list = nodes(rail_pieces);
    EXPECT_EQ(search_for_part('|'), list[0]);
    EXPECT_EQ(search_for_part('-'), list[1]);
    EXPECT_EQ(search_for_part('V'), list[3]);
    EXPECT_EQ(search_for_part('X'), nullptr);
    EXPECT_EQ(search_for_part('/'), nullptr);
}

// Without a '-' template the walk has nowhere to start: it says so and lays nothing.
TEST_F(RailroadTest, WalkWithoutADashTemplateLaysNothing)
{
    rail_pieces = add_railroad_part(rail_pieces, '|', 0, -48);
    rail_pieces = add_railroad_part(rail_pieces, 'V', 0, 48);
    railroad = add_railroad_part(nullptr, '-', 4000, 30000);
    rail_screen_pos = {4048, 30000};
    log_lines();
    EXPECT_EQ(generate_railroad(), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[EE]  Rail part missing ?!"}));
    EXPECT_EQ(railroad->next, nullptr);
}

// Every node from the one given onward goes back to the allocator, each once, and
// none before it.
TEST_F(RailroadTest, FreeRailroadFreesFromTheGivenNodeOnward)
{
    EXPECT_EQ(free_railroad(nullptr), 0);

    struct freeing {
        int length, from;
    };
    for (const freeing f : {freeing{202, 0}, freeing{60, 45}, freeing{60, 59}, freeing{1, 0}}) {
        SCOPED_TRACE(testing::Message() << f.length << " parts, from " << f.from);
        rail_part *head = nullptr;
        for (int i = 0; i < f.length; i++)
            head = add_railroad_part(head, '-', i, 0);
        const std::vector<rail_part *> list = nodes(head);
        std::vector<uintptr_t> blocks;
        for (rail_part *p : list)
            blocks.push_back(reinterpret_cast<uintptr_t>(p));
        if (f.from > 0)
            list[f.from - 1]->next = nullptr;

        start_noting_frees();
        EXPECT_EQ(free_railroad(list[f.from]), 0);
        const size_t frees = stop_noting_frees();

        for (int i = f.from; i < f.length; i++)
            EXPECT_TRUE(was_freed(blocks[i])) << "part " << i << " is still held";
        for (int i = 0; i < f.from; i++)  // before they are read again below
            ASSERT_FALSE(was_freed(blocks[i])) << "part " << i << " before the given one was freed";
        if (FREES_COUNTED) {
            EXPECT_EQ(frees, static_cast<size_t>(f.length - f.from)) << "each part once, and nothing else";
        }
        for (int i = 0; i < f.from; i++)
            EXPECT_EQ(list[i]->x, i);  // the nodes before stay as they were
        if (f.from > 0)
            free_railroad(head);
    }
}

// A rail picture missing from the working directory stops start-up with status 2,
// after logging which one and where it was looked for.
TEST_F(RailroadTest, MissingRailPictureEndsWithStatus2)
{
    const char *names[5] = {DASH_PICTURE, SLASH_PICTURE, ANTISLASH_PICTURE, PIPE_PICTURE,
                            TRAIN_PICTURE};
    BITMAP *pictures[5] = {part_sprites[0], part_sprites[1], part_sprites[2], part_sprites[3], train};
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (int missing = 0; missing < 5; missing++) {
        SCOPED_TRACE(names[missing]);
        const scratch_dir scratch("gvx-unit-norail");
        const std::string &dir = scratch.path();
        for (int i = 0; i < 5; i++)
            if (i != missing)
                save_bmp((dir + "/" + names[i]).c_str(), pictures[i], nullptr);
        const std::string error = std::string("[EE]  Cannot load picture ") + names[missing] + " from " + dir;
        // The part pictures are loaded between the templates and the track, the
        // train's last, after the track is ready.
        const bool train_missing = missing == 4;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        log_lines();
        EXPECT_EXIT(init_railroad(), testing::ExitedWithCode(2), "");
        // The child wrote its log lines to the test's log file before it exited.
        std::string log;
        for (const std::string &line : log_lines())
            log += line + "\n";
        EXPECT_NE(log.find(error), std::string::npos) << log;
        EXPECT_EQ(count_of(log, EMPTY_LINE), train_missing ? 2 : 1) << log;
        EXPECT_EQ(count_of(log, "Railroad ready"), train_missing ? 1 : 0) << log;
        ASSERT_EQ(chdir(cwd), 0);
    }
}
