// logfac.cpp - the log facility and the emergency exit.
#include "logfac.h"

#include "resting.h"

#include <allegro.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

constexpr int LOG_SLOTS = 10;
constexpr int INITIAL_RULE_ROOM = 3;
constexpr int DESTINATIONS = 4;  // destination values that can name a stream: 0 to 3
constexpr size_t LOG_NAME_ROOM = 256;  // of a file's name, as a report of a failed write gives it

log_rule *msg_hdl = nullptr;
int nbhandlers = 0;
FILE *logfile[LOG_SLOTS] = {};
char logname[LOG_SLOTS][LOG_NAME_ROOM] = {};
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

// A line is written under the stream's lock as a whole, so that an end at once from
// another thread finds only whole lines in the stream when it adds its own.
int log_with_rule(int rule, const char *prefix, const char *fmt, va_list args)
{
    FILE *out = stream_for(msg_hdl[rule].dest);
    if (out == nullptr)
        return 0;
    flockfile(out);
    fprintf(out, "%s  ", prefix);
    vfprintf(out, fmt, args);
    fputc('\n', out);
    funlockfile(out);
    return 0;
}

// ---- the log file on disk ----
// A game ended outright (killed, or a fault on one of the library's threads, which
// block every signal) keeps only what reached the file: errors and notices are
// written out at once, and the other lines, which come many to a second in play,
// at most a second after the first of them began to wait.
constexpr long LOG_FRESHNESS_MS = 1000;
constexpr long MS_PER_S = 1000, NS_PER_MS = 1000000;

bool file_lines_waiting = false;
long waiting_since = 0;  // ms on the coarse monotonic clock
bool write_fault_reported = false;
const char *open_fault = "";

// Once: a full disk would otherwise cut the log short without a word, and a
// report on every line would bury the player's terminal.
void report_write_fault(int fault)
{
    if (write_fault_reported)
        return;
    write_fault_reported = true;
    fprintf(stderr, "Cannot write the log file %s: %s; the game goes on\n", logname[filedest],
            strerror(fault != 0 ? fault : EIO));
}

void write_out(FILE *file)
{
    if (fflush(file) != 0)
        report_write_fault(errno);
    file_lines_waiting = false;
}

// The coarse clock, a few milliseconds to a step, costs a fraction of the finer one,
// and every line written in play looks at it.
long now_ms()
{
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return t.tv_sec * MS_PER_S + t.tv_nsec / NS_PER_MS;
}

bool waited_long_enough()
{
    return now_ms() - waiting_since >= LOG_FRESHNESS_MS;
}

// Called once the line is in the stream's buffer.
void settle_file_line(uint16_t level, FILE *file)
{
    if (ferror(file))
        report_write_fault(errno);
    if (level <= LOG_NOTICE || (file_lines_waiting && waited_long_enough())) {
        write_out(file);
    } else if (!file_lines_waiting) {
        file_lines_waiting = true;
        waiting_since = now_ms();
    }
}

const char *kind_refused(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (S_ISDIR(st.st_mode))
        return "it is a directory";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_nlink > 1)
        return "it has other names (hard links) a truncation would empty";
    return nullptr;
}

// The log is a regular file of the working directory and nothing else: a symbolic
// link is not followed (in a shared directory another user's link could aim the
// game at any file the player may write), a named pipe is not opened (start-up
// would wait for a reader for ever), nor a device, and a file that has other
// names is not emptied under them. The looks before and after the open both
// count: the first keeps a device from being opened at all, the second catches a
// file swapped in between.
FILE *open_log_file(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0) {
        open_fault = kind_refused(st);
        if (open_fault != nullptr)
            return nullptr;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        open_fault = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
        return nullptr;
    }
    open_fault = fstat(fd, &st) == 0 ? kind_refused(st) : strerror(errno);
    if (open_fault == nullptr && ftruncate(fd, 0) != 0)
        open_fault = strerror(errno);
    FILE *file = nullptr;
    if (open_fault == nullptr) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = fdopen(fd, "w");
        if (file == nullptr)
            open_fault = strerror(errno);
    }
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    open_fault = "";
    return file;
}

// ---- the facility's own lock ----
// Only the game thread logs, but an end at once may come from any thread (an X
// connection lost under the library's input thread): the calls that change the rule
// table and the slots hold this lock, and such an end takes it and never lets it go,
// so nothing is freed or grown under it. A thread that already holds it (a fault in
// the middle of one of those calls, whose emergency exit then shuts the log down)
// goes on without waiting for itself.
std::atomic_flag facility_busy;  // clear from the start
thread_local bool facility_held = false;

void take_facility()
{
    while (facility_busy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    facility_held = true;
}

class facility_change {
public:
    facility_change() : taken_(!facility_held)
    {
        if (taken_)
            take_facility();
    }
    ~facility_change()
    {
        if (!taken_)
            return;
        facility_held = false;
        facility_busy.clear(std::memory_order_release);
    }
    facility_change(const facility_change &) = delete;
    facility_change &operator=(const facility_change &) = delete;

private:
    bool taken_;
};

void close_log_files()
{
    for (int i = 0; i < filenb; i++) {
        if (logfile[i] != nullptr && fclose(logfile[i]) != 0 && i == filedest)
            report_write_fault(errno);
        logfile[i] = nullptr;
    }
    file_lines_waiting = false;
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
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)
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

// SIGHUP: the terminal the game was started from has closed; the game ends as for
// SIGTERM, with its trace and its log, instead of dying without either.
const int caught_signals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM, SIGINT, SIGHUP};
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
        // A stopped game sleeps until something happens: this ends its wait.
        wake_the_rest();
        return;
    }
    signal_handler(sig);
}

}  // namespace

int init_logfac()
{
    const facility_change change;
    msg_hdl = static_cast<log_rule *>(calloc(INITIAL_RULE_ROOM, sizeof(log_rule)));
    nbhandlers = 0;
    write_fault_reported = false;
    return 0;
}

int open_newlog(const char *path)
{
    const facility_change change;
    if (filenb >= LOG_SLOTS) {
        open_fault = "the game has ten log files open already";
        return -1;
    }
    int slot = filenb++;
    snprintf(logname[slot], sizeof logname[slot], "%s", path);
    logfile[slot] = open_log_file(path);
    return logfile[slot] != nullptr ? slot : -1;
}

const char *log_open_fault()
{
    return open_fault;
}

int add_rule(log_rule rule)
{
    const facility_change change;
    auto *grown = static_cast<log_rule *>(realloc(msg_hdl, (nbhandlers + 1) * sizeof(log_rule)));
    if (grown == nullptr)
        return -1;
    msg_hdl = grown;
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
        if (FILE *file = stream_for(r.dest); file != nullptr && r.dest == DEST_LOGFILE)
            settle_file_line(wanted, file);
    }
    return 0;
}

void keep_log_fresh()
{
    FILE *file = stream_for(DEST_LOGFILE);
    if (file != nullptr && file_lines_waiting && waited_long_enough())
        write_out(file);
}

// Also forgets the slots and rules, so that nothing can write through a closed
// stream and the facility can be set up afresh.
int exit_logfac()
{
    const facility_change change;
    close_log_files();
    filenb = 0;
    free(msg_hdl);
    msg_hdl = nullptr;
    nbhandlers = 0;
    return 0;
}

namespace {

std::atomic<void (*)()> before_library_exit{nullptr};

}  // namespace

void run_before_library_exit(void (*stop)())
{
    before_library_exit.store(stop);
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
    if (void (*stop)() = before_library_exit.load(); stop != nullptr)
        stop();
    wake_library_input();  // the library's shutdown waits for its input thread
    allegro_exit();
    trace("OK\n exit_logfac()..");
    exit_logfac();
    trace("OK\nEmergency exit procedure ended, now exit(-1)\n");
    exit(-1);
}

namespace {

constexpr size_t END_LINE_ROOM = 512;
constexpr int NO_STATUS = -1;
// Read by whichever thread meets the end at once.
std::atomic<int> settled_status{NO_STATUS};

// In one write and with no stream's lock: the line is said even if what follows
// blocks.
void say_on_stderr(const char *line)
{
    char text[END_LINE_ROOM + 1];
    const int n = snprintf(text, sizeof text, "%s\n", line);
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
    ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

}  // namespace

void settle_exit_status(int status)
{
    settled_status.store(status);
}

void end_at_once(int status, const char *fmt, ...)
{
    // An emergency exit for a signal that started first (its shutdown may be what
    // met the fault) keeps the status it promised, and so does the game's own end.
    int own_status = status;
    if (exit_running.load())
        own_status = -1;
    else if (const int settled = settled_status.load(); settled != NO_STATUS)
        own_status = settled;
    arm_emergency_deadline();
    char line[END_LINE_ROOM];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // Held for good: a second end from another thread waits here while this one ends.
    if (!facility_held)
        take_facility();
    say_on_stderr(line);
    // Both streams stay locked until the process has ended: the game thread, should it
    // come back to log, waits instead of writing after this line.
    FILE *file = stream_for(DEST_LOGFILE);
    flockfile(stdout);
    if (file != nullptr)
        flockfile(file);
    log_msg(LOG_ERROR, "%s", line);
    fflush(stdout);
    if (file != nullptr)
        fflush(file);
    _exit(own_status);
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
    // A reader of standard output that went away (gvx | head) must not end the game:
    // the write fails instead. Caught rather than ignored, so that the programs the
    // library starts (the message box) get the default action back.
    struct sigaction broken_pipe = {};
    broken_pipe.sa_handler = [](int) {};
    broken_pipe.sa_flags = SA_RESTART;
    sigemptyset(&broken_pipe.sa_mask);
    sigaction(SIGPIPE, &broken_pipe, nullptr);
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
