// resting.h - the game at rest: the library's input thread asleep while the game
// reads the input itself, and the waits of a stopped game, which sleep until the
// X server sends something, a signal arrives or their time is up.
#pragma once

#include <atomic>

// A wake for a thread asleep in poll, given by another thread or a signal's
// handler: an eventfd, readable from the first give until it is taken.
class wake_line {
public:
    // Makes the descriptor the first time; false where none can be made.
    bool open();
    int fd() const { return fd_.load(); }
    // Async-signal-safe; nothing before open().
    void give() const;
    void take() const;

private:
    std::atomic<int> fd_{-1};
};

// The library's input thread wakes every millisecond, and every 10 ms locks the X
// connection and makes a round trip to the server, whether or not anything came.
// From here on it sleeps, and the game's own looks run the library's pass over the
// events instead (read_library_input). Nothing without X.
void quiet_library_input();
// The library's thread runs again: before the library shuts down, which waits for
// it. From any thread, any number of times.
void wake_library_input();
// While the library's thread sleeps: the library's pass over the events the X
// server sent (keys, buttons, the focus, the window's exposure), when any came.
// True when it ran.
bool read_library_input();

// A stopped game's wait: it ends once `least_ms` have passed and the X server has
// sent something since it began, or once `most_ms` have passed, and at once after
// wake_the_rest. Without X, or while the library's thread reads the input, it
// ends after `least_ms`, or at once after wake_the_rest.
void rest_for_input(int least_ms, int most_ms);
// Ends a wait under way at once, or the next one: for a signal, or the window
// manager's close request. Async-signal-safe, from any thread.
void wake_the_rest();
// The thread that reads the X connection has put events in Xlib's queue: a wait
// under way looks at them.
void input_arrived();

// Sends the requests a frame made to the X server, which the library's thread
// would otherwise send at its next pass.
void send_frame();
