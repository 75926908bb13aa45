// test_resting.cpp - the stopped game's wait: it lasts its time and no less, and a
// signal or the close request ends it at once, whichever thread meets them.
#include "support.h"

#include "resting.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

using ::testing::ExitedWithCode;

namespace {

using wait_clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Far longer than any test waits for a wake, far shorter than the wait asked.
constexpr milliseconds AT_ONCE{2500};
constexpr int LONG_WAIT_MS = 20000;
// A busy machine may run the waiting thread late, never early.
constexpr milliseconds LATE_BY_AT_MOST{2000};

milliseconds timed_rest(int least_ms, int most_ms)
{
    const auto start = wait_clock::now();
    rest_for_input(least_ms, most_ms);
    return std::chrono::duration_cast<milliseconds>(wait_clock::now() - start);
}

struct deadline_case {
    const char *name;
    int least_ms, most_ms;
};

void PrintTo(const deadline_case &c, std::ostream *os)
{
    *os << c.name;
}

class RestDeadline : public ::testing::TestWithParam<deadline_case> {};

}  // namespace

// With nothing from an X server to look at, only the time ends the wait.
TEST_P(RestDeadline, LastsItsTimeAndNoLess)
{
    const deadline_case &c = GetParam();
    const milliseconds took = timed_rest(c.least_ms, c.most_ms);
    EXPECT_GE(took, milliseconds(c.least_ms));
    EXPECT_LT(took, milliseconds(c.least_ms) + LATE_BY_AT_MOST);
}

INSTANTIATE_TEST_SUITE_P(Waits, RestDeadline,
                         ::testing::Values(deadline_case{"AKeyLook", 10, 500}, deadline_case{"AHelpPass", 50, 500},
                                           deadline_case{"LongerThanItsLongest", 300, 100},
                                           deadline_case{"None", 0, 0}),
                         ::testing::PrintToStringParamName());

// The close request is recorded on the thread that reads the X connection.
TEST(RestWake, FromAnotherThreadEndsTheWaitAtOnce)
{
    std::thread closer([] {
        std::this_thread::sleep_for(milliseconds(100));
        wake_the_rest();
    });
    const milliseconds took = timed_rest(LONG_WAIT_MS, LONG_WAIT_MS);
    closer.join();
    EXPECT_GE(took, milliseconds(100));
    EXPECT_LT(took, AT_ONCE);
}

// A wake that comes between the loop's look and its wait is not lost; it ends
// that one wait only.
TEST(RestWake, BeforeTheWaitEndsItAndOnlyIt)
{
    wake_the_rest();
    EXPECT_LT(timed_rest(LONG_WAIT_MS, LONG_WAIT_MS), AT_ONCE);
    EXPECT_GE(timed_rest(200, 200), milliseconds(200));
}

// The game's handler records a signal sent by another process and ends the wait,
// even when the signal is handled on another thread than the waiting one (here the
// only thread that takes it); the game then ends from its loop.
TEST(RestWakeDeathTest, ASignalEndsTheWaitWhicheverThreadTakesIt)
{
    EXPECT_EXIT(
        {
            install_signal_handlers();
            std::thread taker([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
            taker.detach();
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &term, nullptr);
            const pid_t game = getpid();
            if (fork() == 0) {
                usleep(200 * 1000);
                kill(game, SIGTERM);
                _exit(0);
            }
            const milliseconds took = timed_rest(LONG_WAIT_MS, LONG_WAIT_MS);
            wait(nullptr);
            if (took < AT_ONCE)
                fprintf(stderr, "woken at once\n");
            else
                fprintf(stderr, "slept on for %lld ms\n", static_cast<long long>(took.count()));
            run_pending_signal();
            exit(3);
        },
        ExitedWithCode(255), "^woken at once\nGot signal 15");
}
