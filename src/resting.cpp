// resting.cpp - the game at rest: the library's input thread put to sleep, its pass
// over the events run at the game's own looks, and the stopped game's waits.
#include "resting.h"

#include "xlink.h"

#include <allegro.h>
#include <xalleg.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// ======== the library's input thread ========

std::atomic<bool> library_quiet{false};
bool wake_registered = false;  // main thread

// ======== the waits ========

using wait_clock = std::chrono::steady_clock;

// Given by a signal's handler and the connection's reader, taken by the wait.
wake_line rest_wake;
// Set by wake_the_rest: the next wait, or the one under way, ends at once.
std::atomic<bool> rest_ended{false};

timespec as_timespec(wait_clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    constexpr long long NS_PER_S = 1000000000LL;
    return {static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
}

// Sleeps until a wake, data on the X connection, or `left` has passed. The
// connection is watched too for a game whose reader thread could not be made.
void sleep_for_wake(wait_clock::duration left)
{
    const int x_fd = on_x11() ? ConnectionNumber(_xwin.display) : -1;
    pollfd fds[2] = {{rest_wake.fd(), POLLIN, 0}, {x_fd, POLLIN, 0}};
    const timespec timeout = as_timespec(left);
    if (ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[0].revents & POLLIN))
        rest_wake.take();
}

}  // namespace

bool wake_line::open()
{
    if (fd_.load() < 0)
        fd_.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return fd_.load() >= 0;
}

void wake_line::give() const
{
    const int fd = fd_.load();
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
}

void wake_line::take() const
{
    uint64_t count = 0;
    ssize_t ignored = read(fd_.load(), &count, sizeof count);
    (void)ignored;
}

void quiet_library_input()
{
    if (!on_x11() || library_quiet.exchange(true))
        return;
    rest_wake.open();
    _unix_bg_man->disable_interrupts();
    // Functions given to atexit run in the reverse order: this one before the
    // library's shutdown, which waits for its thread to end.
    if (!wake_registered)
        atexit(wake_library_input);
    wake_registered = true;
}

void wake_library_input()
{
    if (library_quiet.exchange(false))
        _unix_bg_man->enable_interrupts();
}

bool read_library_input()
{
    if (!library_quiet.load() || !on_x11())
        return false;
    if (XEventsQueued(_xwin.display, QueuedAfterReading) <= 0)
        return false;
    _xwin_handle_input();
    return true;
}

void rest_for_input(int least_ms, int most_ms)
{
    rest_wake.open();
    // Where the library's thread reads the input, only the time says when to look.
    if (!library_quiet.load() || !on_x11())
        most_ms = least_ms;
    const auto start = wait_clock::now();
    const auto least = start + std::chrono::milliseconds(least_ms);
    const auto most = start + std::chrono::milliseconds(std::max(least_ms, most_ms));
    bool input = false;
    while (!rest_ended.exchange(false)) {
        if (read_library_input())
            input = true;
        const auto now = wait_clock::now();
        if (now >= most || (input && now >= least))
            return;
        sleep_for_wake((input ? least : most) - now);
    }
}

void wake_the_rest()
{
    rest_ended.store(true);
    rest_wake.give();
}

void input_arrived()
{
    rest_wake.give();
}

void send_frame()
{
    if (library_quiet.load() && on_x11())
        XFlush(_xwin.display);
}
