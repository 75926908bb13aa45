// A frame of the help screen allocates nothing: this program counts every call of
// operator new, so it stands apart from the other test programs.
//
// The library's own text calls take memory from the C allocator for their work
// (formatting, the copy a justified line is cut into); that is theirs and is not
// counted here. What is counted is what the game's code asks for.
#include "support.h"

#include <atomic>
#include <cstdlib>
#include <new>

using HelpFrameTest = GameTest;

namespace {

std::atomic<long> new_calls{0};

void *counted_new(size_t size)
{
    new_calls++;
    if (void *p = malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(size_t size)
{
    return counted_new(size);
}
void *operator new[](size_t size)
{
    return counted_new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    new_calls++;
    return malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    new_calls++;
    return malloc(size == 0 ? 1 : size);
}
void operator delete(void *p) noexcept
{
    free(p);
}
void operator delete[](void *p) noexcept
{
    free(p);
}
void operator delete(void *p, size_t) noexcept
{
    free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

namespace {

// The calls of operator new made while `draw` runs.
template <typename Draw> long news_during(Draw draw)
{
    const long before = new_calls;
    draw();
    return new_calls - before;
}

TEST_F(HelpFrameTest, TheCountSeesTheGamesAllocations)
{
    // The layout handed out as strings does allocate: the count is live.
    EXPECT_GT(news_during([] { help_layout(help_page_text(2)); }), 0);
}

TEST_F(HelpFrameTest, AHelpFrameAllocatesNothing)
{
    GAME_PAUSED = PAUSE_STOPPED | PAUSE_HELP;
    for (short page = 0; page <= HELP_PAGES + 1; page++) {
        SCOPED_TRACE(page);
        help_page_num = page;
        display_help_screen();  // whatever the library sets up on a first use
        EXPECT_EQ(news_during(display_help_screen), 0);
        EXPECT_EQ(news_during(display_all), 0) << "a whole frame with the help over the world";
    }
    const std::string many(2000, 'x');
    EXPECT_EQ(news_during([&] { draw_message(many.c_str()); }), 0) << "a text of 25 lines";
}

}  // namespace
