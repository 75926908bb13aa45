// logfac.h - leveled log lines routed by rules, and the emergency exit on signals.
#pragma once

#include <cstdint>

// Message levels.
constexpr int LOG_ERROR = 0;
constexpr int LOG_NOTICE = 1;
constexpr int LOG_INFO = 2;
constexpr int LOG_DEBUG = 3;

// Rule destinations; any other value writes nowhere.
constexpr int DEST_STDERR = 0;
constexpr int DEST_STDOUT = 1;
constexpr int DEST_LOGFILE = 3;

// File lines always go to the first log file.
struct log_rule {
    uint16_t level;  // the most detailed level the rule lets through
    int dest;        // DEST_*
};

int init_logfac();
// Returns the slot index of the opened file, or -1 (the slot is used up all the same).
// Only a regular file with no other name, or a new one, is opened, and truncated:
// a symbolic link is not followed and a named pipe or device is left alone.
int open_newlog(const char *path);
// Why the last open_newlog gave -1, in words for the player ("it is a symbolic link").
const char *log_open_fault();
// Returns the new rule's index.
int add_rule(log_rule rule);
// Writes the line at most once to each destination whose rule passes `level`.
// Error and notice lines reach the log file at once, the others within a second
// (of their own or of keep_log_fresh). The first write the log file refuses (a
// full disk) is reported once on standard error; logging goes on.
int log_msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes out log file lines that have waited a second or more: the game's waits
// call it, so that a game ended outright (killed) keeps its log up to then.
void keep_log_fresh();
int exit_logfac();

// The emergency exit: the trace on stderr, the library and the log shut down, exit(-1).
[[noreturn]] void signal_handler(int sig);
// The emergency exit calls `stop` just before it shuts the library down: for a
// thread of the game's own that waits on the library's X connection.
void run_before_library_exit(void (*stop)());
// An end that cannot wait for the library's shutdown, from whichever thread meets it
// (the X server gone, say): the line, formatted as by printf, goes to standard error
// and, as an error, by the rules; the log file and standard output are flushed and the
// process ends at once with `status`, the library left as it is. The emergency exit's
// deadline bounds it; an emergency exit already under way keeps its own status (-1).
[[noreturn]] void end_at_once(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// From here on the game is ending in its own right (its teardown has begun) with
// `status`: an end at once that comes later, the X server lost under the library's
// last shutdown, still says its line but ends the process with this status. An
// emergency exit under way keeps its own all the same.
void settle_exit_status(int status);
// Before the library starts: what it puts back at its shutdown lets an emergency
// exit under way finish, and otherwise acts as the default action.
void keep_signals_through_library_shutdown();
// Arms the handler for SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT and SIGHUP,
// in that order; a write to a pipe or socket whose reader has gone (SIGPIPE) then
// fails instead of ending the game.
void install_signal_handlers();
// A signal sent by another process is only recorded by the handler, which starts
// the exit's deadline: unless the game's loops or start-up's exits run the emergency
// exit for it here first, the process ends within the deadline all the same.
// Does nothing when none arrived.
void run_pending_signal();
// While held, a recorded signal does not start the deadline: for a wait that is the
// player's to end (the graphics-error box). Run the pending signal after letting go.
void hold_emergency_deadline(bool held);
