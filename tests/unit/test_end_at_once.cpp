// test_end_at_once.cpp - the end that cannot wait for the library's shutdown (the X
// server gone): from any thread, its line on standard error and in the log after
// every whole line written before, the process ended with the status asked for.
#include "support.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::testing::Eq;
using ::testing::ExitedWithCode;

namespace {

constexpr const char *LOST = "Lost the connection to the X server :12";
constexpr const char *LOST_LINE = "[EE]  Lost the connection to the X server :12";
constexpr const char *TIMED_OUT = "Emergency exit timed out, now _exit(-1)\n";

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The game's rules: notices to standard output, information to the log file, and
// standard output sent to a file of its own, block-buffered as when it is not a
// terminal.
class EndAtOnceDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_path_ = scratch_file();
        out_path_ = scratch_file();
    }
    void TearDown() override
    {
        unlink(log_path_.c_str());
        unlink(out_path_.c_str());
    }

    void set_up_game_log() const
    {
        if (freopen(out_path_.c_str(), "w", stdout) == nullptr)
            _exit(9);
        init_logfac();
        open_newlog(log_path_.c_str());
        add_rule({LOG_NOTICE, DEST_STDOUT});
        add_rule({LOG_INFO, DEST_LOGFILE});
    }

    std::string log_path_, out_path_;

private:
    static std::string scratch_file()
    {
        char path[] = "/tmp/gvx-end-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_NE(fd, -1);
        close(fd);
        return path;
    }
};

std::string game_line(size_t i)
{
    return "line " + std::to_string(i) + " of a game that goes on logging while it ends";
}

[[noreturn]] void keep_logging()
{
    for (size_t i = 0;; i++)
        log_msg(LOG_INFO, "%s", game_line(i).c_str());
}

}  // namespace

TEST_F(EndAtOnceDeathTest, SaysItOnStandardErrorAndKeepsTheLogWithItsLineLast)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            log_msg(LOG_NOTICE, "Starting game");
            log_msg(LOG_INFO, "Setting up game timer");
            end_at_once(EXIT_LOST_DISPLAY, "Lost the connection to the X server %s", ":12");
        },
        ExitedWithCode(EXIT_LOST_DISPLAY), Eq(std::string(LOST) + "\n"));

    // Both streams were still buffered when the process ended.
    EXPECT_EQ(read_file(log_path_),
              "[++]  Starting game\n[II]  Setting up game timer\n" + std::string(LOST_LINE) + "\n");
    EXPECT_EQ(read_file(out_path_), "[++]  Starting game\n" + std::string(LOST_LINE) + "\n");
}

// The library's input thread meets the loss while the game thread is in the middle
// of its lines: the log holds every line before the end's whole, none after it.
// Where the end falls is chance, so it is made to fall at a few moments.
TEST_F(EndAtOnceDeathTest, FromAnotherThreadItComesBetweenWholeLinesAndLast)
{
    for (const int after_ms : {5, 20, 40, 70}) {
        SCOPED_TRACE(after_ms);
        EXPECT_EXIT(
            {
                set_up_game_log();
                std::thread input([after_ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
                    end_at_once(EXIT_LOST_DISPLAY, "%s", LOST);
                });
                keep_logging();
            },
            ExitedWithCode(EXIT_LOST_DISPLAY), Eq(std::string(LOST) + "\n"));

        const std::vector<std::string> log = lines_of(read_file(log_path_));
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.back(), LOST_LINE);
        for (size_t i = 0; i + 1 < log.size(); i++)
            ASSERT_EQ(log[i], "[II]  " + game_line(i)) << "line " << i;
    }
}

// Two threads may meet the loss at once: one of them ends the game, once.
TEST_F(EndAtOnceDeathTest, TwoThreadsMeetingItEndTheGameOnce)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            std::atomic<bool> go{false};
            auto meet = [&go] {
                while (!go.load())
                    std::this_thread::yield();
                end_at_once(EXIT_LOST_DISPLAY, "%s", LOST);
            };
            std::thread input(meet);
            std::thread drawing(meet);
            go.store(true);
            keep_logging();
        },
        ExitedWithCode(EXIT_LOST_DISPLAY), Eq(std::string(LOST) + "\n"));

    const std::string log = read_file(log_path_);
    EXPECT_EQ(log.find(LOST_LINE), log.rfind(LOST_LINE));
    EXPECT_NE(log.find(LOST_LINE), std::string::npos);
}

// Teardown closes the log before the library's shutdown, which may be what meets
// the loss: the line is then on standard error alone.
TEST_F(EndAtOnceDeathTest, AfterTheLogWasShutDownOnlyStandardErrorSaysIt)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            log_msg(LOG_NOTICE, "Cleaning up memory");
            exit_logfac();
            end_at_once(EXIT_LOST_DISPLAY, "%s", LOST);
        },
        ExitedWithCode(EXIT_LOST_DISPLAY), Eq(std::string(LOST) + "\n"));

    EXPECT_EQ(read_file(log_path_), "[++]  Cleaning up memory\n");
}

// The player's end (ESC, the close button) has begun the teardown when the X
// server goes away under the library's shutdown (here an exit hook stands in for
// it): the game still ends as asked, with 0 and the whole log, and only standard
// error tells of the loss.
TEST_F(EndAtOnceDeathTest, TheLossUnderTheTeardownKeepsThePlayersEnd)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            log_msg(LOG_INFO, "Setting up game timer");
            atexit([] { end_at_once(EXIT_LOST_DISPLAY, "%s", LOST); });
            teardown();
        },
        ExitedWithCode(0), Eq(std::string(LOST) + "\n"));

    EXPECT_EQ(read_file(log_path_), "[II]  Setting up game timer\n[++]  Cleaning up memory\n");
}

// A stream held for ever by the thread the end came from under (here the game
// thread keeps standard output locked) cannot make it hang: the emergency exit's
// deadline ends the process.
TEST_F(EndAtOnceDeathTest, AStreamThatIsNeverLetGoIsCutShortByTheDeadline)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            flockfile(stdout);
            std::thread input([] { end_at_once(EXIT_LOST_DISPLAY, "%s", LOST); });
            for (;;)
                pause();
        },
        ExitedWithCode(255), Eq(std::string(LOST) + "\n" + TIMED_OUT));
}

// The emergency exit of a signal that came first meets the loss in the library's
// shutdown (here an exit hook stands in for it): the process ends with the status
// the emergency exit promised.
TEST_F(EndAtOnceDeathTest, AnEmergencyExitUnderWayKeepsItsStatus)
{
    EXPECT_EXIT(
        {
            set_up_game_log();
            install_signal_handlers();
            atexit([] { end_at_once(EXIT_LOST_DISPLAY, "%s", LOST); });
            raise(SIGSEGV);
        },
        ExitedWithCode(255),
        Eq("Message from Ombrelia received ! (SIGSEGV)\nallegro_exit()..OK\n exit_logfac()..OK\n"
           "Emergency exit procedure ended, now exit(-1)\n" +
           std::string(LOST) + "\n"));
}
