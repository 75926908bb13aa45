// test_logfac.cpp - the log facility (levels, rules, files) and the emergency exit.
#include "support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::testing::Eq;
using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A fresh facility and a scratch directory for its files.
class LogFacility : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_logfac();
    }

    void TearDown() override { exit_logfac(); }

    std::string file(const std::string &name) { return scratch_.file(name); }

    scratch_dir scratch_{"gvx-logfac"};
    const std::string &dir_ = scratch_.path();
};

}  // namespace

TEST_F(LogFacility, LevelsCarryTheirPrefix)
{
    const std::string log = file("levels.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    add_rule({65535, DEST_LOGFILE});

    struct level_case {
        int level;
        const char *prefix;
    };
    // The level is taken as an unsigned 16-bit value: -1 is 65535, 65538 is 2.
    const std::vector<level_case> cases = {
        {0, "[EE]"},      {1, "[++]"},      {2, "[II]"},      {3, "[DD]"},     {4, "[unknown]"},
        {7, "[unknown]"}, {-1, "[unknown]"}, {65536, "[EE]"}, {65538, "[II]"},
    };
    std::string expected;
    for (const level_case &c : cases) {
        log_msg(c.level, "message %d", c.level);
        expected += std::string(c.prefix) + "  message " + std::to_string(c.level) + "\n";
    }
    exit_logfac();
    EXPECT_EQ(read_file(log), expected);
}

TEST_F(LogFacility, RulesRouteEachLevelToTheirDestinations)
{
    const std::string log = file("route.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    // Destinations 2 and 9 write nowhere and must not hide the rules after them.
    add_rule({65535, 2});
    add_rule({65535, 9});
    add_rule({LOG_NOTICE, DEST_STDOUT});
    add_rule({LOG_INFO, DEST_LOGFILE});
    add_rule({LOG_ERROR, DEST_STDERR});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_msg(LOG_ERROR, "zero");
    log_msg(LOG_NOTICE, "one");
    log_msg(LOG_INFO, "two");
    log_msg(LOG_DEBUG, "three");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    exit_logfac();

    EXPECT_EQ(err, "[EE]  zero\n");
    EXPECT_EQ(out, "[EE]  zero\n[++]  one\n");
    EXPECT_EQ(read_file(log), "[EE]  zero\n[++]  one\n[II]  two\n");
}

TEST_F(LogFacility, ALineReachesEachDestinationOnce)
{
    const std::string log = file("once.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    add_rule({LOG_NOTICE, DEST_STDOUT});
    add_rule({LOG_DEBUG, DEST_STDOUT});
    add_rule({LOG_INFO, DEST_LOGFILE});
    add_rule({LOG_ERROR, DEST_STDOUT});
    add_rule({LOG_DEBUG, DEST_LOGFILE});

    testing::internal::CaptureStdout();
    log_msg(LOG_ERROR, "error %d", 0);
    // Each destination formats the arguments afresh: the second one must not see
    // arguments already used up by the first.
    log_msg(LOG_DEBUG, "debug %s %d %.1f", "word", 42, 2.5);
    const std::string out = testing::internal::GetCapturedStdout();
    exit_logfac();

    const std::string both = "[EE]  error 0\n[DD]  debug word 42 2.5\n";
    EXPECT_EQ(out, both);
    EXPECT_EQ(read_file(log), both);
}

TEST_F(LogFacility, AddRuleNumbersRulesAndKeepsThemAsTheTableGrows)
{
    const std::string log = file("grow.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    // The first rule is the only one to the file; the table grows past the room
    // it starts with, and the first rule must still be there afterwards.
    EXPECT_EQ(add_rule({LOG_ERROR, DEST_LOGFILE}), 0);
    for (int i = 1; i < 6; i++)
        EXPECT_EQ(add_rule({LOG_ERROR, 2}), i);
    EXPECT_EQ(add_rule({LOG_NOTICE, DEST_STDOUT}), 6);

    testing::internal::CaptureStdout();
    log_msg(LOG_ERROR, "kept");
    log_msg(LOG_NOTICE, "last rule");
    const std::string out = testing::internal::GetCapturedStdout();
    exit_logfac();

    EXPECT_EQ(read_file(log), "[EE]  kept\n");
    EXPECT_EQ(out, "[EE]  kept\n[++]  last rule\n");
}

TEST_F(LogFacility, FailedOpenUsesUpItsSlotAndLoggingGoesOn)
{
    const std::string good = file("good.txt");
    // A path in a missing directory, and a directory itself: neither can be written.
    EXPECT_EQ(open_newlog((dir_ + "/missing/dir/game_log.txt").c_str()), -1);
    EXPECT_EQ(open_newlog(dir_.c_str()), -1);
    EXPECT_EQ(open_newlog(good.c_str()), 2);
    add_rule({LOG_DEBUG, DEST_LOGFILE});
    add_rule({LOG_NOTICE, DEST_STDOUT});

    testing::internal::CaptureStdout();
    log_msg(LOG_ERROR, "still here");
    log_msg(LOG_INFO, "file only");
    const std::string out = testing::internal::GetCapturedStdout();
    exit_logfac();

    // File lines go to the first slot, which is empty: they are dropped.
    EXPECT_EQ(out, "[EE]  still here\n");
    EXPECT_TRUE(file_exists(good));
    EXPECT_EQ(read_file(good), "");
}

TEST_F(LogFacility, TenFilesAtMostAndLinesGoToTheFirst)
{
    std::vector<std::string> logs;
    for (int i = 0; i < 10; i++) {
        logs.push_back(file("log" + std::to_string(i) + ".txt"));
        EXPECT_EQ(open_newlog(logs.back().c_str()), i);
    }
    const std::string eleventh = file("log10.txt");
    EXPECT_EQ(open_newlog(eleventh.c_str()), -1);
    EXPECT_FALSE(file_exists(eleventh));

    add_rule({LOG_INFO, DEST_LOGFILE});
    log_msg(LOG_INFO, "to the first");
    exit_logfac();

    EXPECT_EQ(read_file(logs[0]), "[II]  to the first\n");
    for (int i = 1; i < 10; i++) {
        SCOPED_TRACE(logs[i]);
        EXPECT_EQ(read_file(logs[i]), "");
    }
}

TEST_F(LogFacility, OpenTruncatesAnOldLog)
{
    const std::string log = file("old.txt");
    {
        std::ofstream old(log);
        old << "a line from the last game\n";
    }
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    add_rule({LOG_INFO, DEST_LOGFILE});
    log_msg(LOG_NOTICE, "new game");
    exit_logfac();
    EXPECT_EQ(read_file(log), "[++]  new game\n");
}

namespace {

// What is already in the working directory under the log's name, and whether the
// game may take it for its log.
struct existing_log {
    const char *name;
    std::function<void(const std::string &path, const std::string &other)> make;
    bool taken;
    const char *fault;  // log_open_fault() when refused
};

void PrintTo(const existing_log &c, std::ostream *os)
{
    *os << c.name;
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

const std::string OTHER_TEXT = "another file's own lines\n";

const std::vector<existing_log> EXISTING_LOGS = {
    {"nothing", [](const std::string &, const std::string &) {}, true, ""},
    {"an old log", [](const std::string &p, const std::string &) { write_text(p, "old game\n"); },
     true, ""},
    {"a link to another file",
     [](const std::string &p, const std::string &o) {
         write_text(o, OTHER_TEXT);
         ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0);
     },
     false, "it is a symbolic link"},
    {"a link to nothing",
     [](const std::string &p, const std::string &o) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); },
     false, "it is a symbolic link"},
    {"a second name of another file",
     [](const std::string &p, const std::string &o) {
         write_text(o, OTHER_TEXT);
         ASSERT_EQ(link(o.c_str(), p.c_str()), 0);
     },
     false, "it has other names (hard links) a truncation would empty"},
    {"a named pipe", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     false, "it is not a regular file"},
    {"a directory", [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
     false, "it is a directory"},
};

class LogOpening : public LogFacility, public ::testing::WithParamInterface<existing_log> {
protected:
    void TearDown() override
    {
        rmdir((dir_ + "/game_log.txt").c_str());
        LogFacility::TearDown();
    }
};

}  // namespace

TEST_P(LogOpening, TakesOnlyARegularFileOfItsOwnOrANewOne)
{
    const existing_log &c = GetParam();
    const std::string log = file("game_log.txt");
    const std::string other = file("other.txt");
    c.make(log, other);
    const bool other_there = file_exists(other);

    // A named pipe with no reader would hold the open for ever: the alarm's default
    // action ends the test program instead.
    alarm(10);
    const int slot = open_newlog(log.c_str());
    alarm(0);
    add_rule({LOG_INFO, DEST_LOGFILE});
    log_msg(LOG_NOTICE, "new game");
    exit_logfac();

    EXPECT_EQ(slot, c.taken ? 0 : -1);
    EXPECT_STREQ(log_open_fault(), c.fault);
    if (c.taken) {
        EXPECT_EQ(read_file(log), "[++]  new game\n");
    }
    // Whatever the name led to is as it was: nothing made, nothing emptied.
    EXPECT_EQ(file_exists(other), other_there);
    if (other_there) {
        EXPECT_EQ(read_file(other), OTHER_TEXT);
    }
}

INSTANTIATE_TEST_SUITE_P(WhatIsThere, LogOpening, ::testing::ValuesIn(EXISTING_LOGS),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(LogFacility, ErrorsAndNoticesReachTheFileAtOnceTheRestWithinASecond)
{
    const std::string log = file("fresh.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    add_rule({LOG_DEBUG, DEST_LOGFILE});

    log_msg(LOG_ERROR, "an error");
    EXPECT_EQ(read_file(log), "[EE]  an error\n");
    log_msg(LOG_NOTICE, "a notice");
    EXPECT_EQ(read_file(log), "[EE]  an error\n[++]  a notice\n");

    // With nothing more logged, the game's waits write the rest out.
    log_msg(LOG_INFO, "information");
    log_msg(LOG_DEBUG, "debug");
    const std::string all = "[EE]  an error\n[++]  a notice\n[II]  information\n[DD]  debug\n";
    const auto logged = std::chrono::steady_clock::now();
    while (read_file(log) != all && std::chrono::steady_clock::now() - logged < std::chrono::seconds(3)) {
        keep_log_fresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(log), all);
    EXPECT_LT(std::chrono::steady_clock::now() - logged, std::chrono::milliseconds(2500));

    // Lines logged steadily, many to a second, are written out as they go too.
    std::string expected = all;
    const auto steady = std::chrono::steady_clock::now();
    int i = 0;
    do {
        log_msg(LOG_INFO, "line %i", i);
        expected += "[II]  line " + std::to_string(i++) + "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (read_file(log) != expected && i < 300);
    EXPECT_EQ(read_file(log), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - steady, std::chrono::milliseconds(2500));
}

// A file that can take no more (a full disk; here the process's file-size limit)
// is reported once on standard error, and logging goes on.
namespace {

// Bytes a file may grow to: the log file, and the file the test reads the child's
// standard error from, which holds less.
constexpr rlim_t FULL_AT = 160;

[[noreturn]] void log_into_a_full_file(const std::string &path)
{
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {FULL_AT, FULL_AT};
    setrlimit(RLIMIT_FSIZE, &limit);
    init_logfac();
    open_newlog(path.c_str());
    add_rule({LOG_INFO, DEST_LOGFILE});
    int i = 0;
    for (; i < 20; i++)
        log_msg(i % 2 == 0 ? LOG_NOTICE : LOG_INFO, "line %i of the game", i);
    exit_logfac();
    fprintf(stderr, "played on to line %i\n", i - 1);
    exit(0);
}

}  // namespace

TEST(LogFileDeathTest, AFailedWriteIsReportedOnceAndLoggingGoesOn)
{
    char path[] = "/tmp/gvx-full-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    close(fd);
    EXPECT_EXIT(log_into_a_full_file(path), ExitedWithCode(0),
                Eq("Cannot write the log file " + std::string(path) +
                   ": File too large; the game goes on\nplayed on to line 19\n"));
    const std::string kept = read_file(path);
    unlink(path);
    EXPECT_EQ(kept.substr(0, 26), "[++]  line 0 of the game\n[");
    EXPECT_LE(kept.size(), FULL_AT);
}

TEST_F(LogFacility, ExitWritesTheFilesOutAndForgetsTheRules)
{
    const std::string first = file("first.txt");
    ASSERT_EQ(open_newlog(first.c_str()), 0);
    add_rule({LOG_INFO, DEST_LOGFILE});
    add_rule({LOG_INFO, DEST_STDOUT});
    testing::internal::CaptureStdout();
    log_msg(LOG_INFO, "buffered");
    // An information line waits in the buffer; closing the file writes it out.
    EXPECT_EQ(read_file(first), "");
    exit_logfac();
    EXPECT_EQ(read_file(first), "[II]  buffered\n");

    // Nothing is written through the closed file or the forgotten rules.
    log_msg(LOG_ERROR, "after exit");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[II]  buffered\n");
    EXPECT_EQ(read_file(first), "[II]  buffered\n");

    // Set up afresh, the facility counts its slots and rules from 0 again.
    init_logfac();
    const std::string again = file("again.txt");
    EXPECT_EQ(open_newlog(again.c_str()), 0);
    EXPECT_EQ(add_rule({LOG_ERROR, DEST_LOGFILE}), 0);
    log_msg(LOG_ERROR, "second life");
    exit_logfac();
    EXPECT_EQ(read_file(again), "[EE]  second life\n");
    EXPECT_EQ(read_file(first), "[II]  buffered\n");
}

TEST_F(LogFacility, MessagesAreFormattedIntoWholeLines)
{
    const std::string log = file("format.txt");
    ASSERT_EQ(open_newlog(log.c_str()), 0);
    add_rule({LOG_DEBUG, DEST_LOGFILE});

    // No length limit: a message far longer than any stream buffer stays one line.
    const std::string long_text(20000, 'x');
    log_msg(LOG_INFO, "%s|end", long_text.c_str());
    log_msg(LOG_INFO, "%5.2f|%-4s|%x|%c|%i%%", 3.14159, "ab", 255, 'Z', -7);
    log_msg(LOG_INFO, "ends in a newline\n");
    log_msg(LOG_INFO, "%s", "");
    exit_logfac();

    EXPECT_EQ(read_file(log), "[II]  " + long_text + "|end\n" +
                                  "[II]   3.14|ab  |ff|Z|-7%\n"
                                  "[II]  ends in a newline\n\n"
                                  "[II]  \n");
}

// ---- the emergency exit ----

namespace {

constexpr const char *TRACE_TAIL = "allegro_exit()..OK\n exit_logfac()..OK\n"
                                   "Emergency exit procedure ended, now exit(-1)\n";
constexpr const char *SEGV_LINE = "Message from Ombrelia received ! (SIGSEGV)\n";

std::string got(int sig)
{
    return "Got signal " + std::to_string(sig) + ", quitting !\n";
}

enum class cause { none, raised, real_fault, other_process };

struct signal_case {
    const char *name;
    int sig;
    cause how;
    bool deferred;  // recorded by the handler and run from run_pending_signal
    std::string first_line;
    int then = 0;   // a second signal sent the same way before the loop looks
};

// Each row is known by its name, in ctest's list as in gtest's.
void PrintTo(const signal_case &c, std::ostream *os)
{
    *os << c.name;
}

// A fault the processor itself reports. The sanitizers would stop the process at
// these lines first, so they are told to look away.
__attribute__((noinline, no_sanitize("undefined"))) void fault(int sig)
{
    if (sig == SIGSEGV) {
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    } else {
        volatile int dividend = 1, zero = 0;  // both unknown, so a real division runs
        volatile int quotient = dividend / zero;
        (void)quotient;
    }
}

void bring_about(int sig, cause how)
{
    switch (how) {
    case cause::none: break;
    case cause::raised:
        if (sig == SIGABRT)
            abort();
        raise(sig);
        break;
    case cause::real_fault:
        fault(sig);
        break;
    case cause::other_process: {
        const pid_t game = getpid();
        const pid_t sender = fork();
        if (sender == 0) {
            kill(game, sig);
            _exit(0);
        }
        waitpid(sender, nullptr, 0);
        break;
    }
    }
}

class EmergencyExitDeathTest : public ::testing::TestWithParam<signal_case> {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/gvx-signal-log-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_NE(fd, -1);
        close(fd);
        log_path_ = path;
    }
    void TearDown() override { unlink(log_path_.c_str()); }

    std::string log_path_;
};

}  // namespace

TEST_P(EmergencyExitDeathTest, TracesShutsDownAndKeepsTheLog)
{
    const signal_case &c = GetParam();
    const std::string expected_err = (c.deferred || c.how == cause::none ? "still running\n" : "") +
                                     c.first_line + (c.how == cause::none ? "" : TRACE_TAIL);
    const int expected_status = c.how == cause::none ? 3 : 255;

    EXPECT_EXIT(
        {
            init_logfac();
            open_newlog(log_path_.c_str());
            add_rule({LOG_INFO, DEST_LOGFILE});
            log_msg(LOG_NOTICE, "before the signal");
            install_signal_handlers();
            bring_about(c.sig, c.how);
            if (c.then != 0)
                bring_about(c.then, c.how);
            fputs("still running\n", stderr);
            run_pending_signal();
            exit(3);
        },
        ExitedWithCode(expected_status), Eq(expected_err));

    // The handler closed the log, so the line buffered before the signal is on disk.
    if (c.how != cause::none) {
        EXPECT_EQ(read_file(log_path_), "[++]  before the signal\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EmergencyExitDeathTest,
    ::testing::Values(
        signal_case{"NothingArrives", 0, cause::none, false, ""},
        signal_case{"SegvRaised", SIGSEGV, cause::raised, false, SEGV_LINE},
        signal_case{"SegvFromABadPointer", SIGSEGV, cause::real_fault, false, SEGV_LINE},
        signal_case{"FpeRaised", SIGFPE, cause::raised, false, got(SIGFPE)},
        signal_case{"FpeFromDivisionByZero", SIGFPE, cause::real_fault, false, got(SIGFPE)},
        signal_case{"IllRaised", SIGILL, cause::raised, false, got(SIGILL)},
        signal_case{"AbortCalled", SIGABRT, cause::raised, false, got(SIGABRT)},
        signal_case{"IntWaitsForTheLoop", SIGINT, cause::raised, true, got(SIGINT)},
        signal_case{"TermWaitsForTheLoop", SIGTERM, cause::raised, true, got(SIGTERM)},
        // The terminal closed: the game ends as for SIGTERM.
        signal_case{"HupWaitsForTheLoop", SIGHUP, cause::raised, true, got(SIGHUP)},
        signal_case{"HupSentByAnotherProcess", SIGHUP, cause::other_process, true, got(SIGHUP)},
        signal_case{"SegvSentByAnotherProcess", SIGSEGV, cause::other_process, true, SEGV_LINE},
        signal_case{"TermSentByAnotherProcess", SIGTERM, cause::other_process, true,
                    got(SIGTERM)},
        // Of two signals recorded before the loop looks, the exit reports the first.
        signal_case{"IntThenTermReportsInt", SIGINT, cause::raised, true, got(SIGINT), SIGTERM},
        signal_case{"TermThenSegvFromAnotherProcessReportsTerm", SIGTERM, cause::other_process,
                    true, got(SIGTERM), SIGSEGV}),
    ::testing::PrintToStringParamName());

// A shutdown that blocks for ever (here an exit hook standing in for a lock held by
// the code the fault interrupted) still ends the process, with the same status.
TEST(EmergencyExitDeadline, AShutdownThatNeverReturnsIsCutShort)
{
    EXPECT_EXIT(
        {
            atexit([] {
                for (;;)
                    pause();
            });
            install_signal_handlers();
            raise(SIGSEGV);
        },
        ExitedWithCode(255),
        Eq(std::string(SEGV_LINE) + TRACE_TAIL + "Emergency exit timed out, now _exit(-1)\n"));
}

// The deadline runs from the moment a signal from outside is recorded: a main thread
// that never comes back to a loop (blocked in a call to an X server that no longer
// answers, here a long sleep) does not keep the game alive. Only a wait that is the
// player's to end, the graphics-error box, holds it; the signal is run after the box.
namespace {

constexpr auto STUCK_FOR = std::chrono::seconds(10);  // far past the 3 s deadline
constexpr auto BOX_OPEN_FOR = std::chrono::milliseconds(3500);

void stay_stuck(std::chrono::steady_clock::duration span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct deadline_case {
    const char *name;
    bool held;
    std::chrono::steady_clock::duration stuck;
    std::string err;
};

// Each row is known by its name, in ctest's list as in gtest's.
void PrintTo(const deadline_case &c, std::ostream *os)
{
    *os << c.name;
}

class EmergencyDeadlineDeathTest : public ::testing::TestWithParam<deadline_case> {};

}  // namespace

TEST_P(EmergencyDeadlineDeathTest, StartsWhenTheSignalIsRecorded)
{
    const deadline_case &c = GetParam();
    EXPECT_EXIT(
        {
            install_signal_handlers();
            hold_emergency_deadline(c.held);
            raise(SIGTERM);
            stay_stuck(c.stuck);
            hold_emergency_deadline(false);
            run_pending_signal();
            exit(3);
        },
        ExitedWithCode(255), Eq(c.err));
}

INSTANTIATE_TEST_SUITE_P(
    Deadline, EmergencyDeadlineDeathTest,
    ::testing::Values(
        deadline_case{"AStuckMainThreadIsCutShort", false, STUCK_FOR,
                      "Emergency exit timed out, now _exit(-1)\n"},
        deadline_case{"AHeldDeadlineWaitsForTheBox", true, BOX_OPEN_FOR,
                      got(SIGTERM) + TRACE_TAIL}),
    ::testing::PrintToStringParamName());

// A signal recorded while the main thread waits in a system call lets the call go on
// (the call is restarted): start-up's waits, the graphics-error box among them, are
// not cut short, and the signal is acted on after them.
TEST(EmergencyExitDeathTest, ARecordedSignalLetsAWaitGoOn)
{
    EXPECT_EXIT(
        {
            install_signal_handlers();
            int ends[2];
            if (pipe(ends) != 0)
                exit(9);
            const pid_t game = getpid();
            if (fork() == 0) {
                usleep(100 * 1000);
                kill(game, SIGTERM);  // while the game waits in read()
                usleep(300 * 1000);
                const ssize_t sent = write(ends[1], "x", 1);
                _exit(sent == 1 ? 0 : 1);
            }
            char got_char = '?';
            const ssize_t n = read(ends[0], &got_char, 1);
            fprintf(stderr, "read %zd %c\n", n, got_char);
            run_pending_signal();
            exit(3);
        },
        ExitedWithCode(255), Eq("read 1 x\n" + got(SIGTERM) + TRACE_TAIL));
}

// The library's shutdown puts back, with signal(), the handlers it found when it
// started. Those the game sets before it let an emergency exit under way finish
// (here the shutdown is an exit hook that puts them back and is sent one more
// signal), and act as the default action when no exit runs.
namespace {

void (*found_by_the_library)(int) = SIG_DFL;

void library_start()
{
    keep_signals_through_library_shutdown();
    found_by_the_library = signal(SIGTERM, SIG_DFL);
}

}  // namespace

TEST(SignalsAfterTheLibrary, ASignalDuringItsShutdownLeavesTheExitToFinish)
{
    EXPECT_EXIT(
        {
            library_start();
            install_signal_handlers();
            atexit([] {
                signal(SIGTERM, found_by_the_library);
                raise(SIGTERM);
            });
            raise(SIGSEGV);
        },
        ExitedWithCode(255), Eq(std::string(SEGV_LINE) + TRACE_TAIL));
}

TEST(SignalsAfterTheLibrary, WithNoExitUnderWayTheyActAsTheDefault)
{
    EXPECT_EXIT(
        {
            library_start();
            signal(SIGTERM, found_by_the_library);
            raise(SIGTERM);
            exit(3);
        },
        KilledBySignal(SIGTERM), "");
}

// A reader of standard output that went away (gvx | head -1) leaves the game
// playing: the write fails instead of the signal's default action ending it.
TEST(BrokenPipeDeathTest, AWriteToAPipeWithNoReaderFailsAndTheGameGoesOn)
{
    EXPECT_EXIT(
        {
            install_signal_handlers();
            int ends[2];
            if (pipe(ends) != 0)
                exit(4);
            close(ends[0]);
            const bool failed = write(ends[1], "x", 1) == -1 && errno == EPIPE;
            fputs("still playing\n", stderr);
            exit(failed ? 0 : 5);
        },
        ExitedWithCode(0), Eq("still playing\n"));
}
