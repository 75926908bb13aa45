// logfac.cpp - the log facility and the emergency exit.
#include "logfac.h"

#include <allegro.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int LOG_SLOTS = 10;
constexpr int INITIAL_RULE_ROOM = 3;
constexpr int DESTINATIONS = 4;  // destination values that can name a stream: 0 to 3

log_rule *msg_hdl = nullptr;
int nbhandlers = 0;
FILE *logfile[LOG_SLOTS] = {};
int filenb = 0;
int filedest = 0;

std::atomic<int> pending_signal{0};  // lock-free, so safe in a handler
static_assert(std::atomic<int>::is_always_lock_free);

const char *prefix_for(uint16_t level)
{
    switch (level) {
    case LOG_ERROR: return "[EE]";
    case LOG_NOTICE: return "[++]";
    case LOG_INFO: return "[II]";
    case LOG_DEBUG: return "[DD]";
    default: return "[unknown]";
    }
}

FILE *stream_for(int dest)
{
    switch (dest) {
    case DEST_STDERR: return stderr;
    case DEST_STDOUT: return stdout;
    case DEST_LOGFILE: return filedest < filenb ? logfile[filedest] : nullptr;
    default: return nullptr;
    }
}

int log_with_rule(int rule, const char *prefix, const char *fmt, va_list args)
{
    FILE *out = stream_for(msg_hdl[rule].dest);
    if (out == nullptr)
        return 0;
    fprintf(out, "%s  ", prefix);
    vfprintf(out, fmt, args);
    fputc('\n', out);
    return 0;
}

void close_log_files()
{
    for (int i = 0; i < filenb; i++) {
        if (logfile[i] != nullptr)
            fclose(logfile[i]);
        logfile[i] = nullptr;
    }
}

void trace(const char *text)
{
    fputs(text, stderr);
}

// Signals that another process sent (or that the terminal sent for the player) are
// handled later from the game's loops: running the shutdown here could interrupt the
// library in the middle of drawing and wait for ever on a lock it holds.
bool sent_from_outside(int sig, const siginfo_t *info)
{
    if (sig == SIGINT || sig == SIGTERM)
        return true;
    return info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
}

// ---- the deadline of the emergency exit ----
// The shutdown can itself block for ever when the fault struck inside the C library
// or the X connection (a lock the interrupted code holds), and a signal recorded
// while the main thread is stuck outside the game's loops (in a call to an X server
// that no longer answers) would never be acted on: the game must not outlive a
// signal, so the deadline runs from the moment the signal arrives.
constexpr unsigned EMERGENCY_DEADLINE_S = 3;

std::atomic<bool> deadline_armed{false};
std::atomic<bool> deadline_held{false};  // a message box waits for the player

void emergency_deadline_passed(int)
{
    static const char text[] = "Emergency exit timed out, now _exit(-1)\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    _exit(-1);
}

// Only async-signal-safe calls: it runs in the handler that records a signal.
// Armed once, so a second signal does not push the end further away.
void arm_emergency_deadline()
{
    if (deadline_armed.exchange(true))
        return;
    struct sigaction action = {};
    action.sa_handler = emergency_deadline_passed;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(EMERGENCY_DEADLINE_S);
}

const int caught_signals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT};
std::atomic<bool> exit_running{false};

// The library's shutdown puts back the handlers it found when it started: this
// one, not the default action, which would kill the game in the middle of its
// emergency exit and lose the log lines still buffered. While the exit runs, more
// signals change nothing: it reports the first. Otherwise it is the default action.
void signal_after_library(int sig)
{
    if (exit_running.load())
        return;
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_signal(int sig, siginfo_t *info, void *)
{
    if (sent_from_outside(sig, info)) {
        // The first signal is the one the exit reports. Signals sent to the process
        // may be handled on two of the library's threads at once, hence the exchange.
        int none = 0;
        if (pending_signal.compare_exchange_strong(none, sig) && !deadline_held.load())
            arm_emergency_deadline();
        return;
    }
    signal_handler(sig);
}

}  // namespace

int init_logfac()
{
    msg_hdl = static_cast<log_rule *>(calloc(INITIAL_RULE_ROOM, sizeof(log_rule)));
    nbhandlers = 0;
    return 0;
}

int open_newlog(const char *path)
{
    if (filenb >= LOG_SLOTS)
        return -1;
    int slot = filenb++;
    logfile[slot] = fopen(path, "w");
    return logfile[slot] != nullptr ? slot : -1;
}

int add_rule(log_rule rule)
{
    auto *grown = static_cast<log_rule *>(realloc(msg_hdl, (nbhandlers + 1) * sizeof(log_rule)));
    if (grown == nullptr)
        return -1;
    msg_hdl = grown;
    rule.id = static_cast<int16_t>(nbhandlers);
    msg_hdl[nbhandlers] = rule;
    return nbhandlers++;
}

int log_msg(int level, const char *fmt, ...)
{
    const auto wanted = static_cast<uint16_t>(level);
    bool written[DESTINATIONS + 1] = {};  // the last entry stands for every other value
    for (int i = 0; i < nbhandlers; i++) {
        const log_rule &r = msg_hdl[i];
        if (r.level < wanted)
            continue;
        const int seen = (r.dest >= 0 && r.dest < DESTINATIONS) ? r.dest : DESTINATIONS;
        if (written[seen])
            continue;
        written[seen] = true;
        va_list args;
        va_start(args, fmt);
        log_with_rule(i, prefix_for(wanted), fmt, args);
        va_end(args);
    }
    return 0;
}

// Also forgets the slots and rules, so that nothing can write through a closed
// stream and the facility can be set up afresh.
int exit_logfac()
{
    close_log_files();
    filenb = 0;
    free(msg_hdl);
    msg_hdl = nullptr;
    nbhandlers = 0;
    return 0;
}

void signal_handler(int sig)
{
    // A fault inside the exit itself would start it over and over.
    if (exit_running.exchange(true))
        _exit(-1);
    arm_emergency_deadline();
    if (sig == SIGSEGV)
        trace("Message from Ombrelia received ! (SIGSEGV)\n");
    else
        fprintf(stderr, "Got signal %i, quitting !\n", sig);
    trace("allegro_exit()..");
    allegro_exit();
    trace("OK\n exit_logfac()..");
    exit_logfac();
    trace("OK\nEmergency exit procedure ended, now exit(-1)\n");
    exit(-1);
}

void keep_signals_through_library_shutdown()
{
    // A plain handler: the library saves and restores handlers with signal(),
    // which would drop the extra arguments of the game's own.
    for (int sig : caught_signals)
        signal(sig, signal_after_library);
}

void install_signal_handlers()
{
    struct sigaction action = {};
    action.sa_sigaction = on_signal;
    // An interrupted call starts again, as after the C library's signal(): a signal
    // recorded while start-up waits (on the graphics-error box, on a slow write)
    // must not cut that wait short.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : caught_signals)
        sigaction(sig, &action, nullptr);
}

void run_pending_signal()
{
    if (const int sig = pending_signal.load(); sig != 0)
        signal_handler(sig);
}

void hold_emergency_deadline(bool held)
{
    deadline_held.store(held);
}
